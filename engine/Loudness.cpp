#include "engine/Loudness.h"

#include <ebur128.h>

#include "common/FfmpegDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

namespace {

// Integrated loudness only: the true peak is ours (below), because
// libebur128's costs more than the rest of a measuring pass together.
constexpr int kMode = EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM;

// The interpolator of the true peak: a 49-tap windowed sinc (Kaiser, beta 7)
// for 4x oversampling, split into the three phases between two samples
// (the fourth phase is the samples themselves). kTaps[p - 1][q] weighs
// x[i + 6 - q] for the point i + p/4.
struct Interpolator {
    float taps[3][12];
    Interpolator()
    {
        const double beta = 7.0;
        auto bessel0 = [](double x) {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 30; ++k) {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        };
        for (int p = 1; p <= 3; ++p) {
            double total = 0.0;
            double h[12];
            for (int q = 0; q < 12; ++q) {
                const int k = p + 4 * q;
                const double t = (k - 24) / 4.0;
                const double sinc = std::sin(M_PI * t) / (M_PI * t);
                const double r = (k - 24) / 24.0;
                h[q] = sinc * bessel0(beta * std::sqrt(1.0 - r * r)) / bessel0(beta);
                total += h[q];
            }
            // Each phase passes a constant unchanged.
            for (int q = 0; q < 12; ++q)
                taps[p - 1][q] = static_cast<float>(h[q] / total);
        }
    }
};

const Interpolator& TheInterpolator()
{
    static const Interpolator interpolator;
    return interpolator;
}
// libebur128 takes rates from 16 Hz up; a finished state is parked at this
// rate so that its audio window shrinks to a few samples.
constexpr unsigned long kParkedRate = 16;

}  // namespace

struct CLoudnessMeter::State {
    ebur128_state* st = nullptr;
    ~State()
    {
        if (st)
            ebur128_destroy(&st);
    }
};

double LoudnessMeasure::TruePeakDb() const { return truePeak > 0 ? 20.0 * std::log10(truePeak) : -200.0; }

void CLoudnessMeter::TruePeak::Add(const float* samples, int32_t frames)
{
    // m_work: the last kHistory samples, then the new ones. The points
    // around sample i need x[i - 5] to x[i + 6]: the last six wait for the
    // next block.
    m_work.insert(m_work.end(), samples, samples + frames);
    const size_t size = m_work.size();
    float blockPeak = 0.0f;
    for (size_t i = 0; i < size; ++i)
        blockPeak = std::max(blockPeak, std::abs(m_work[i]));
    // A point between samples rises a few dB above them at most; a block
    // below half the peak so far cannot raise it.
    if (blockPeak >= 0.5f * m_peak && size > 12) {
        m_peak = std::max(m_peak, blockPeak);
        const size_t first = 5;
        const size_t count = size - 11;  // the points after x[5] .. x[size - 7]
        const Interpolator& f = TheInterpolator();
        const float* x = m_work.data() + first + 6;
        float peak = 0.0f;
        for (size_t i = 0; i < count; ++i) {
            float a = 0.0f, b = 0.0f, c = 0.0f;
            for (int q = 0; q < 12; ++q) {
                const float v = x[static_cast<std::ptrdiff_t>(i) - q];
                a += f.taps[0][q] * v;
                b += f.taps[1][q] * v;
                c += f.taps[2][q] * v;
            }
            peak = std::max(peak, std::max(std::abs(a), std::max(std::abs(b), std::abs(c))));
        }
        m_peak = std::max(m_peak, peak);
    }
    m_work.erase(m_work.begin(), m_work.end() - kHistory);
}

float CLoudnessMeter::TruePeak::Peak() const
{
    // The points around the last six samples, with silence after them.
    TruePeak rest = *this;
    const std::vector<float> silence(6, 0.0f);
    rest.m_peak = 0.0f;
    rest.Add(silence.data(), static_cast<int32_t>(silence.size()));
    return std::max(m_peak, rest.m_peak);
}

void CLoudnessMeter::AddPeaks(const float* left, const float* right, int32_t frames)
{
    m_peaks[0].Add(left, frames);
    if (m_channels == 2)
        m_peaks[1].Add(right ? right : left, frames);
}

CLoudnessMeter::CLoudnessMeter() = default;
CLoudnessMeter::~CLoudnessMeter() = default;
CLoudnessMeter::CLoudnessMeter(CLoudnessMeter&&) noexcept = default;
CLoudnessMeter& CLoudnessMeter::operator=(CLoudnessMeter&&) noexcept = default;

bool CLoudnessMeter::Start(int32_t channels, int32_t rate)
{
    m_state.reset();
    m_peaks[0] = TruePeak();
    m_peaks[1] = TruePeak();
    m_channels = 0;
    m_isFinished = false;
    m_finished = {};
    if (channels < 1 || channels > 2 || rate < 16)
        return false;
    auto state = std::make_unique<State>();
    state->st = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate), kMode);
    if (!state->st)
        return false;
    // A mono programme is measured as one channel; stereo as left and right.
    m_state = std::move(state);
    m_channels = channels;
    return true;
}

bool CLoudnessMeter::Started() const { return m_state != nullptr; }

void CLoudnessMeter::Add(const int16_t* left, const int16_t* right, int32_t frames)
{
    if (!m_state || m_isFinished || frames <= 0 || !left)
        return;
    if (!right)
        right = left;
    // The peaks in full-scale units, as libebur128 reads 16-bit samples.
    m_plane.resize(static_cast<size_t>(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
        m_plane[i] = left[i] * (1.0f / 32768.0f);
        m_plane[frames + i] = right[i] * (1.0f / 32768.0f);
    }
    AddPeaks(m_plane.data(), m_plane.data() + frames, frames);
    if (m_channels == 1) {
        ebur128_add_frames_short(m_state->st, left, static_cast<size_t>(frames));
        return;
    }
    m_interleaved16.resize(static_cast<size_t>(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
        m_interleaved16[2 * i] = left[i];
        m_interleaved16[2 * i + 1] = right[i];
    }
    ebur128_add_frames_short(m_state->st, m_interleaved16.data(), static_cast<size_t>(frames));
}

void CLoudnessMeter::Add(const float* left, const float* right, int32_t frames)
{
    if (!m_state || m_isFinished || frames <= 0 || !left)
        return;
    if (!right)
        right = left;
    AddPeaks(left, right, frames);
    if (m_channels == 1) {
        ebur128_add_frames_float(m_state->st, left, static_cast<size_t>(frames));
        return;
    }
    m_interleavedFloat.resize(static_cast<size_t>(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
        m_interleavedFloat[2 * i] = left[i];
        m_interleavedFloat[2 * i + 1] = right[i];
    }
    ebur128_add_frames_float(m_state->st, m_interleavedFloat.data(), static_cast<size_t>(frames));
}

LoudnessMeasure CLoudnessMeter::Result() const
{
    if (m_isFinished)
        return m_finished;
    LoudnessMeasure m;
    if (!m_state)
        return m;
    double lufs = -HUGE_VAL;
    if (ebur128_loudness_global(m_state->st, &lufs) == EBUR128_SUCCESS && std::isfinite(lufs)) {
        m.gated = true;
        m.integratedLufs = lufs;
    }
    for (int32_t c = 0; c < m_channels; ++c)
        m.truePeak = std::max(m.truePeak, static_cast<double>(m_peaks[c].Peak()));
    return m;
}

void CLoudnessMeter::Finish()
{
    if (!m_state || m_isFinished)
        return;
    m_finished = Result();
    m_isFinished = true;
    // The gated blocks survive a change of rate; the audio window does not
    // matter any more. A failed change leaves the state as it was.
    if (m_state->st->samplerate != kParkedRate)
        ebur128_change_parameters(m_state->st, m_state->st->channels, kParkedRate);
    m_interleaved16 = {};
    m_interleavedFloat = {};
    m_plane = {};
    m_peaks[0] = TruePeak();
    m_peaks[1] = TruePeak();
}

LoudnessMeasure CLoudnessMeter::Together(std::span<const CLoudnessMeter* const> meters)
{
    LoudnessMeasure m;
    std::vector<ebur128_state*> states;
    for (const CLoudnessMeter* meter : meters) {
        if (!meter || !meter->m_state)
            continue;
        states.push_back(meter->m_state->st);
        m.truePeak = std::max(m.truePeak, meter->Result().truePeak);
    }
    double lufs = -HUGE_VAL;
    if (!states.empty() &&
        ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) == EBUR128_SUCCESS &&
        std::isfinite(lufs)) {
        m.gated = true;
        m.integratedLufs = lufs;
    }
    return m;
}

double NormalizeGainDb(const LoudnessMeasure& measure, double targetLufs, double ceilingDbtp)
{
    if (!measure.gated)
        return 0.0;
    double gain = targetLufs - measure.integratedLufs;
    if (measure.truePeak > 0)
        gain = std::min(gain, ceilingDbtp - kCeilingMarginDb - measure.TruePeakDb());
    return gain;
}

double ReplayGainDb(const LoudnessMeasure& measure)
{
    return measure.gated ? kReplayGainReferenceLufs - measure.integratedLufs : 0.0;
}

double DbToFactor(double db) { return std::pow(10.0, db / 20.0); }

std::string FormatReplayGain(double db)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dB", std::abs(db) < 0.005 ? 0.0 : db);
    return text;
}

std::string FormatReplayPeak(double linear)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", std::max(0.0, linear));
    return text;
}

std::map<std::string, std::string> ReplayGainFields(const LoudnessMeasure& track, const LoudnessMeasure* album)
{
    std::map<std::string, std::string> fields;
    if (track.gated) {
        fields["REPLAYGAIN_TRACK_GAIN"] = FormatReplayGain(ReplayGainDb(track));
        fields["REPLAYGAIN_TRACK_PEAK"] = FormatReplayPeak(track.truePeak);
    }
    if (album && album->gated) {
        fields["REPLAYGAIN_ALBUM_GAIN"] = FormatReplayGain(ReplayGainDb(*album));
        fields["REPLAYGAIN_ALBUM_PEAK"] = FormatReplayPeak(album->truePeak);
    }
    return fields;
}

bool MeasureFile(const std::string& path, LoudnessMeasure& measure)
{
    CFfmpegDecoder decoder;
    if (!decoder.Open(path, CFfmpegDecoder::kNoLengthCount) || decoder.BytesPerSample() != 2)
        return false;
    const int32_t channels = decoder.Channels();
    CLoudnessMeter meter;
    if (channels < 1 || !meter.Start(std::min(channels, 2), decoder.SampleRate()))
        return false;
    constexpr int32_t kFrames = 4096;
    std::vector<int16_t> interleaved(static_cast<size_t>(kFrames) * channels);
    std::vector<int16_t> left(kFrames), right(kFrames);
    for (;;) {
        const int32_t frames = decoder.Read(reinterpret_cast<uint8_t*>(interleaved.data()), kFrames);
        if (frames <= 0)
            break;
        for (int32_t i = 0; i < frames; ++i) {
            left[i] = interleaved[static_cast<size_t>(i) * channels];
            right[i] = interleaved[static_cast<size_t>(i) * channels + (channels > 1 ? 1 : 0)];
        }
        meter.Add(left.data(), right.data(), frames);
    }
    measure = meter.Result();
    return true;
}
