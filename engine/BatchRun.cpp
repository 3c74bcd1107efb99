// The Convert run: every chosen entry in list order, each to its own target.

#include <algorithm>

#include "engine/ConversionJob.h"
#include "engine/Engine.h"
#include "engine/RunWindow.h"
#include "readers/SourceType.h"

// entries and rows run in parallel: rows[i] is the host list row of entries[i], where its status
// and loudness are shown, so rows needs at least as many items as entries.
void CEngine::RunBatch(const std::vector<FileEntry*>& entries, const std::vector<int32_t>& rows)
{
    // Sources may have been replaced since the last run.
    m_listedFilesKnown = false;
    OutputFormatEntry* selected = SelectedFormat();
    if (!selected || entries.empty())
        return;
    const OutputFormatEntry& format = *selected;
    m_host.SetWaitCursor(true);
    // A run asks for the sound font at most once.
    m_soundFontAsked = false;
    m_leftovers.Start();
    const bool anyMidi = std::any_of(entries.begin(), entries.end(),
                                     [](const FileEntry* e) { return e->sourceType == kSourceMidi; });
    // A failed preparation only restores the cursor, before any progress window exists.
    if (!CommonPreparation(format, anyMidi)) {
        m_host.SetWaitCursor(false);
        return;
    }

    const int32_t count = static_cast<int32_t>(entries.size());
    std::unique_ptr<IProgress2Window> progress = OpenRunProgress(count);
    const std::string formatName = FormatName(format);
    // When this returns false the loop below never runs, processed stays 0, and the window is
    // still closed at the end.
    const bool measured = PrepareRunLoudness(entries, rows, format, *progress);
    const JobInputs inputs{m_settings, format, m_wmaFormats, m_runLoudness};

    size_t processed = 0;
    for (int32_t i = 0; measured && i < count; ++i) {
        // SequenceNumber is 1-based, so the third entry converts as 3.
        SequenceNumber = i + 1;
        CurrentEntry = entries[static_cast<size_t>(i)];
        const int32_t row = rows[static_cast<size_t>(i)];
        ++processed;
        std::string status;
        int32_t result = 0;
        int32_t audioAnswer = 1;
        std::string note;

        // A MIDI entry with no sound font loaded is not converted; result stays 0, so it takes the
        // failure path with its own status and loses its destination.
        if (CurrentEntry->sourceType == kSourceMidi && SoundFontLoaded == 0) {
            status = kStatusNeedsSoundFont;
        } else {
            ShowEntryStart(*progress, row, count, formatName);
            if (PrepareTarget(format, status)) {
                const std::string target = CurrentEntry->destinationPath;
                CConversionJob job(inputs, m_readers, CurrentEntry->sourcePath, CurrentEntry->sourceType,
                                   SequenceNumber);
                CWindowJobProgress jobProgress(*progress, m_host, FileNameOf(CurrentEntry->sourcePath));
                result = job.Convert(target, jobProgress, audioAnswer);
                TakeLoudness(*CurrentEntry, job);
                note = job.StatusNote();
            }
        }

        if (CurrentEntry->loudnessKnown)
            m_host.SetRowLoudness(row, LoudnessText(*CurrentEntry));
        // On success the messages are pumped so a Cancel pressed now is seen; the file just
        // written stays.
        if (result == 1) {
            m_host.SetRowStatus(row, FileNameOf(CurrentEntry->destinationPath) + note);
            m_host.PumpMessages();
            if (progress->Cancelled())
                break;
            continue;
        }
        // An empty status means the failure came from the job, so the reader's answer chooses the
        // text.
        if (status.empty())
            status = FailureStatus(audioAnswer);
        CurrentEntry->destinationPath.clear();
        // After a cancel the row shows the cancel rather than the failure reason.
        if (progress->Cancelled()) {
            m_host.SetRowStatus(row, kStatusCancelled);
            break;
        }
        m_host.SetRowStatus(row, status);
    }

    const bool cancelled = progress->Cancelled();
    progress->Close();
    progress.reset();
    m_host.EnableMainWindow(true);
    // processed counts every entry the loop reached, failed ones included.
    if (!cancelled)
        BrowseAfterRun(entries, processed);
    m_host.SetWaitCursor(false);
}
