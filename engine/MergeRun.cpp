// The Convert to One run: every chosen entry in list order, decoded into one
// target chosen with the save dialog.

#include <algorithm>

#include "engine/ConversionJob.h"
#include "engine/Engine.h"
#include "engine/RunWindow.h"
#include "engine/TagStep.h"
#include "engine/TargetFiles.h"
#include "readers/SourceType.h"
#include "writers/TagWriter.h"

void CEngine::RunMerge(const std::vector<FileEntry*>& entries, const std::vector<int32_t>& rows)
{
    // Sources may have been replaced since the last run.
    m_listedFilesKnown = false;
    OutputFormatEntry* selected = SelectedFormat();
    if (!selected || entries.empty())
        return;
    const OutputFormatEntry& format = *selected;
    m_host.SetWaitCursor(true);
    // Restores the normal cursor on every return below, the early ones included.
    struct CursorGuard {
        IEngineHost& host;
        ~CursorGuard() { host.SetWaitCursor(false); }
    } cursor{m_host};

    // The one writer must take every entry, so it gets the highest rate and channel count in the
    // list, capped at two: entries at 44100 Hz mono and 48000 Hz with six channels give 48000 Hz
    // stereo.
    int32_t highestRate = 0;
    int32_t highestChannels = 0;
    bool anyMidi = false;
    for (const FileEntry* e : entries) {
        highestRate = std::max(highestRate, e->sampleRate);
        highestChannels = std::max(highestChannels, std::min(e->channels, 2));
        anyMidi = anyMidi || e->sourceType == kSourceMidi;
    }
    m_soundFontAsked = false;
    if (!CommonPreparation(format, anyMidi))
        return;

    const std::string chosen = m_host.AskMergeTarget(format.extension);
    if (chosen.empty())
        return;
    // The same message serves each way the merged file can fail to be made.
    const std::string failedText = "Failed to create file \"" + chosen + "\".";
    // The merged file must never replace a source.
    if (IsListedSource(chosen)) {
        m_host.ShowMessage(failedText, MessageIcon::Exclamation);
        return;
    }
    m_leftovers.Start();
    m_leftovers.Sweep(ParentFolder(chosen));
    // Audio goes to a temporary file beside the target; the chosen path is only written by Publish
    // once everything has succeeded.
    const std::string temporary = CreateTemporaryBeside(chosen);
    CreatedWriter created;
    if (!temporary.empty()) {
        WriterContext context;
        context.settings = &m_settings;
        context.wmaFormats = &m_wmaFormats;
        created = CreateWriterForFormat(format, context, temporary, highestRate, highestChannels);
    }
    // Covers both an empty temporary path and a writer that could not be created.
    if (!created.writer) {
        RemoveFile(temporary);
        m_host.ShowMessage(failedText, MessageIcon::Exclamation);
        return;
    }

    const int32_t count = static_cast<int32_t>(entries.size());
    std::unique_ptr<IProgress2Window> progress = OpenRunProgress(count);
    const std::string formatName = FileNameOf(chosen);
    // MeasureRun returns false only when cancelled; then the loop below runs no entry and nothing
    // is kept.
    const bool measured = PrepareRunLoudness(entries, rows, format, *progress);
    // The merged file's ReplayGain fields: all of its audio as one track.
    CLoudnessMeter mergedMeter;
    const bool replayGain = m_settings.LoudnessMode == kLoudnessReplayGain;
    // Cleared before the inputs are built: the merged file is one track, so album values from the
    // measuring pass reach neither the jobs nor WriteReplayGain.
    m_runLoudness.haveAlbum = false;

    bool writeFailed = false;
    const JobInputs inputs{m_settings, format, m_wmaFormats, m_runLoudness};
    size_t processed = 0;
    std::vector<int32_t> convertedRows;
    for (int32_t i = 0; measured && i < count; ++i) {
        SequenceNumber = i + 1;
        CurrentEntry = entries[static_cast<size_t>(i)];
        const int32_t row = rows[static_cast<size_t>(i)];
        ++processed;
        std::string status;
        int32_t result = 0;
        int32_t audioAnswer = 1;
        std::string note;

        if (CurrentEntry->sourceType == kSourceMidi && SoundFontLoaded == 0) {
            status = kStatusNeedsSoundFont;
        } else {
            ShowEntryStart(*progress, row, count, formatName);
            CurrentEntry->destinationPath = chosen;
            CConversionJob job(inputs, m_readers, CurrentEntry->sourcePath, CurrentEntry->sourceType,
                               SequenceNumber);
            CWindowJobProgress jobProgress(*progress, m_host, FileNameOf(CurrentEntry->sourcePath));
            // In ReplayGain mode every entry feeds the same meter, so its result measures all the
            // merged audio as one track.
            CLoudnessMeter* meter = replayGain ? &mergedMeter : nullptr;
            // Each entry is converted to the writer's rate and channels, not its own.
            result = job.AppendTo(*created.writer, created.sampleRate, created.channels, jobProgress, audioAnswer,
                                  meter);
            writeFailed = job.WriteFailed();
            TakeLoudness(*CurrentEntry, job);
            note = job.StatusNote();
        }

        // Shown even for an entry that failed, as long as something was measured.
        if (CurrentEntry->loudnessKnown)
            m_host.SetRowLoudness(row, LoudnessText(*CurrentEntry));
        // A cancel noticed after a success ends the loop but leaves this row naming the merged
        // file; the rows are reset below if the file is not kept.
        if (result == 1) {
            convertedRows.push_back(row);
            m_host.SetRowStatus(row, FileNameOf(chosen) + note);
            m_host.PumpMessages();
            if (progress->Cancelled())
                break;
            continue;
        }
        if (status.empty())
            status = FailureStatus(audioAnswer);
        // A failed entry must not name the merged file.
        CurrentEntry->destinationPath.clear();
        if (progress->Cancelled()) {
            m_host.SetRowStatus(row, kStatusCancelled);
            break;
        }
        m_host.SetRowStatus(row, status);
        if (writeFailed)
            break;  // the merged file can no longer be completed
    }

    created.writer->Close();
    created.writer.reset();
    const bool cancelled = progress->Cancelled();
    bool kept = false;
    // The fields go to the merged file, not to the last entry.
    if (!cancelled && !writeFailed && !convertedRows.empty() && replayGain &&
        !CConversionJob::WriteReplayGain(temporary, format, mergedMeter.Result(), m_runLoudness))
        writeFailed = true;
    // A merge to which no entry gave anything would leave a file of a
    // header alone: it is not kept.
    if (!cancelled && !writeFailed && !convertedRows.empty())
        kept = WriteTargetTags(temporary, TagPlaceOf(format, format.codec),
                               FormatCarriesTags(format.formatId)
                                   ? MergeTags(m_settings, entries.front()->sourcePath, entries.front()->sourceType)
                                   : TagSet()) &&
               Publish(temporary, chosen, std::string());
    // Not kept when cancelled, after a failed write, with no converted entry, or when tagging or
    // publishing failed; the temporary is removed in each case.
    if (!kept) {
        RemoveFile(temporary);
        // Nothing names the merged file any more.
        for (size_t i = 0; i < entries.size(); ++i) {
            // Every entry naming the target is cleared, the ones that converted too.
            if (entries[i]->destinationPath == chosen)
                entries[i]->destinationPath.clear();
        }
        // The rows that named it say what became of their part.
        for (int32_t row : convertedRows)
            m_host.SetRowStatus(row, cancelled ? kStatusCancelled : kStatusFailure);
    }
    progress->Close();
    progress.reset();
    m_host.EnableMainWindow(true);
    // When nothing converted and no write failed, the rows' own statuses report the failure and no
    // message is shown; a cancel shows none either.
    if (!cancelled && kept)
        BrowseAfterRun(entries, processed);
    else if (!cancelled && !kept && (writeFailed || !convertedRows.empty()))
        m_host.ShowMessage(failedText, MessageIcon::Exclamation);
}
