#pragma once

// Loudness of decoded audio (EBU R128 integrated loudness and true peak,
// measured by libebur128) and the gains derived from it: normalising to a
// target level under a true-peak ceiling, and ReplayGain 2.0 values.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

// ReplayGain 2.0 reference level.
inline constexpr double kReplayGainReferenceLufs = -18.0;

// Defaults and limits of the normalising options.
inline constexpr double kDefaultTargetLufs = -16.0;
inline constexpr double kMinTargetLufs = -35.0;
inline constexpr double kMaxTargetLufs = -5.0;
inline constexpr double kDefaultCeilingDbtp = -1.0;
inline constexpr double kMinCeilingDbtp = -20.0;
inline constexpr double kMaxCeilingDbtp = 0.0;

// Headroom kept below the true-peak ceiling: meters that oversample
// differently read a sharp peak a tenth or two apart, and the target must
// stay under the ceiling by any of them.
inline constexpr double kCeilingMarginDb = 0.2;

// What one measurement found.
struct LoudnessMeasure {
    // False when no 400 ms block passed the gates: the audio is silent or
    // shorter than one block, and has no integrated loudness.
    bool gated = false;
    double integratedLufs = 0;  // valid when gated
    double truePeak = 0;        // linear, 1.0 = full scale; the highest of all channels
    double TruePeakDb() const;  // dBTP; -200 for complete silence
};

// One measurement over planar blocks of one or two channels at one rate.
// Feed it with Add*, read Result at any time. Not copyable; movable.
class CLoudnessMeter {
public:
    CLoudnessMeter();
    ~CLoudnessMeter();
    CLoudnessMeter(CLoudnessMeter&&) noexcept;
    CLoudnessMeter& operator=(CLoudnessMeter&&) noexcept;
    CLoudnessMeter(const CLoudnessMeter&) = delete;
    CLoudnessMeter& operator=(const CLoudnessMeter&) = delete;

    // Starts a new measurement; false when the channel count (1 or 2) or
    // the rate is not one that can be measured.
    bool Start(int32_t channels, int32_t rate);
    bool Started() const;
    int32_t Channels() const { return m_channels; }

    // Planar blocks; right is ignored for one channel.
    void Add(const int16_t* left, const int16_t* right, int32_t frames);
    void Add(const float* left, const float* right, int32_t frames);

    LoudnessMeasure Result() const;

    // Frees the audio window once the measurement is complete, keeping what
    // Together needs (the gated blocks) and the result. Nothing may be added
    // afterwards.
    void Finish();

    // The loudness of several measurements as one programme (an album): its
    // blocks gated together, and the highest true peak of all.
    static LoudnessMeasure Together(std::span<const CLoudnessMeter* const> meters);

private:
    // True peak of one channel: the samples and three points between each
    // two of them (4x oversampling through a windowed-sinc interpolator),
    // computed only for blocks that could raise the peak.
    class TruePeak {
    public:
        void Add(const float* samples, int32_t frames);
        float Peak() const;  // with the last samples' interpolation closed by silence
    private:
        static constexpr int kHistory = 11;
        std::vector<float> m_work = std::vector<float>(kHistory, 0.0f);
        float m_peak = 0.0f;
    };
    void AddPeaks(const float* left, const float* right, int32_t frames);

    struct State;
    std::unique_ptr<State> m_state;
    TruePeak m_peaks[2];
    std::vector<float> m_plane;
    int32_t m_channels = 0;
    std::vector<int16_t> m_interleaved16;
    std::vector<float> m_interleavedFloat;
    LoudnessMeasure m_finished;
    bool m_isFinished = false;
};

// The gain in dB that brings a measurement to targetLufs while its true peak
// stays under ceilingDbtp: target - loudness, lowered where the peak would
// come closer than kCeilingMarginDb to the ceiling (so a quiet source is
// raised only as far as its peak allows). 0 for a measurement without gated
// blocks.
double NormalizeGainDb(const LoudnessMeasure& measure, double targetLufs, double ceilingDbtp);

// ReplayGain 2.0 gain: reference -18 LUFS minus the integrated loudness.
double ReplayGainDb(const LoudnessMeasure& measure);

// dB to a linear factor.
double DbToFactor(double db);

// Tag texts: "-3.21 dB" and "0.987654".
std::string FormatReplayGain(double db);
std::string FormatReplayPeak(double linear);

// The ReplayGain fields of a track, and of its album when one is given, by
// their usual names (REPLAYGAIN_TRACK_GAIN, REPLAYGAIN_TRACK_PEAK,
// REPLAYGAIN_ALBUM_GAIN, REPLAYGAIN_ALBUM_PEAK). None for a measurement
// without gated blocks: such a file has no gain to give.
std::map<std::string, std::string> ReplayGainFields(const LoudnessMeasure& track, const LoudnessMeasure* album);

// Decodes a finished file and measures it as a whole (its first two
// channels). False when it cannot be decoded.
bool MeasureFile(const std::string& path, LoudnessMeasure& measure);
