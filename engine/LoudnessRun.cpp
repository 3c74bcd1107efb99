// The loudness steps of the runs: the measuring pass over every entry
// before a run with one gain for all (and the Measure command), and what a
// job measured going into its entry.

#include <algorithm>

#include "engine/ConversionJob.h"
#include "engine/Engine.h"
#include "engine/RunWindow.h"
#include "readers/SourceType.h"

// Copies the job's measurement only when the job reports it known; otherwise the entry keeps its
// earlier loudness and loudnessKnown flag unchanged.
void CEngine::TakeLoudness(FileEntry& entry, const CConversionJob& job)
{
    if (job.LoudnessKnown()) {
        entry.loudness = job.Loudness();
        entry.loudnessKnown = true;
    }
}

bool CEngine::PrepareRunLoudness(const std::vector<FileEntry*>& entries, const std::vector<int32_t>& rows,
                                 const OutputFormatEntry& format, IProgress2Window& progress)
{
    // Reset first, so a run that measures nothing here (volume mode, or no album option) carries
    // no run gain or album values over from an earlier run.
    m_runLoudness = RunLoudness{};
    if (m_settings.LoudnessMode == kLoudnessVolume || !m_settings.LoudnessAlbum)
        return true;
    std::vector<CLoudnessMeter> meters;
    if (!MeasureRun(entries, rows, format, progress, meters))
        return false;
    std::vector<const CLoudnessMeter*> all;
    for (const CLoudnessMeter& m : meters)
        all.push_back(&m);
    const LoudnessMeasure album = CLoudnessMeter::Together(all);
    if (m_settings.LoudnessMode == kLoudnessNormalize) {
        m_runLoudness.haveRunGain = true;
        // The settings hold tenths of a dB: a LoudnessTarget of -160 gives -16.0 LUFS and a
        // TruePeakCeiling of -10 gives -1.0 dBTP.
        m_runLoudness.runGainDb =
            NormalizeGainDb(album, m_settings.LoudnessTarget / 10.0, m_settings.TruePeakCeiling / 10.0);
    } else {
        // Any other mode keeps the album measurement itself, for album fields, instead of turning
        // it into one gain.
        m_runLoudness.haveAlbum = true;
        m_runLoudness.album = album;
    }
    return true;
}

bool CEngine::MeasureRun(const std::vector<FileEntry*>& entries, const std::vector<int32_t>& rows,
                         const OutputFormatEntry& format, IProgress2Window& progress,
                         std::vector<CLoudnessMeter>& meters)
{
    const int32_t count = static_cast<int32_t>(entries.size());
    // The measuring jobs are given an empty RunLoudness: the run gain and album values are what
    // this pass is computing.
    const RunLoudness none;
    const JobInputs inputs{m_settings, format, m_wmaFormats, none};
    for (int32_t i = 0; i < count; ++i) {
        CurrentEntry = entries[static_cast<size_t>(i)];
        SequenceNumber = i + 1;
        // Skipped without a meter, so it adds no blocks to the album measurement.
        if (CurrentEntry->sourceType == kSourceMidi && SoundFontLoaded == 0)
            continue;
        const int32_t row = rows[static_cast<size_t>(i)];
        m_host.EnsureRowVisible(row);
        progress.SetOverallText("Measuring " + std::to_string(i + 1) + " of " + std::to_string(count) +
                                " file(s)...");
        progress.SetFileText("Measuring " + FileNameOf(CurrentEntry->sourcePath) + "...");
        progress.SetFilePos(0);
        CConversionJob job(inputs, m_readers, CurrentEntry->sourcePath, CurrentEntry->sourceType, SequenceNumber);
        CWindowJobProgress jobProgress(progress, m_host, FileNameOf(CurrentEntry->sourcePath));
        int32_t audioAnswer = 1;
        const int32_t result = job.Measure(jobProgress, audioAnswer);
        // Taken before the cancel check, so what the job measured still reaches the entry when the
        // user cancelled during it.
        TakeLoudness(*CurrentEntry, job);
        if (progress.Cancelled()) {
            m_host.SetRowStatus(row, kStatusCancelled);
            // The only false return; PrepareRunLoudness then fails, and a merge run skips all its
            // entries.
            return false;
        }
        // A source that cannot be measured fails again, with its status,
        // when it is converted.
        if (result == 1) {
            // Finish frees the audio window but keeps the gated blocks Together needs; the meter
            // is moved out because the job is destroyed at the end of this iteration.
            job.EntryMeter().Finish();
            meters.push_back(std::move(job.EntryMeter()));
            m_host.SetRowLoudness(row, LoudnessText(*CurrentEntry));
        }
    }
    return true;
}

void CEngine::MeasureLoudness(const std::vector<FileEntry*>& entries, const std::vector<int32_t>& rows)
{
    m_listedFilesKnown = false;
    OutputFormatEntry* selected = SelectedFormat();
    if (!selected || entries.empty())
        return;
    m_host.SetWaitCursor(true);
    m_soundFontAsked = false;
    const bool anyMidi = std::any_of(entries.begin(), entries.end(),
                                     [](const FileEntry* e) { return e->sourceType == kSourceMidi; });
    if (CommonPreparation(*selected, anyMidi)) {
        std::unique_ptr<IProgress2Window> progress = OpenRunProgress(static_cast<int32_t>(entries.size()));
        std::vector<CLoudnessMeter> meters;
        // The result and the meters are not used: this command only stores each entry's loudness
        // and shows it in its row.
        MeasureRun(entries, rows, *selected, *progress, meters);
        progress->Close();
        progress.reset();
        m_host.EnableMainWindow(true);
    }
    m_host.SetWaitCursor(false);
}
