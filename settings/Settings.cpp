/*
 * Moves the program's settings between a Settings object and an ISettingsStore, and provides a
 * map-backed store that holds ints and strings per key and name. LoadSettings reads each value
 * from the options key and keeps the current field wherever a read fails, then clamps or resets a
 * few of them. SaveSettings writes only the groups chosen by its mask bits and then flushes. ID3
 * fields live under their own key and go through LoadID3Settings and SaveID3Settings, and
 * FirstRunCheck reads and clears a one-shot flag in the options key.
 */
#include "settings/Settings.h"

#include <algorithm>
#include <cctype>

namespace {

// The value is read into a local, so the field keeps its current value whenever ReadInt fails and
// defaults survive an absent entry.
void ReadIntInto(ISettingsStore& store, const char* key, const char* name, int32_t& field)
{
    int32_t value = 0;
    if (store.ReadInt(key, name, value))
        field = value;
}

// Paths load at any length: a folder of 87 CJK characters is already 261
// bytes, and dropping it would send every conversion somewhere else.
void ReadPathInto(ISettingsStore& store, const char* name, std::string& field)
{
    // Always reads from kOptionsKey; an existing path is replaced by any stored string, empty ones
    // included.
    std::string value;
    if (store.ReadString(kOptionsKey, name, value))
        field = value;
}

}  // namespace

// With no documents folder, output goes beside the source and the custom folder is cleared.
void SetOutputFolderDefaults(Settings& settings, const std::string& documentsFolder)
{
    if (!documentsFolder.empty()) {
        settings.DestSpecifiedFolder = documentsFolder;
        settings.DestOutputFolderOpt = kDestCustomFolder;
    } else {
        settings.DestSpecifiedFolder.clear();
        settings.DestOutputFolderOpt = kDestBesideSource;
    }
}

// ---- in-memory store

bool CMemorySettingsStore::OpenKey(const std::string& key) { return m_keys.count(key) != 0; }

bool CMemorySettingsStore::CreateKey(const std::string& key)
{
    if (m_readOnly)
        return false;
    // Inserts an empty name map only if the key is new; an existing key keeps its values.
    m_keys[key];
    return true;
}

// Only values written by WriteInt are read here; a string value returns false and leaves value
// untouched.
bool CMemorySettingsStore::ReadInt(const std::string& key, const std::string& name, int32_t& value)
{
    auto k = m_keys.find(key);
    if (k == m_keys.end())
        return false;
    auto v = k->second.find(name);
    if (v == k->second.end() || !v->second.isInt)
        return false;
    value = v->second.number;
    return true;
}

// Accepts either type: an int comes back as decimal text, so 42 reads as "42".
bool CMemorySettingsStore::ReadString(const std::string& key, const std::string& name, std::string& value)
{
    auto k = m_keys.find(key);
    if (k == m_keys.end())
        return false;
    auto v = k->second.find(name);
    if (v == k->second.end())
        return false;
    value = v->second.isInt ? std::to_string(v->second.number) : v->second.text;
    return true;
}

// Creates the key itself if needed and replaces any previous value of either type under that name.
bool CMemorySettingsStore::WriteInt(const std::string& key, const std::string& name, int32_t value)
{
    if (m_readOnly)
        return false;
    m_keys[key][name] = Value{true, value, {}};
    return true;
}

// Like WriteInt, this needs no prior CreateKey and overwrites an int stored under the same name.
bool CMemorySettingsStore::WriteString(const std::string& key, const std::string& name, const std::string& value)
{
    if (m_readOnly)
        return false;
    m_keys[key][name] = Value{false, 0, value};
    return true;
}

// Every call is counted, read-only or not; only a read-only store reports failure.
bool CMemorySettingsStore::Flush()
{
    ++m_flushes;
    return !m_readOnly;
}

// Looks up without inserting, unlike the writers and CreateKey.
bool CMemorySettingsStore::Has(const std::string& key, const std::string& name) const
{
    auto k = m_keys.find(key);
    return k != m_keys.end() && k->second.count(name) != 0;
}

// ---- load and save

void RebuildExtensionFilter(Settings& settings)
{
    // Cleared first so that a disabled filter leaves the list empty.
    settings.ExtensionFilter.clear();
    if (settings.EnableExtFilter == 0)
        return;
    std::string text;
    // Spaces are dropped, semicolons become commas and letters are lowercased: "MP3; Wav,,ogg"
    // becomes "mp3,wav,,ogg".
    for (char c : settings.FilterExts) {
        if (c == ' ')
            continue;
        text += c == ';' ? ',' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    size_t start = 0;
    // The <= bound lets the segment after the last comma be taken; empty segments are skipped, so
    // the example yields mp3, wav and ogg, and an empty text yields nothing.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        if (comma > start)
            settings.ExtensionFilter.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

void LoadID3Settings(ISettingsStore& store, ID3Settings& id3)
{
    // Without the ID3 key nothing changes; with it, each text field is overwritten, with "" when
    // its value is absent, unlike the int fields below.
    if (!store.OpenKey(kId3Key))
        return;
    std::string* texts[] = {&id3.Title, &id3.Artist, &id3.Album, &id3.Year,
                            &id3.Genre, &id3.Comment, &id3.Composer, &id3.Copyright};
    const char* names[] = {"Title", "Artist", "Album", "Year", "Genre", "Comment", "Composer", "Copyright"};
    // texts and names are paired by index and both hold 8 entries.
    for (int i = 0; i < 8; ++i) {
        // A missing or empty value (only its terminator) loads as "".
        std::string value;
        *texts[i] = store.ReadString(kId3Key, names[i], value) ? value : std::string();
    }
    ReadIntInto(store, kId3Key, "TitleAsFileName", id3.TitleAsFileName);
    ReadIntInto(store, kId3Key, "TrackNumType", id3.TrackNumType);
    ReadIntInto(store, kId3Key, "CustomTrackNum", id3.CustomTrackNum);
    ReadIntInto(store, kId3Key, "CarryCover", id3.CarryCover);
}

void SaveID3Settings(ISettingsStore& store, const ID3Settings& id3)
{
    // If the key cannot be created nothing is written; the results of the single writes are not
    // checked.
    if (!store.CreateKey(kId3Key))
        return;
    store.WriteString(kId3Key, "Title", id3.Title);
    store.WriteString(kId3Key, "Artist", id3.Artist);
    store.WriteString(kId3Key, "Album", id3.Album);
    store.WriteString(kId3Key, "Year", id3.Year);
    store.WriteString(kId3Key, "Genre", id3.Genre);
    store.WriteString(kId3Key, "Comment", id3.Comment);
    store.WriteString(kId3Key, "Composer", id3.Composer);
    store.WriteString(kId3Key, "Copyright", id3.Copyright);
    store.WriteInt(kId3Key, "TitleAsFileName", id3.TitleAsFileName);
    store.WriteInt(kId3Key, "TrackNumType", id3.TrackNumType);
    store.WriteInt(kId3Key, "CustomTrackNum", id3.CustomTrackNum);
    store.WriteInt(kId3Key, "CarryCover", id3.CarryCover);
}

int32_t LoadSettings(ISettingsStore& store, Settings& s, std::span<const FormatValueSlot> formats)
{
    // Returns 1 whether or not the options key exists; without it every field keeps its current
    // value.
    if (!store.OpenKey(kOptionsKey))
        return 1;
    const char* k = kOptionsKey;

    ReadPathInto(store, "Folder", s.Folder);
    ReadIntInto(store, k, "DestOutputFolderOpt", s.DestOutputFolderOpt);
    ReadPathInto(store, "DestSpecifiedFolder", s.DestSpecifiedFolder);
    ReadIntInto(store, k, "CreateDirs", s.CreateDirs);
    ReadIntInto(store, k, "BrowseOutputFolder", s.BrowseOutputFolder);
    ReadIntInto(store, k, "OutputFiles2MyDocuments", s.OutputFiles2MyDocuments);
    ReadIntInto(store, k, "TargetExistsOpt", s.TargetExistsOpt);
    ReadIntInto(store, k, "MonoType", s.MonoType);
    ReadIntInto(store, k, "DoNotLoadHiddenFiles", s.DoNotLoadHiddenFiles);
    ReadIntInto(store, k, "EnableExtFilter", s.EnableExtFilter);

    // An empty stored FilterExts keeps the current value.
    std::string exts;
    if (store.ReadString(k, "FilterExts", exts) && !exts.empty())
        s.FilterExts = exts;
    // Runs after both EnableExtFilter and FilterExts are read so the list matches them, and runs
    // even when neither was stored.
    RebuildExtensionFilter(s);

    ReadIntInto(store, k, "Volume", s.Volume);
    ReadIntInto(store, k, "LoudnessMode", s.LoudnessMode);
    // Out-of-range modes fall back to volume, and the two clamps below also apply to values that
    // were not read.
    if (s.LoudnessMode < kLoudnessVolume || s.LoudnessMode > kLoudnessReplayGain)
        s.LoudnessMode = kLoudnessVolume;
    ReadIntInto(store, k, "LoudnessTarget", s.LoudnessTarget);
    s.LoudnessTarget = std::clamp(s.LoudnessTarget, kLoudnessTargetMin, kLoudnessTargetMax);
    ReadIntInto(store, k, "TruePeakCeiling", s.TruePeakCeiling);
    s.TruePeakCeiling = std::clamp(s.TruePeakCeiling, kTruePeakCeilingMin, kTruePeakCeilingMax);
    ReadIntInto(store, k, "LoudnessAlbum", s.LoudnessAlbum);
    ReadIntInto(store, k, "ID3TagType", s.ID3TagType);
    ReadIntInto(store, k, "OutputFormat", s.OutputFormat);
    ReadIntInto(store, k, "WindowWidth", s.WindowWidth);
    ReadIntInto(store, k, "WindowHeight", s.WindowHeight);
    ReadIntInto(store, k, "WindowMaximized", s.WindowMaximized);
    // Unlike FilterExts, an empty stored AddFilesFolder replaces the current one.
    if (std::string folder; store.ReadString(k, "AddFilesFolder", folder))
        s.AddFilesFolder = folder;

    // Each non-null slot reads names built from its prefix, for a prefix P "PCodecID", "PBitRate"
    // and so on; a null pointer skips that value.
    for (const FormatValueSlot& f : formats) {
        if (f.autoParams)
            ReadIntInto(store, k, (f.prefix + "AutoEncParam").c_str(), *f.autoParams);
        if (f.codec)
            ReadIntInto(store, k, (f.prefix + "CodecID").c_str(), *f.codec);
        if (f.sampleRate)
            ReadIntInto(store, k, (f.prefix + "SampleRate").c_str(), *f.sampleRate);
        if (f.bitRate)
            ReadIntInto(store, k, (f.prefix + "BitRate").c_str(), *f.bitRate);
        if (f.channels)
            ReadIntInto(store, k, (f.prefix + "Channels").c_str(), *f.channels);
    }

    ReadIntInto(store, k, "WMAAutoEncParam", s.WMAAutoEncParam);
    ReadIntInto(store, k, "WMABitRate", s.WMABitRate);
    ReadIntInto(store, k, "WMASampleRate", s.WMASampleRate);
    ReadIntInto(store, k, "WMAChannels", s.WMAChannels);
    // Any other count, for example 6 or a stored 0, becomes 2.
    if (s.WMAChannels != 1 && s.WMAChannels != 2)
        s.WMAChannels = 2;

    ReadIntInto(store, k, "AMRMode", s.AMRMode);
    ReadIntInto(store, k, "AMRWBMode", s.AMRWBMode);
    ReadIntInto(store, k, "AMRDTX", s.AMRDTX);
    ReadIntInto(store, k, "AMRType", s.AMRType);
    ReadIntInto(store, k, "AWBMode", s.AWBMode);
    ReadIntInto(store, k, "AWBDTX", s.AWBDTX);
    ReadIntInto(store, k, "OptStartPageIndex", s.OptStartPageIndex);

    // ID3 values come from their own key, so their absence does not affect the options above.
    LoadID3Settings(store, s.ID3);
    return 1;
}

int32_t SaveSettings(ISettingsStore& store, const Settings& s, std::span<const FormatValueSlot> formats,
                     int32_t mask)
{
    // A zero mask touches nothing, not even Flush, and is the only case returning 0; a failed
    // CreateKey returns 1 without flushing.
    if (mask == 0)
        return 0;
    if (!store.CreateKey(kOptionsKey))
        return 1;
    const char* k = kOptionsKey;

    // Each mask bit selects a group: this one covers the format choice, options page, window
    // geometry and the add-files folder.
    if (mask & kSaveOutputFormat) {
        store.WriteInt(k, "OutputFormat", s.OutputFormat);
        store.WriteInt(k, "OptStartPageIndex", s.OptStartPageIndex);
        store.WriteInt(k, "WindowWidth", s.WindowWidth);
        store.WriteInt(k, "WindowHeight", s.WindowHeight);
        store.WriteInt(k, "WindowMaximized", s.WindowMaximized);
        store.WriteString(k, "AddFilesFolder", s.AddFilesFolder);
    }
    if (mask & kSaveFolder)
        store.WriteString(k, "Folder", s.Folder);
    // This group also saves the ID3 values under their own key.
    if (mask & kSaveOptions) {
        store.WriteInt(k, "DestOutputFolderOpt", s.DestOutputFolderOpt);
        store.WriteString(k, "DestSpecifiedFolder", s.DestSpecifiedFolder);
        store.WriteInt(k, "CreateDirs", s.CreateDirs);
        store.WriteInt(k, "BrowseOutputFolder", s.BrowseOutputFolder);
        store.WriteInt(k, "OutputFiles2MyDocuments", s.OutputFiles2MyDocuments);
        store.WriteInt(k, "TargetExistsOpt", s.TargetExistsOpt);
        store.WriteInt(k, "MonoType", s.MonoType);
        store.WriteInt(k, "DoNotLoadHiddenFiles", s.DoNotLoadHiddenFiles);
        store.WriteInt(k, "EnableExtFilter", s.EnableExtFilter);
        store.WriteString(k, "FilterExts", s.FilterExts);
        store.WriteInt(k, "Volume", s.Volume);
        store.WriteInt(k, "LoudnessMode", s.LoudnessMode);
        store.WriteInt(k, "LoudnessTarget", s.LoudnessTarget);
        store.WriteInt(k, "TruePeakCeiling", s.TruePeakCeiling);
        store.WriteInt(k, "LoudnessAlbum", s.LoudnessAlbum);
        store.WriteInt(k, "ID3TagType", s.ID3TagType);
        store.WriteInt(k, "WMAAutoEncParam", s.WMAAutoEncParam);
        store.WriteInt(k, "WMABitRate", s.WMABitRate);
        store.WriteInt(k, "WMASampleRate", s.WMASampleRate);
        store.WriteInt(k, "WMAChannels", s.WMAChannels);
        for (const FormatValueSlot& f : formats) {
            if (f.autoParams)
                store.WriteInt(k, f.prefix + "AutoEncParam", *f.autoParams);
            if (f.codec)
                store.WriteInt(k, f.prefix + "CodecID", *f.codec);
            if (f.sampleRate)
                store.WriteInt(k, f.prefix + "SampleRate", *f.sampleRate);
            if (f.bitRate)
                store.WriteInt(k, f.prefix + "BitRate", *f.bitRate);
            if (f.channels)
                store.WriteInt(k, f.prefix + "Channels", *f.channels);
        }
        store.WriteInt(k, "AMRMode", s.AMRMode);
        store.WriteInt(k, "AMRWBMode", s.AMRWBMode);
        store.WriteInt(k, "AMRDTX", s.AMRDTX);
        store.WriteInt(k, "AMRType", s.AMRType);
        store.WriteInt(k, "AWBMode", s.AWBMode);
        store.WriteInt(k, "AWBDTX", s.AWBDTX);
        SaveID3Settings(store, s.ID3);
    }
    // The flush result is ignored; the return is 1 either way.
    store.Flush();
    return 1;
}

bool FirstRunCheck(ISettingsStore& store)
{
    // Starts at 1, so a store where the key cannot be created reports a first run on every call,
    // as does one whose ReadInt leaves the flag untouched.
    int32_t flag = 1;
    if (store.CreateKey(kOptionsKey)) {
        store.ReadInt(kOptionsKey, "FirstRun", flag);
        // A nonzero flag is replaced by 0 and flushed, so the next call on a writable store reads
        // 0 and returns false.
        if (flag != 0) {
            store.WriteInt(kOptionsKey, "FirstRun", 0);
            store.Flush();
        }
    }
    return flag != 0;
}
