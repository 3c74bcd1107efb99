#pragma once

// The options record, its persistence through a per-user store, and the
// extension filter derived from it. Plain C++: the desktop supplies the store
// (an INI file in settings/qt/, an in-memory store in tests).

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

// Key paths of the per-user store, in registry form.
inline constexpr const char* kOptionsKey = "Software\\Velmark Transonia\\Options";
inline constexpr const char* kId3Key = "Software\\Velmark Transonia\\Options\\ID3";

// Group masks of SaveSettings.
inline constexpr int32_t kSaveFolder = 0x04;
inline constexpr int32_t kSaveOptions = 0x08;
inline constexpr int32_t kSaveOutputFormat = 0x10;

// Output folder and existing-target policies (DestOutputFolderOpt, TargetExistsOpt).
inline constexpr int32_t kDestBesideSource = 199;
inline constexpr int32_t kDestCustomFolder = 399;
inline constexpr int32_t kTargetRename = 11;
inline constexpr int32_t kTargetOverwrite = 22;
inline constexpr int32_t kTargetSkip = 33;

// Loudness options (LoudnessMode): the Volume percentage, normalising to a
// target level, or ReplayGain tags.
inline constexpr int32_t kLoudnessVolume = 0;
inline constexpr int32_t kLoudnessNormalize = 1;
inline constexpr int32_t kLoudnessReplayGain = 2;
// LoudnessTarget and TruePeakCeiling are stored in tenths of a dB.
inline constexpr int32_t kLoudnessTargetMin = -350;
inline constexpr int32_t kLoudnessTargetMax = -50;
inline constexpr int32_t kTruePeakCeilingMin = -200;
inline constexpr int32_t kTruePeakCeilingMax = 0;

// The custom tags; every field is named after its stored value.
struct ID3Settings {
    int32_t TitleAsFileName = 1;
    std::string Title;
    std::string Artist;
    std::string Album;
    std::string Year;
    std::string Genre;
    std::string Comment;
    std::string Composer;
    std::string Copyright;
    int32_t TrackNumType = 0;  // 0 none, 1 sequence number, 2 CustomTrackNum
    int32_t CustomTrackNum = 0;
    int32_t CarryCover = 1;  // copy the source's front cover with its tags
};

// The options record; every field is named after its stored value.
struct Settings {
    int32_t DoNotLoadHiddenFiles = 0;
    std::string Folder;  // last Add Folder choice, with a trailing "/"
    int32_t WMAAutoEncParam = 1;
    int32_t WMABitRate = 128000;
    int32_t WMASampleRate = 44100;
    int32_t WMAChannels = 2;
    int32_t ID3TagType = 2;  // 0 none, 1 custom, 2 from the source
    ID3Settings ID3;         // stored in the "ID3" subkey
    int32_t Volume = 100;    // percent
    int32_t LoudnessMode = kLoudnessVolume;
    int32_t LoudnessTarget = -160;  // LUFS x 10, kLoudnessTargetMin..kLoudnessTargetMax
    int32_t TruePeakCeiling = -10;  // dBTP x 10, kTruePeakCeilingMin..kTruePeakCeilingMax
    int32_t LoudnessAlbum = 0;      // 1: the same gain for every file of the run
    int32_t AMRMode = 6;
    int32_t AMRWBMode = 6;
    int32_t AMRDTX = 0;
    int32_t AMRType = 0;  // 0 narrow band (8000 Hz), 1 wide band (16000 Hz)
    int32_t AWBMode = 6;
    int32_t AWBDTX = 0;
    int32_t DestOutputFolderOpt = kDestBesideSource;
    std::string DestSpecifiedFolder;
    int32_t CreateDirs = 0;
    int32_t TargetExistsOpt = kTargetRename;
    int32_t OptStartPageIndex = 0;
    int32_t BrowseOutputFolder = 1;
    int32_t OutputFiles2MyDocuments = 1;
    int32_t MonoType = 0;  // 0 (L+R)/2, 1 left, 2 right
    int32_t EnableExtFilter = 0;
    std::string FilterExts;
    std::vector<std::string> ExtensionFilter;  // derived from FilterExts, never stored
    int32_t OutputFormat = 1000;
    // The main window: its size when not maximised, whether it was maximised,
    // and the folder Add Files showed last ("" for the Music folder). Written
    // with OutputFormat.
    int32_t WindowWidth = 699;
    int32_t WindowHeight = 538;
    int32_t WindowMaximized = 0;
    std::string AddFilesFolder;
};

// Defaults of the two output folder fields: the custom folder is the user's
// Documents folder when the desktop knows one (policy 399), else the
// source's own folder (policy 199).
void SetOutputFolderDefaults(Settings& settings, const std::string& documentsFolder);

// The five persisted encoder values of one catalogue row, referenced in place
// (the row owns them). prefix is the upper-cased settings key or extension.
struct FormatValueSlot {
    std::string prefix;
    int32_t* autoParams = nullptr;
    int32_t* codec = nullptr;
    int32_t* sampleRate = nullptr;
    int32_t* bitRate = nullptr;
    int32_t* channels = nullptr;
};

// A per-user hierarchical store with the registry's key paths ("\" separated),
// value names and its two value types (32-bit integer, string). Every call
// reports failure by false and never throws.
class ISettingsStore {
public:
    virtual ~ISettingsStore() = default;
    // True when the key exists and can be read.
    virtual bool OpenKey(const std::string& key) = 0;
    // Creates the key when missing; false when it cannot be written.
    virtual bool CreateKey(const std::string& key) = 0;
    virtual bool ReadInt(const std::string& key, const std::string& name, int32_t& value) = 0;
    virtual bool ReadString(const std::string& key, const std::string& name, std::string& value) = 0;
    virtual bool WriteInt(const std::string& key, const std::string& name, int32_t value) = 0;
    virtual bool WriteString(const std::string& key, const std::string& name, const std::string& value) = 0;
    // Makes the writes so far durable (the INI store writes its file here).
    virtual bool Flush() = 0;
    // What the user should be told once about the stored file as it was
    // found (lines that could not be read, where the old file was kept);
    // "" when there is nothing to tell.
    virtual std::string LoadNotice() const { return {}; }
};

// A store held in memory, for tests and for runs that must not persist.
class CMemorySettingsStore : public ISettingsStore {
public:
    struct Value {
        bool isInt = false;
        int32_t number = 0;
        std::string text;
    };

    bool OpenKey(const std::string& key) override;
    bool CreateKey(const std::string& key) override;
    bool ReadInt(const std::string& key, const std::string& name, int32_t& value) override;
    bool ReadString(const std::string& key, const std::string& name, std::string& value) override;
    bool WriteInt(const std::string& key, const std::string& name, int32_t value) override;
    bool WriteString(const std::string& key, const std::string& name, const std::string& value) override;
    bool Flush() override;

    // Test access: the keys and their values, and write-protection.
    std::map<std::string, std::map<std::string, Value>>& Keys() { return m_keys; }
    bool Has(const std::string& key, const std::string& name) const;
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    int FlushCount() const { return m_flushes; }

private:
    std::map<std::string, std::map<std::string, Value>> m_keys;
    bool m_readOnly = false;
    int m_flushes = 0;
};

// Fills settings, the per-format values and the custom tags from the store;
// whatever cannot be read keeps its value. Returns 1.
int32_t LoadSettings(ISettingsStore& store, Settings& settings, std::span<const FormatValueSlot> formats);

// Writes the groups named by mask (kSaveOutputFormat, kSaveFolder,
// kSaveOptions, in that order). 0 at once for mask 0, otherwise 1, also when
// the store cannot be written.
int32_t SaveSettings(ISettingsStore& store, const Settings& settings, std::span<const FormatValueSlot> formats,
                     int32_t mask);

void LoadID3Settings(ISettingsStore& store, ID3Settings& id3);
void SaveID3Settings(ISettingsStore& store, const ID3Settings& id3);

// Rebuilds settings.ExtensionFilter from EnableExtFilter and FilterExts.
void RebuildExtensionFilter(Settings& settings);

// The first-run check: true on the first run (no "FirstRun" = 0 stored yet),
// after which "FirstRun" = 0 is recorded. The caller opens the help then.
bool FirstRunCheck(ISettingsStore& store);
