#pragma once

// The main window's engine without any toolkit: the options, the output
// format catalogue, the list entries with their PathIndex, the shared state
// of a conversion run, the add loop and the batch and merge runs. The
// conversion of one entry is a CConversionJob (engine/ConversionJob.h),
// target naming is engine/TargetNaming.h. The window (app/) and
// transonia-cli each own one CEngine and implement IEngineHost for it.

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ConversionJob.h"
#include "engine/EngineHost.h"
#include "engine/FileEntry.h"
#include "engine/LeftoverFiles.h"
#include "engine/TargetNaming.h"
#include "readers/ReaderFactory.h"
#include "settings/Settings.h"
#include "writers/OutputCatalogue.h"
#include "writers/WmaFormatList.h"

// Status texts of a run.
inline constexpr const char* kStatusConverting = "Converting...";
inline constexpr const char* kStatusFailure = "Conversion Failure";
inline constexpr const char* kStatusNoAudio = "No audio in the file";
inline constexpr const char* kStatusNeedsSoundFont = "Failure. Requires file \"ct4mgm.sf2\".";
inline constexpr const char* kStatusCancelled = "Cancelled";

inline constexpr const char* kSoundFontName = "ct4mgm.sf2";

class CEngine {
public:
    // Sets every default (the output folder from the desktop's Documents
    // folder) and builds the catalogue. Nothing is loaded yet.
    CEngine(IEngineHost& host, ISettingsStore& store);
    ~CEngine();
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;

    IEngineHost& Host() { return m_host; }
    ISettingsStore& Store() { return m_store; }

    // ---- options
    Settings& GetSettings() { return m_settings; }
    const Settings& GetSettings() const { return m_settings; }
    int32_t LoadSettings();
    int32_t SaveSettings(int32_t mask);
    void RebuildExtensionFilter();
    // True on the first run; the caller then opens the help.
    bool FirstRunCheck();

    // ---- the output format catalogue, in its fixed order
    // (the options sheet edits the rows in place and then saves with 0x08).
    OutputCatalogue& Catalogue() { return m_catalogue; }
    const OutputCatalogue& Catalogue() const { return m_catalogue; }
    OutputFormatEntry* FindFormat(int32_t formatId);
    // The row whose id is Settings.OutputFormat (the format box's selection);
    // none when the catalogue has no such row.
    OutputFormatEntry* SelectedFormat();
    // The name a run shows: the display name, or the upper-cased extension.
    static std::string FormatName(const OutputFormatEntry& format);

    // ---- the list entries (the window keeps the row order)
    // Number of entries and the entry of a path (by PathIndexKey), or none.
    size_t EntryCount() const { return m_pathIndex.size(); }
    FileEntry* FindEntry(const std::string& path) const;
    // Frees one entry, several (the caller deletes their rows) or all of them.
    void RemoveEntry(FileEntry* entry);
    void RemoveEntries(const std::vector<FileEntry*>& entries);
    void RemoveAll();

    // ---- adding files
    // The add loop. progress may be none (a window is then created). Returns
    // the number of files added (rows inserted).
    int32_t AddFiles(const std::vector<std::string>& paths, std::unique_ptr<IProgressWindow> progress);
    // New row index, 0 when the path is already listed, -1 when no reader
    // can open it.
    int32_t AddOneFile(const std::string& path);
    // Appends the accepted files of a folder tree (hidden-file and extension
    // filters, symbolic links followed once per real folder).
    void CollectFolder(std::vector<std::string>& result, const std::string& folder);
    // The acceptance test of one file for folder searches and drops; may
    // replace path by a link's target. False: rejected.
    bool AcceptFile(std::string& path);

    // ---- conversion runs
    // Every entry in order, each to its own target; row i shows entry i's status.
    void RunBatch(const std::vector<FileEntry*>& entries, const std::vector<int32_t>& rows);
    // Every entry in order into one target chosen with the save dialog.
    void RunMerge(const std::vector<FileEntry*>& entries, const std::vector<int32_t>& rows);

    // Measures the loudness of every entry as the selected format would
    // receive it, without converting; fills the "Loudness" column.
    void MeasureLoudness(const std::vector<FileEntry*>& entries, const std::vector<int32_t>& rows);

    // Decides CurrentEntry's target path; false with the reason in status.
    bool PrepareTarget(const OutputFormatEntry& format, std::string& status);

    // ---- state shared by the add loop, the runs and the reader factory
    FileEntry* CurrentEntry = nullptr;
    int32_t SequenceNumber = 0;
    int32_t SoundFontLoaded = 0;
    std::string& FailureHint() { return m_readers.FailureHint; }
    int32_t& DedicatedReaderUsed() { return m_readers.DedicatedReaderUsed; }
    // What the reader factory reads and writes (FailureHint,
    // DedicatedReaderUsed, the Windows Media runtime hooks).
    ReaderContext& Readers() { return m_readers; }
    // Width the Status column was last given (145 at start, 500 once a
    // failure detail was shown).
    int32_t StatusColumnWidth() const { return m_statusColumnWidth; }

    // ---- platform components (each in its own file)
    // MIDI: installs the program folder's sound font as the default font of
    // every MIDI stream; the result is kept in SoundFontLoaded.
    int32_t InstallSoundFont();
    // Windows Media: loads the runtime and builds the format list when
    // needed; asks to download it when missing. False: a run must end.
    bool EnsureWindowsMediaRuntime();
    // The audio formats of the Windows Media runtime, built once it is loaded
    // (the WMA/WMV/ASF options page lists them).
    WmaFormatList& WmaFormats() { return m_wmaFormats; }

private:
    // Hooks the Windows Media runtime into the reader factory.
    void SetUpWindowsMediaHooks();

    // Whether path is the source of a listed entry, by its name or as the
    // same file under another name (a link). An overwrite must not destroy a
    // file that is still to be converted: a.mp3 and a.wav listed, both to WAV
    // beside their sources.
    bool IsListedSource(const std::string& path) const;

    std::vector<FormatValueSlot> FormatSlots();
    bool CommonPreparation(const OutputFormatEntry& format, bool anyMidi);
    // Status text of an entry that did not convert (and shows its detail).
    std::string FailureStatus(int32_t audioAnswer);
    // Disables the main window and shows the two-bar progress window of a run.
    std::unique_ptr<IProgress2Window> OpenRunProgress(int32_t count);
    // The row and progress texts when an entry of a run begins.
    void ShowEntryStart(IProgress2Window& progress, int32_t row, int32_t count, const std::string& formatName);
    void ShowFailureDetail();
    void BrowseAfterRun(const std::vector<FileEntry*>& entries, size_t processed);
    // Before a run: with one gain for the run, measures every entry and
    // decides that gain (or the album's ReplayGain fields). False when
    // cancelled.
    bool PrepareRunLoudness(const std::vector<FileEntry*>& entries, const std::vector<int32_t>& rows,
                            const OutputFormatEntry& format, IProgress2Window& progress);
    // Measures every entry into its own meter before a run with one gain
    // for all; false when cancelled.
    bool MeasureRun(const std::vector<FileEntry*>& entries, const std::vector<int32_t>& rows,
                    const OutputFormatEntry& format, IProgress2Window& progress, std::vector<CLoudnessMeter>& meters);
    // A job's loudness, when it measured one, goes into its entry.
    static void TakeLoudness(FileEntry& entry, const CConversionJob& job);

    IEngineHost& m_host;
    ISettingsStore& m_store;
    Settings m_settings;
    OutputCatalogue m_catalogue;
    std::list<std::unique_ptr<FileEntry>> m_entries;
    std::unordered_map<std::string, FileEntry*> m_pathIndex;
    // Device and inode of every listed source that exists, for IsListedSource;
    // built on first use and dropped when the list changes or a run starts.
    mutable std::set<std::pair<uint64_t, uint64_t>> m_listedFiles;
    mutable bool m_listedFilesKnown = false;
    ReaderContext m_readers;
    WmaFormatList m_wmaFormats;
    // The loudness decisions of the run in progress.
    RunLoudness m_runLoudness;
    int32_t m_statusColumnWidth = 145;
    bool m_soundFontAsked = false;
    // What killed runs left in the folders a run writes into.
    CLeftoverSweep m_leftovers;
};
