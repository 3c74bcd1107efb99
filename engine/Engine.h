#pragma once

// The main window's engine without any toolkit: the options, the output
// format catalogue, the list entries with their PathIndex, the shared state
// of a conversion run, the add loop, the single-file job, target naming and
// the batch and merge runs. The window (app/) and transonia-cli each own one
// CEngine and implement IEngineHost for it.

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/AudioReader.h"
#include "audio/AudioWriter.h"
#include "engine/EngineHost.h"
#include "engine/FileEntry.h"
#include "engine/Loudness.h"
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
inline constexpr const char* kStatusSameAsSource =
    "Target file name is same as original file that can't be overwritten. Please output files to a custom folder.";
inline constexpr const char* kStatusSkipped = "Target exists and skipped";
// Appended to the target's name when a loudness option had nothing to measure
// (silence, or less than one 400 ms block): normalising kept the level, or no
// ReplayGain tags were written.
inline constexpr const char* kStatusLevelKept = " (no loudness to measure: level kept)";
inline constexpr const char* kStatusNoReplayGain = " (no loudness to measure: no ReplayGain tags)";

inline constexpr const char* kSoundFontName = "ct4mgm.sf2";

// The title of a file name without its extension: everything before its last
// "."; a "." in the first position does not count.
std::string TitleFromFileName(const std::string& fileName);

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

    // The single-file job for CurrentEntry: 1 when a non-empty target was
    // written to its destination path, 0 otherwise (no partial file remains).
    int32_t ConvertFile(const OutputFormatEntry& format, IProgress2Window& progress, int32_t& audioAnswer);
    // Decodes CurrentEntry to its end into the open merge writer, whose rate
    // and channel count are mergeRate and mergeChannels.
    int32_t AppendToMerge(CAudioWriter& writer, const OutputFormatEntry& format, int32_t mergeRate,
                          int32_t mergeChannels, IProgress2Window& progress, int32_t& audioAnswer);
    // Measures the loudness of every entry as the selected format would
    // receive it, without converting; fills the "Loudness" column.
    void MeasureLoudness(const std::vector<FileEntry*>& entries, const std::vector<int32_t>& rows);
    // Decides CurrentEntry's target path; false with the reason in status.
    bool PrepareTarget(const OutputFormatEntry& format, std::string& status);
    // Scales planar 16-bit blocks in place, clamped to -32767..32767.
    static void ApplyVolume(int16_t* left, int16_t* right, int32_t frames, int32_t channels, float factor);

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
    // The writer of a Windows Media row for one source (Part of the job's
    // writer set-up): rate, bit rate and channels from the WMA settings or
    // the automatic rule. none when no format fits. pick is set when one
    // channel of a stereo source must be chosen.
    std::unique_ptr<CAudioWriter> CreateWindowsMediaWriter(const OutputFormatEntry& format, int32_t sourceRate,
                                                           int32_t sourceChannels, bool& pick);
    // The AMR writer of row 5500 or 5600 with its band, DTX and mode record.
    std::unique_ptr<CAudioWriter> CreateAmrWriter(int32_t formatId);
    // Hooks the Windows Media runtime into the reader factory.
    void SetUpWindowsMediaHooks();

    // Whether path is the source of a listed entry, by its name or as the
    // same file under another name (a link). An overwrite must not destroy a
    // file that is still to be converted: a.mp3 and a.wav listed, both to WAV
    // beside their sources.
    bool IsListedSource(const std::string& path) const;

    std::vector<FormatValueSlot> FormatSlots();
    bool CommonPreparation(const OutputFormatEntry& format, bool anyMidi);
    void AskForSoundFont();
    // Status text of an entry that did not convert (and shows its detail).
    std::string FailureStatus(int32_t audioAnswer);
    // Disables the main window and shows the two-bar progress window of a run.
    std::unique_ptr<IProgress2Window> OpenRunProgress(int32_t count);
    // The row and progress texts when an entry of a run begins.
    void ShowEntryStart(IProgress2Window& progress, int32_t row, int32_t count, const std::string& formatName);
    void ShowFailureDetail();
    void BrowseAfterRun(const std::vector<FileEntry*>& entries, size_t processed);

    struct Plan;
    int32_t PreferredRate(const OutputFormatEntry& format) const;
    // The block loop shared by the job and the merge: read, convert, scale,
    // write, progress and Cancel. 1 when the source was decoded to its end.
    // With no writer it only measures (the first pass of normalising); a
    // meter, when given, hears every block as it is written.
    int32_t PumpBlocks(CAudioReader& reader, CAudioWriter* writer, const std::string& fileName, const Plan& plan,
                       IProgress2Window& progress, CLoudnessMeter* meter);
    // The scale of a plan by the options: the Volume percentage, or the
    // normalising gain (measured by a first pass over the source, which is
    // then opened again, or the run's one gain). False when the source
    // failed on the way (the reader is gone then).
    bool DecideGain(std::unique_ptr<CAudioReader>& reader, const OutputFormatEntry& format, Plan& plan,
                    const std::string& fileName, IProgress2Window& progress, int32_t& audioAnswer);
    // Before a run: with one gain for the run, measures every entry and
    // decides that gain (or the album's ReplayGain fields). False when
    // cancelled.
    bool PrepareRunLoudness(const std::vector<FileEntry*>& entries, const std::vector<int32_t>& rows,
                            const OutputFormatEntry& format, IProgress2Window& progress);
    // Measures every entry into its own meter before a run with one gain
    // for all; false when cancelled.
    bool MeasureRun(const std::vector<FileEntry*>& entries, const std::vector<int32_t>& rows,
                    const OutputFormatEntry& format, IProgress2Window& progress, std::vector<CLoudnessMeter>& meters);
    // The ReplayGain fields of a finished target; false when they could
    // not be stored.
    bool WriteReplayGain(const std::string& path, const OutputFormatEntry& format, const LoudnessMeasure& track);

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
    // Set by the block loop when the writer refused a block (disk full).
    bool m_writeFailed = false;
    // Loudness state of a run: ConvertFile only measures (into m_entryMeter)
    // while m_measureOnly is set; m_runGainDb is the one normalising gain of
    // the run, m_album the whole run's loudness for ReplayGain album fields;
    // m_statusNote is appended to the status of the last entry (it had
    // nothing to measure).
    bool m_measureOnly = false;
    CLoudnessMeter m_entryMeter;
    bool m_haveRunGain = false;
    double m_runGainDb = 0.0;
    bool m_haveAlbum = false;
    LoudnessMeasure m_album;
    std::string m_statusNote;
    // The meter of a merged file's ReplayGain fields, across all its entries.
    CLoudnessMeter* m_mergeMeter = nullptr;
    int32_t m_statusColumnWidth = 145;
    bool m_soundFontAsked = false;
};
