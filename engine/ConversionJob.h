#pragma once

// The conversion of one list entry: its reader, the plan of rates and
// channels, its writer, the temporary target and the block pump. A job owns
// all of its state and reads only what it was given (the run's settings,
// the output format, the Windows Media formats and its own reader context),
// so it touches no other entry.

#include <cstdint>
#include <memory>
#include <string>

#include "audio/AudioReader.h"
#include "audio/AudioWriter.h"
#include "engine/Loudness.h"
#include "readers/ReaderFactory.h"
#include "settings/Settings.h"
#include "writers/OutputCatalogue.h"
#include "writers/WmaFormatList.h"

// How a job reports while it pumps blocks. Called from the thread that runs
// the job, in this order per block: Percent (when it grew), Position,
// Cancelled.
class IJobProgress {
public:
    virtual ~IJobProgress() = default;
    // Before the first block: the reader's total in its own unit (at least
    // 1), and whether this pass only measures the loudness.
    virtual void Begin(int64_t total, bool measuring) = 0;
    // The whole percentage of the source grew (1..100).
    virtual void Percent(int32_t percent) = 0;
    // After every block: the reader's position, in the unit of Begin.
    virtual void Position(int64_t position) = 0;
    // True ends the job as a failure; its target is removed.
    virtual bool Cancelled() = 0;
    // The source was decoded to its end before the percentage reached 100.
    virtual void Finished() = 0;
};

// Appended to the target's name when a loudness option had nothing to measure
// (silence, or less than one 400 ms block): normalising kept the level, or no
// ReplayGain tags were written.
inline constexpr const char* kStatusLevelKept = " (no loudness to measure: level kept)";
inline constexpr const char* kStatusNoReplayGain = " (no loudness to measure: no ReplayGain tags)";

// The loudness decisions a run makes before its entries convert.
struct RunLoudness {
    // One normalising gain for every entry of the run.
    bool haveRunGain = false;
    double runGainDb = 0.0;
    // The whole run's loudness, for the ReplayGain album fields.
    bool haveAlbum = false;
    LoudnessMeasure album;
};

// What every job of a run reads; nobody changes it while a job runs.
struct JobInputs {
    const Settings& settings;
    const OutputFormatEntry& format;
    const WmaFormatList& wmaFormats;
    const RunLoudness& loudness;
};

// The title of a file name without its extension: everything before its last
// "."; a "." in the first position does not count.
std::string TitleFromFileName(const std::string& fileName);

class CConversionJob {
public:
    // sequence: the 1-based number of the entry within its run (a possible
    // track number). readers: the reader factory's context of this job
    // (FailureHint and DedicatedReaderUsed are read after a failure). Each
    // call below tries the generic reader itself when a dedicated one fails.
    CConversionJob(const JobInputs& inputs, ReaderContext& readers, std::string sourcePath, int32_t sourceType,
                   int32_t sequence);
    ~CConversionJob();
    CConversionJob(const CConversionJob&) = delete;
    CConversionJob& operator=(const CConversionJob&) = delete;

    // Converts the source into target: a temporary file beside it is written
    // and renamed onto target once complete. 1 when a non-empty target was
    // written, 0 otherwise (no partial file remains).
    int32_t Convert(const std::string& target, IJobProgress& progress, int32_t& audioAnswer);
    // Decodes the source to its end into the open merge writer, whose rate
    // and channel count are mergeRate and mergeChannels.
    // mergeMeter, when given, hears every block appended (the merged file's
    // ReplayGain fields).
    int32_t AppendTo(CAudioWriter& writer, int32_t mergeRate, int32_t mergeChannels, IJobProgress& progress,
                     int32_t& audioAnswer, CLoudnessMeter* mergeMeter);
    // Only measures the loudness of what the format's writer would receive,
    // into EntryMeter(); 1 when the source was measured to its end.
    int32_t Measure(IJobProgress& progress, int32_t& audioAnswer);
    // The writer refused a block (a full disk) during the last call.
    bool WriteFailed() const { return m_writeFailed; }
    // The entry's loudness, when the last call measured it.
    bool LoudnessKnown() const { return m_loudnessKnown; }
    const LoudnessMeasure& Loudness() const { return m_loudness; }
    CLoudnessMeter& EntryMeter() { return m_entryMeter; }
    // Appended to the target's name in the entry's status ("" or a kStatus... note).
    const std::string& StatusNote() const { return m_statusNote; }

    // The ReplayGain fields of a finished target; false when they could
    // not be stored.
    static bool WriteReplayGain(const std::string& path, const OutputFormatEntry& format,
                                const LoudnessMeasure& track, const RunLoudness& run);

    // The rate the reader is asked to decode at for a format.
    static int32_t PreferredRate(const OutputFormatEntry& format, const Settings& settings);
    // Scales planar 16-bit blocks in place, clamped to -32767..32767.
    static void ApplyVolume(int16_t* left, int16_t* right, int32_t frames, int32_t channels, float factor);

private:
    template <class Attempt>
    int32_t WithGenericFallback(IJobProgress& progress, Attempt attempt);
    int32_t ConvertOnce(const std::string& target, IJobProgress& progress, int32_t& audioAnswer);
    int32_t AppendOnce(CAudioWriter& writer, int32_t mergeRate, int32_t mergeChannels, IJobProgress& progress,
                       int32_t& audioAnswer, CLoudnessMeter* mergeMeter);
    int32_t MeasureOnce(IJobProgress& progress, int32_t& audioAnswer);
    struct Plan {
        int32_t sourceRate = 0;
        int32_t sourceChannels = 0;  // as read: 1 or 2
        int32_t outputRate = 0;
        int32_t outputChannels = 0;
        bool pick = false;
        bool convert = false;
        // The volume or normalising gain, applied when scale is set.
        bool scale = false;
        float factor = 1.0f;
    };

    // Opens the reader; false (the job has failed) when none opens or it
    // reports no sample rate.
    bool OpenReader(int32_t& audioAnswer);
    void CloseReader();
    // The writer of the format with its parameters, and the plan's output
    // side; none when no codec option or Windows Media format fits.
    std::unique_ptr<CAudioWriter> CreateWriter();
    std::unique_ptr<CAudioWriter> CreateAmrWriter();
    std::unique_ptr<CAudioWriter> CreateWindowsMediaWriter();
    // Pick and convert for a writer that was told the plan's output side.
    void DecideConversion();
    // The tags of the options into the writer; targetTags receives all of
    // them for the tag step after Close.
    void SetTags(CAudioWriter& writer, TagSet& targetTags);
    // The scale of the plan by the options: the Volume percentage, or the
    // normalising gain (measured by a first pass over the source, which is
    // then opened again, or the run's one gain). False when the source
    // failed on the way (the reader is gone then).
    bool DecideGain(IJobProgress& progress, int32_t& audioAnswer);
    // The block loop: read, convert, scale, write, progress and Cancel.
    // 1 when the source was decoded to its end. With no writer it only
    // measures (the first pass of normalising); a meter, when given, hears
    // every block as it is written.
    int32_t Pump(CAudioWriter* writer, IJobProgress& progress, CLoudnessMeter* meter);

    const JobInputs& m_inputs;
    ReaderContext& m_readers;
    const std::string m_sourcePath;
    const int32_t m_sourceType;
    const int32_t m_sequence;
    std::unique_ptr<CAudioReader> m_reader;
    Plan m_plan;
    // The temporary target while it is written; "" when none is left.
    std::string m_temporary;
    bool m_writeFailed = false;
    // Measure only (no target is written).
    bool m_measureOnly = false;
    CLoudnessMeter m_entryMeter;
    bool m_loudnessKnown = false;
    LoudnessMeasure m_loudness;
    std::string m_statusNote;
};
