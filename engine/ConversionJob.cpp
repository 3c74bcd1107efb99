/*
 * Converts one list entry: a reader decodes the source, the plan may pick one channel or convert
 * rate and channels, a volume or normalising gain scales the blocks, and a format writer fills a
 * temporary file. That file is then tagged and published onto the target. Convert, AppendTo and
 * Measure each wrap one attempt in WithGenericFallback. Each attempt must run in order: OpenReader
 * fills the plan's source side, the writer fills its output side, then pick and convert are
 * decided, then DecideGain. Pump moves the blocks, into the writer or, in a measuring pass, only
 * into a meter. The reader, plan, temporary path and loudness are job state shared by all these
 * steps.
 */
#include "engine/ConversionJob.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "audio/PcmConverter.h"
#include "engine/FileEntry.h"
#include "common/PendingFile.h"
#include "engine/TagStep.h"
#include "engine/TargetFiles.h"
#include "readers/SourceType.h"
#include "writers/AmrWriter.h"
#include "writers/MediaWriter.h"
#include "writers/TagWriter.h"
#include "writers/WmaWriter.h"

// Examples: "song.mp3" gives "song", "a.b.c" gives "a.b", and ".wav" or "readme" come back
// unchanged.
std::string TitleFromFileName(const std::string& fileName)
{
    size_t dot = fileName.rfind('.');
    // A dot in the first position would leave an empty title, so the whole name is kept.
    if (dot == std::string::npos || dot == 0)
        return fileName;
    return fileName.substr(0, dot);
}

CConversionJob::CConversionJob(const JobInputs& inputs, ReaderContext& readers, std::string sourcePath,
                               int32_t sourceType, int32_t sequence)
    : m_inputs(inputs), m_readers(readers), m_sourcePath(std::move(sourcePath)), m_sourceType(sourceType),
      m_sequence(sequence)
{
}

// Any early return leaves the reader or the temporary behind, and this cleans them up. A finished
// ConvertOnce has already cleared m_temporary.
CConversionJob::~CConversionJob()
{
    CloseReader();
    RemoveFile(m_temporary);
}

// Example: factor 0.1 turns 15 into 1 (1.5 truncated) and -15 into -1; factor 2.0 turns 20000 into
// 32767.
void CConversionJob::ApplyVolume(int16_t* left, int16_t* right, int32_t frames, int32_t channels, float factor)
{
    auto scale = [factor](int16_t* plane, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            float v = static_cast<float>(plane[i]) * factor;
            // Truncation toward zero, then the symmetric clamp (-32768 is never produced).
            int32_t s = v >= 32767.0f ? 32767 : v <= -32767.0f ? -32767 : static_cast<int32_t>(v);
            plane[i] = static_cast<int16_t>(s);
        }
    };
    if (left)
        scale(left, frames);
    // A right plane that aliases the left one (mono fed twice) is skipped, so that sample data is
    // scaled only once.
    if (channels == 2 && right && right != left)
        scale(right, frames);
}

// formatId 5500 decodes at 16000 when AMRType is nonzero, else 8000; formatId 5600 always at
// 16000. Formats with automatic parameters use 44100. Otherwise the format's own rate is used, or
// 44100 when that rate is 0 or negative.
int32_t CConversionJob::PreferredRate(const OutputFormatEntry& format, const Settings& settings)
{
    if (format.formatId == 5500)
        return settings.AMRType != 0 ? 16000 : 8000;
    if (format.formatId == 5600)
        return 16000;
    if (format.autoParams)
        return 44100;
    return format.sampleRate > 0 ? format.sampleRate : 44100;
}

bool CConversionJob::OpenReader(int32_t& audioAnswer)
{
    m_reader = CreateReader(m_readers, m_sourcePath, m_sourceType, PreferredRate(m_inputs.format, m_inputs.settings),
                            true, &audioAnswer);
    if (!m_reader)
        return false;
    // A reader with no positive rate is a failure with audioAnswer forced to 0. This also keeps a
    // zero rate out of the divisions in Pump.
    if (m_reader->GetSampleRate() < 1) {
        audioAnswer = 0;
        CloseReader();
        return false;
    }
    // The plan is reset on every open, so a retry keeps nothing from the earlier attempt. Any
    // channel count other than 2 counts as mono.
    m_plan = Plan{};
    m_plan.sourceRate = m_reader->GetSampleRate();
    m_plan.sourceChannels = m_reader->GetOutputChannels() == 2 ? 2 : 1;
    return true;
}

void CConversionJob::CloseReader()
{
    if (m_reader) {
        m_reader->Close();
        m_reader.reset();
    }
}

std::unique_ptr<CAudioWriter> CConversionJob::CreateAmrWriter()
{
    const OutputFormatEntry& format = m_inputs.format;
    auto writer = std::make_unique<CAmrWriter>();
    const AmrWriterParams params = AmrParamsFromSettings(m_inputs.settings, format.formatId == 5600);
    writer->SetCodecParams(&params);
    // AMR output is always mono. Format 5600 writes at 16000; the other AMR format writes at the
    // rate the reader was asked for.
    m_plan.outputRate = format.formatId == 5600 ? 16000 : PreferredRate(format, m_inputs.settings);
    m_plan.outputChannels = 1;
    return writer;
}

std::unique_ptr<CAudioWriter> CConversionJob::CreateWindowsMediaWriter()
{
    // The Windows Media runtime converts rate and channels itself: the writer
    // gets the source's own rate (after a pick, one channel).
    const Settings& settings = m_inputs.settings;
    const int32_t sourceRate = m_plan.sourceRate;
    const int32_t sourceChannels = m_plan.sourceChannels;
    const WmaRequest request = ResolveWmaRequest(settings, sourceRate, sourceChannels);
    // A channel is picked only without automatic parameters, with MonoType set, and when the
    // source has more channels than requested. Example: a stereo source, a 1-channel request and
    // MonoType 1 give pick true, so 1 plane is fed.
    m_plan.pick = !settings.WMAAutoEncParam && sourceChannels > request.channels && settings.MonoType > 0;
    m_plan.outputRate = sourceRate;
    // The writer is told 2 channels when the source (after a pick) has fewer
    // than the format wants: the left plane is then fed twice.
    const int32_t fed = m_plan.pick ? 1 : sourceChannels;
    const int32_t wanted = settings.WMAAutoEncParam ? sourceChannels : settings.WMAChannels;
    // Example: a mono source with WMAChannels 2 gives fed 1 < wanted 2, so outputChannels is 2.
    // With no pick and no conversion, Pump then passes the left plane as both planes.
    m_plan.outputChannels = fed < wanted ? 2 : fed;
    const WmaFormat* format =
        FindWmaFormat(m_inputs.wmaFormats, request.sampleRate, request.bitRate, request.channels);
    if (!format)
        return nullptr;
    auto writer = std::make_unique<CWmaWriter>();
    writer->SetSampleRate(sourceRate);
    writer->SetChannels(fed < request.channels ? 2 : fed);
    writer->SetBitRate(static_cast<int32_t>(format->bitRate));
    writer->SetCodecParams(&format->mediaType);
    return writer;
}

std::unique_ptr<CAudioWriter> CConversionJob::CreateWriter()
{
    const OutputFormatEntry& format = m_inputs.format;
    // Both AMR kinds share one writer class; the params tell wideband apart by formatId 5600.
    if (format.writer == WriterKind::Amr || format.writer == WriterKind::AmrWideBand)
        return CreateAmrWriter();
    if (format.writer == WriterKind::WindowsMedia)
        return CreateWindowsMediaWriter();
    const CodecOption* option = FindCodecOption(format);
    if (!option)
        return nullptr;
    auto media = std::make_unique<CMediaWriter>();
    MediaWriterParams params{format.container ? format.container : "", format.codec};
    media->SetCodecParams(&params);
    const MediaOutputParams out = ResolveMediaOutput(format, *option, m_plan.sourceRate, m_plan.sourceChannels);
    m_plan.outputRate = out.sampleRate;
    m_plan.outputChannels = out.channels;
    media->SetSampleRate(out.sampleRate);
    // When the source has fewer channels than the output, the writer is told 2. Pump then converts
    // or duplicates the left plane to fill it.
    media->SetChannels(m_plan.sourceChannels < out.channels ? 2 : out.channels);
    media->SetBitRate(out.bitRate);
    return media;
}

void CConversionJob::SetTags(CAudioWriter& writer, TagSet& targetTags)
{
    if (!FormatCarriesTags(m_inputs.format.formatId))
        return;
    const Settings& settings = m_inputs.settings;
    const ID3Settings& id3 = settings.ID3;
    int32_t found = 0;
    // ID3TagType 1 builds tags from the options. The track is the entry's sequence number
    // (TrackNumType 1), the custom number (2), or 0. Type 2 copies the source's tags through the
    // open reader, so the reader must still be open here. Any other type sets no tags.
    if (settings.ID3TagType == 1) {
        const std::string title = id3.TitleAsFileName ? TitleFromFileName(FileNameOf(m_sourcePath)) : id3.Title;
        const int32_t track = id3.TrackNumType == 1   ? m_sequence
                              : id3.TrackNumType == 2 ? id3.CustomTrackNum
                                                      : 0;
        targetTags = CustomTags(id3, title, track);
        found = 1;
    } else if (settings.ID3TagType == 2) {
        found = SourceTags(settings, *m_reader, m_sourcePath, m_sourceType, targetTags);
    }
    // Only found tags reach the writer. targetTags stays filled either way for WriteTargetTags
    // after Close.
    if (found)
        writer.SetTags(targetTags.title, targetTags.artist, targetTags.album, targetTags.genre, targetTags.year,
                       targetTags.comment, targetTags.composer, targetTags.copyright,
                       TrackNumberFromText(targetTags.track));
}

// Example: source 48000 stereo, output 44100 mono. MonoType 0 gives pick false and convert true, a
// resample with downmix. MonoType 1 gives pick true and convert true, because the rate still
// differs. At 44100 with MonoType 2, pick is true and convert false, so the right plane passes
// straight through.
void CConversionJob::DecideConversion()
{
    if (m_inputs.format.writer == WriterKind::WindowsMedia)
        return;  // the runtime converts; pick was decided with the writer
    const int32_t monoType = m_inputs.settings.MonoType;
    m_plan.pick = m_plan.sourceChannels > m_plan.outputChannels && monoType > 0;
    m_plan.convert =
        m_plan.outputRate != m_plan.sourceRate || (m_plan.sourceChannels > m_plan.outputChannels && monoType == 0);
}

// A source whose dedicated reader opened but then failed is tried once more:
// the reader factory then goes straight to the generic reader. Not after a
// write failure or a cancel, which the second try would only repeat.
template <class Attempt>
int32_t CConversionJob::WithGenericFallback(IJobProgress& progress, Attempt attempt)
{
    // Both flags are reset so the check below sees only this attempt's reader.
    m_readers.FailureHint.clear();
    m_readers.DedicatedReaderUsed = 0;
    int32_t result = attempt();
    if (result == 0 && m_readers.DedicatedReaderUsed && !m_writeFailed && !progress.Cancelled())
        result = attempt();
    return result;
}

int32_t CConversionJob::Measure(IJobProgress& progress, int32_t& audioAnswer)
{
    return WithGenericFallback(progress, [&] { return MeasureOnce(progress, audioAnswer); });
}

int32_t CConversionJob::MeasureOnce(IJobProgress& progress, int32_t& audioAnswer)
{
    m_writeFailed = false;
    if (!OpenReader(audioAnswer))
        return 0;
    // The writer is only asked for its rate and channels.
    if (!CreateWriter()) {
        CloseReader();
        return 0;
    }
    DecideConversion();
    // Measure-only makes DecideGain take the measuring pass even without normalising, and stop
    // after it. The flag is cleared again so later calls convert.
    m_measureOnly = true;
    const bool measured = DecideGain(progress, audioAnswer);
    m_measureOnly = false;
    return measured ? 1 : 0;
}

int32_t CConversionJob::Convert(const std::string& target, IJobProgress& progress, int32_t& audioAnswer)
{
    return WithGenericFallback(progress, [&] { return ConvertOnce(target, progress, audioAnswer); });
}

int32_t CConversionJob::ConvertOnce(const std::string& target, IJobProgress& progress, int32_t& audioAnswer)
{
    m_writeFailed = false;
    if (!OpenReader(audioAnswer))
        return 0;
    std::unique_ptr<CAudioWriter> writer = CreateWriter();
    if (!writer) {
        CloseReader();
        return 0;
    }
    DecideConversion();
    // On false the reader is already closed, and the writer is released on return.
    if (!DecideGain(progress, audioAnswer))
        return 0;
    // What the writer stores is completed after Close by the tag step.
    TagSet targetTags;
    SetTags(*writer, targetTags);

    // Writing beside the target lets Publish rename the finished file onto it. An empty path means
    // no temporary could be created.
    m_temporary = CreateTemporaryBeside(target);
    if (m_temporary.empty()) {
        CloseReader();
        return 0;
    }
    writer->SetOutputPath(m_temporary);
    if (!writer->Open()) {
        CloseReader();
        writer.reset();
        RemoveFile(m_temporary);
        m_temporary.clear();
        return 0;
    }

    // ReplayGain fields describe the audio as it was written.
    const bool replayGain = m_inputs.settings.LoudnessMode == kLoudnessReplayGain;
    CLoudnessMeter written;
    // The ReplayGain meter hears the blocks after scaling, as they reach the writer.
    int32_t result = Pump(writer.get(), progress, replayGain ? &written : nullptr);
    // The reader and writer are closed before the size check and tag writes, so the file on disk
    // is complete.
    CloseReader();
    writer->Close();
    writer.reset();

    if (result == 1) {
        struct stat st {};
        // A temporary that cannot be stat'ed, or is empty, fails the job even when Pump returned
        // 1.
        if (::stat(m_temporary.c_str(), &st) != 0 || st.st_size == 0) {
            result = 0;
        } else if (replayGain) {
            m_loudness = written.Result();
            m_loudnessKnown = true;
            // Without gated loudness only the note is set; WriteReplayGain still runs and succeeds
            // when it gets no fields.
            if (!m_loudness.gated)
                m_statusNote = kStatusNoReplayGain;
            if (!WriteReplayGain(m_temporary, m_inputs.format, m_loudness, m_inputs.loudness))
                result = 0;
        }
        if (result == 1 && !WriteTargetTags(m_temporary, TagPlaceOf(m_inputs.format, m_inputs.format.codec),
                                            targetTags))
            result = 0;
        // Tags go into the temporary first; Publish is the last step.
        if (result == 1 && !Publish(m_temporary, target, m_sourcePath))
            result = 0;
    }
    // Every failure removes the temporary. Clearing it in every case leaves the destructor nothing
    // to remove.
    if (result == 0)
        RemoveFile(m_temporary);
    m_temporary.clear();
    return result;
}

int32_t CConversionJob::AppendTo(CAudioWriter& writer, int32_t mergeRate, int32_t mergeChannels,
                                 IJobProgress& progress, int32_t& audioAnswer, CLoudnessMeter* mergeMeter)
{
    return WithGenericFallback(progress, [&] {
        return AppendOnce(writer, mergeRate, mergeChannels, progress, audioAnswer, mergeMeter);
    });
}

int32_t CConversionJob::AppendOnce(CAudioWriter& writer, int32_t mergeRate, int32_t mergeChannels,
                                   IJobProgress& progress, int32_t& audioAnswer, CLoudnessMeter* mergeMeter)
{
    m_writeFailed = false;
    if (!OpenReader(audioAnswer))
        return 0;
    // A merge writer has a fixed rate and channel count, so the rules of DecideConversion apply
    // here to every writer kind, Windows Media included. The writer stays open for the caller;
    // only the reader is closed.
    const int32_t monoType = m_inputs.settings.MonoType;
    m_plan.outputRate = mergeRate;
    m_plan.outputChannels = mergeChannels;
    m_plan.pick = m_plan.sourceChannels > m_plan.outputChannels && monoType > 0;
    m_plan.convert =
        m_plan.outputRate != m_plan.sourceRate || (m_plan.sourceChannels > m_plan.outputChannels && monoType == 0);
    if (!DecideGain(progress, audioAnswer))
        return 0;
    const int32_t result = Pump(&writer, progress, mergeMeter);
    CloseReader();
    return result;
}

bool CConversionJob::DecideGain(IJobProgress& progress, int32_t& audioAnswer)
{
    const Settings& settings = m_inputs.settings;
    const RunLoudness& run = m_inputs.loudness;
    // Three paths follow. Volume only (not normalising, not measuring) returns at once.
    // Normalising with a run gain uses that gain with no pass. Otherwise the first pass runs:
    // without scale when normalising, with the volume when only measuring.
    const bool normalise = settings.LoudnessMode == kLoudnessNormalize;
    m_statusNote.clear();
    // The Volume percentage, also under ReplayGain tags (they describe what
    // is written); normalising replaces it.
    m_plan.scale = !normalise && settings.Volume != 100;
    // Volume x 0.01 in double, then to float: float(Volume) * 0.01f is one
    // float step lower for 273 of the volumes 0-1000 (at 10%, a sample of 10
    // became 0 instead of 1).
    m_plan.factor = static_cast<float>(settings.Volume * 0.01);
    auto gain = [this](double db) {
        m_plan.scale = db != 0.0;
        m_plan.factor = static_cast<float>(DbToFactor(db));
    };
    // A measure-only call ignores the run gain, so it still yields this entry's own loudness.
    if (normalise && run.haveRunGain && !m_measureOnly) {
        gain(run.runGainDb);
        return true;
    }
    if (!normalise && !m_measureOnly)
        return true;

    // The first pass measures what the writer would receive, before any
    // normalising gain.
    if (normalise)
        m_plan.scale = false;
    // The first pass's rate and channels are kept. A reopened reader that decodes differently is
    // rejected, because the gain was measured on other audio.
    const int32_t rate = m_reader->GetSampleRate();
    const int32_t channels = m_reader->GetOutputChannels();
    // Each pass starts from a fresh meter.
    m_entryMeter = CLoudnessMeter();
    const int32_t measured = Pump(nullptr, progress, &m_entryMeter);
    CloseReader();
    if (!measured)
        return false;
    m_loudness = m_entryMeter.Result();
    m_loudnessKnown = true;
    if (m_measureOnly)
        return true;

    // The second pass converts from the start.
    m_reader = CreateReader(m_readers, m_sourcePath, m_sourceType, PreferredRate(m_inputs.format, settings), true,
                            &audioAnswer);
    if (m_reader && (m_reader->GetSampleRate() != rate || m_reader->GetOutputChannels() != channels))
        CloseReader();
    if (!m_reader)
        return false;
    if (!m_loudness.gated)
        m_statusNote = kStatusLevelKept;
    // Target and ceiling are stored in tenths: a LoudnessTarget of -230 means -23.0. A gain of
    // exactly 0 dB turns scaling off.
    gain(NormalizeGainDb(m_loudness, settings.LoudnessTarget / 10.0, settings.TruePeakCeiling / 10.0));
    return true;
}

bool CConversionJob::WriteReplayGain(const std::string& path, const OutputFormatEntry& format,
                                     const LoudnessMeasure& track, const RunLoudness& run)
{
    // Formats without tags count as success.
    if (!FormatCarriesTags(format.formatId))
        return true;
    // A lossy encoder changes the level a little: the fields describe the
    // finished file as it decodes.
    LoudnessMeasure measured = track;
    // MeasureFile works on a copy, so the caller's track measure stays unchanged.
    MeasureFile(path, measured);
    TagSet tags;
    tags.extra = ReplayGainFields(measured, run.haveAlbum ? &run.album : nullptr);
    // With no fields the file is left untouched and the call succeeds.
    return tags.extra.empty() || WriteTargetTags(path, TagPlaceOf(format, format.codec), tags);
}

int32_t CConversionJob::Pump(CAudioWriter* writer, IJobProgress& progress, CLoudnessMeter* meter)
{
    CAudioReader& reader = *m_reader;
    const Plan& plan = m_plan;
    const int32_t monoType = m_inputs.settings.MonoType;
    std::vector<int16_t> readLeft(kMaxBlockFrames);
    // The right buffer is allocated only for a stereo source; a mono source reads with a null
    // right plane.
    std::vector<int16_t> readRight(plan.sourceChannels == 2 ? kMaxBlockFrames : 0);
    int16_t* readL = readLeft.data();
    int16_t* readR = plan.sourceChannels == 2 ? readRight.data() : nullptr;

    // The picked plane stands for the source from here on.
    int16_t* picked = nullptr;
    int32_t channelsAfterPick = plan.sourceChannels;
    if (plan.pick) {
        // MonoType 1 picks the left plane; any other positive value picks the right.
        picked = monoType == 1 ? readL : readR;
        channelsAfterPick = 1;
    }

    std::vector<int16_t> convLeft, convRight;
    int16_t* inL = nullptr;
    int16_t* inR = nullptr;
    int16_t* outL = nullptr;
    int16_t* outR = nullptr;
    CPcmConverter converter;
    // Conversion buffers hold the integer rate ratio plus one block. Example: 8000 to 44100 gives
    // (5 + 1) x kMaxBlockFrames; 44100 to 16000 gives 1 x kMaxBlockFrames.
    const size_t samples = static_cast<size_t>(plan.outputRate / plan.sourceRate + 1) * kMaxBlockFrames;
    if (plan.convert) {
        convLeft.resize(samples);
        if (plan.outputChannels == 2)
            convRight.resize(samples);
        AudioFormat source{channelsAfterPick, plan.sourceRate, 16};
        AudioFormat destination{plan.outputChannels, plan.outputRate, 16};
        converter.Prepare(source, destination);
        inL = plan.pick ? picked : readL;
        inR = plan.pick ? nullptr : readR;
        outL = convLeft.data();
        outR = plan.outputChannels == 2 ? convRight.data() : nullptr;
    } else if (plan.pick) {
        outL = picked;
        outR = nullptr;
    } else {
        outL = readL;
        // Without conversion or pick, a mono source going to a 2-channel writer passes its left
        // plane as both planes.
        outR = plan.sourceChannels < plan.outputChannels ? readL : readR;
    }
    // The meter hears the planes the writer receives, at their rate.
    if (meter && !meter->Started())
        meter->Start(outR ? 2 : 1, plan.convert ? plan.outputRate : plan.sourceRate);
    // Scale, measure and write one block of the writer's planes.
    auto emit = [&](int32_t frames) {
        if (plan.scale)
            ApplyVolume(outL, outR, frames, outR && outR != outL ? 2 : 1, plan.factor);
        if (meter)
            meter->Add(outL, outR, frames);
        if (writer && !writer->Write(outL, outR, frames)) {
            m_writeFailed = true;
            return false;
        }
        return true;
    };

    int64_t total = reader.GetTotal();
    // A total of 0 becomes 1, and step is at least 1, so no division is by zero. Example: total
    // 250 gives step 2, and position 130 reports 65%. Total 50 gives step 1, and percent is capped
    // at 100.
    if (total == 0)
        total = 1;
    uint64_t step = static_cast<uint64_t>(total) / 100;
    if (step == 0)
        step = 1;
    // No writer means this is a measuring pass.
    progress.Begin(total, writer == nullptr);
    int64_t lastPercent = 0;
    int64_t lastPosition = 0;

    for (;;) {
        int32_t frames = reader.Read(readL, readR);
        if (frames <= 0) {
            // If the source ends while lastPosition is still 0 (no block was read, or only
            // position 0 was reported), the pass fails.
            if (lastPosition == 0)
                return 0;
            break;
        }
        const int64_t position = reader.GetPosition();
        lastPosition = position;
        const uint64_t upos = position > 0 ? static_cast<uint64_t>(position) : 0;
        const int64_t percent = static_cast<int64_t>(std::min<uint64_t>(upos / step, 100));
        if (percent > lastPercent) {
            progress.Percent(static_cast<int32_t>(percent));
            lastPercent = percent;
        }
        progress.Position(position);
        if (progress.Cancelled())
            return 0;
        if (plan.convert) {
            int32_t produced = 0;
            // The converter may produce no frames for a block while it buffers, and then nothing
            // is emitted.
            converter.Convert(inL, inR, frames, outL, outR, produced);
            frames = produced;
        }
        if (frames > 0) {
            if (!emit(frames))
                return 0;
            TestStopPoint("block-written");
        }
        // Tracker and MIDI sources stop once their position reaches the total, without waiting for
        // Read to return 0.
        if ((m_sourceType == kSourceTracker || m_sourceType == kSourceMidi) && position >= total)
            break;
    }
    // The resampler's tail: the last few milliseconds of the source.
    if (plan.convert) {
        for (;;) {
            int32_t frames = 0;
            // Each Flush is limited to the buffer size and repeated until it yields nothing.
            converter.Flush(outL, outR, static_cast<int32_t>(samples), frames);
            if (frames <= 0)
                break;
            if (!emit(frames))
                return 0;
        }
    }
    // Finished is reported only when the last percentage sent was below 100.
    if (lastPercent != 100)
        progress.Finished();
    return 1;
}
