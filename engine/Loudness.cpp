#include "engine/Loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kMode = EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;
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

CLoudnessMeter::CLoudnessMeter() = default;
CLoudnessMeter::~CLoudnessMeter() = default;
CLoudnessMeter::CLoudnessMeter(CLoudnessMeter&&) noexcept = default;
CLoudnessMeter& CLoudnessMeter::operator=(CLoudnessMeter&&) noexcept = default;

bool CLoudnessMeter::Start(int32_t channels, int32_t rate)
{
    m_state.reset();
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
    if (m_channels == 1) {
        ebur128_add_frames_short(m_state->st, left, static_cast<size_t>(frames));
        return;
    }
    if (!right)
        right = left;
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
    if (m_channels == 1) {
        ebur128_add_frames_float(m_state->st, left, static_cast<size_t>(frames));
        return;
    }
    if (!right)
        right = left;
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
    for (int32_t c = 0; c < m_channels; ++c) {
        double peak = 0;
        if (ebur128_true_peak(m_state->st, static_cast<unsigned>(c), &peak) == EBUR128_SUCCESS)
            m.truePeak = std::max(m.truePeak, peak);
    }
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
