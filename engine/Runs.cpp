// What the batch and the merge run share: the common preparation (the
// Windows Media runtime, the MIDI sound font), the progress window, the
// texts of an entry and the browse step at the end.

#include <filesystem>

#include "common/Config.h"
#include "engine/Engine.h"

namespace fs = std::filesystem;

namespace {

// Formats with these ids need the Windows Media runtime before a run may start.
bool IsWindowsMediaFormat(int32_t id) { return id == 7100 || id == 7200 || id == 7300; }

}  // namespace

// The runtime loads at most once per engine, because the flag short-circuits later calls. The load
// hook and its after-load callback may each be empty. When loading fails, the user is offered the
// download page, and false is returned whatever the answer.
bool CEngine::EnsureWindowsMediaRuntime()
{
    if (m_readers.WmRuntimeLoaded)
        return true;
    if (m_readers.LoadWmRuntime && m_readers.LoadWmRuntime()) {
        m_readers.WmRuntimeLoaded = true;
        if (m_readers.OnWmRuntimeLoaded)
            m_readers.OnWmRuntimeLoaded();
        return true;
    }
    if (m_host.AskYesNo(kWmRuntimeQuestion))
        m_host.OpenUrl(config::kWmRuntimeDownload);
    return false;
}

// False stops the run. The sound-font install and its question happen at most once per engine
// because of m_soundFontAsked, even when the install fails. Declining the download keeps the run
// going by returning true; accepting opens the program folder and the download page, then stops.
bool CEngine::CommonPreparation(const OutputFormatEntry& format, bool midiNeeded)
{
    if (IsWindowsMediaFormat(format.formatId) && !EnsureWindowsMediaRuntime())
        return false;
    if (midiNeeded && SoundFontLoaded == 0 && !m_soundFontAsked) {
        m_soundFontAsked = true;
        SoundFontLoaded = InstallSoundFont();
        if (SoundFontLoaded == 0) {
            const std::string folder = m_host.ProgramFolder();
            const std::string question =
                "Dear user, to decode MIDI file, file \"ct4mgm.sf2\" is required.\nUnfortunately, the file isn't "
                "available on your computer.\n\nDo you want to download the file from our website for free "
                "now?\n\nOnce download completes, please copy the file to folder:\n\"" +
                folder + "\"\nAnd then convert your MIDI file again. Thank you.";
            if (m_host.AskYesNo(question)) {
                m_host.OpenUrl(folder);
                m_host.OpenUrl(config::kSoundFontDownload);
                return false;
            }
        }
    }
    return true;
}

// The status column is only ever widened, to 500, so that a failure text with its hint is
// readable.
void CEngine::ShowFailureDetail()
{
    if (m_statusColumnWidth < 500) {
        m_statusColumnWidth = 500;
        m_host.SetStatusColumnWidth(500);
    }
}

// Only the first entry whose destination is an existing regular file is shown. Nothing is shown
// when the option is off or no entry was processed, and a failed check counts as not a file.
void CEngine::BrowseAfterRun(const std::vector<FileEntry*>& entries, size_t processed)
{
    if (m_settings.BrowseOutputFolder == 0 || processed == 0)
        return;
    for (FileEntry* entry : entries) {
        std::error_code ec;
        if (!entry->destinationPath.empty() && fs::is_regular_file(entry->destinationPath, ec)) {
            m_host.ShowInExplorer(entry->destinationPath);
            return;
        }
    }
}

// The overall bar counts entries, one step each. Messages are pumped so the window appears before
// any work starts.
std::unique_ptr<IProgress2Window> CEngine::OpenRunProgress(int32_t count)
{
    m_host.EnableMainWindow(false);
    std::unique_ptr<IProgress2Window> progress = m_host.CreateProgress2Window();
    progress->SetOverallRange(0, count);
    progress->SetOverallStep(1);
    progress->SetOverallPos(0);
    m_host.PumpMessages();
    return progress;
}

// SequenceNumber and CurrentEntry are read here, so the caller sets them before calling this for
// each entry.
void CEngine::ShowEntryStart(IProgress2Window& progress, int32_t row, int32_t count, const std::string& formatName)
{
    m_host.EnsureRowVisible(row);
    m_host.SetRowStatus(row, kStatusConverting);
    progress.SetOverallText("Converting " + std::to_string(SequenceNumber) + " of " + std::to_string(count) +
                            " file(s) to " + formatName + "...");
    progress.StepOverall();
    progress.SetFileText("Converting " + FileNameOf(CurrentEntry->sourcePath) + "...");
    progress.SetFilePos(0);
}

// An audio answer of 0 means the source had no audio. Any other value gives the failure text plus
// the reader's hint, if there is one; a hint of "bad header" gives kStatusFailure + " (bad
// header)".
std::string CEngine::FailureStatus(int32_t audioAnswer)
{
    if (audioAnswer == 0)
        return kStatusNoAudio;
    std::string status = kStatusFailure;
    if (!m_readers.FailureHint.empty()) {
        status += " (" + m_readers.FailureHint + ")";
        ShowFailureDetail();
    }
    return status;
}
