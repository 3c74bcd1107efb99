/*
 * Tests loading and saving of Settings through the settings store interface, on an in-memory store
 * and on an INI file store. The parameterised fixture runs each test on both kinds; for the INI
 * kind, Reopen builds a new store on the same file, so every value read back must have survived a
 * reload. SaveSettings writes only the groups named in its mask, LoadSettings fills a Settings and
 * the format value slots from whatever keys exist, and on a writable store FirstRunCheck reports
 * the first run once. The IniStore tests cover broken lines, numbered backup copies, non-regular
 * files, missing permissions and atomic writes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "settings/Settings.h"
#include "settings/qt/IniSettingsStore.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;

// Both stores behind one fixture: Reopen() gives a fresh store on the same
// data (a new INI object on the same file), so what a test reads back has
// really been persisted.
struct StoreKind {
    const char* name;
    // Selects the INI file store; otherwise the memory store is used.
    bool ini;
};

class SettingsStores : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override
    {
        m_file = m_dir.File("transonia.ini");
        m_memory = std::make_unique<CMemorySettingsStore>();
        Reopen();
    }

    ISettingsStore& Store() { return GetParam().ini ? static_cast<ISettingsStore&>(*m_ini) : *m_memory; }
    // The memory store lives for the whole test and is never rebuilt, so Reopen changes nothing
    // for it.
    void Reopen()
    {
        // Replaces the INI store object on the same file, so a value read after Reopen must have
        // reached the file through the store before it.
        if (GetParam().ini)
            m_ini = std::make_unique<CIniSettingsStore>(m_file);
    }

    TempDir m_dir;
    std::string m_file;
    std::unique_ptr<CMemorySettingsStore> m_memory;
    std::unique_ptr<CIniSettingsStore> m_ini;
};

TEST_P(SettingsStores, NoStoreKeepsEveryDefaultAndFirstRunOnce)
{
    Settings s;
    s.ID3.Title = "custom";
    LoadSettings(Store(), s, {});
    Settings d;
    EXPECT_EQ(s.Volume, 100);
    EXPECT_EQ(s.LoudnessMode, kLoudnessVolume);
    EXPECT_EQ(s.LoudnessTarget, -160);
    EXPECT_EQ(s.TruePeakCeiling, -10);
    EXPECT_EQ(s.LoudnessAlbum, 0);
    EXPECT_EQ(s.ID3TagType, 2);
    EXPECT_EQ(s.WMAChannels, 2);
    EXPECT_EQ(s.TargetExistsOpt, 11);
    EXPECT_EQ(s.OutputFormat, 1000);
    EXPECT_EQ(s.ID3.TitleAsFileName, 1);
    EXPECT_EQ(s.ID3.Title, "custom");  // no ID3 key: untouched
    // The first FirstRunCheck on a store returns true and writes FirstRun=0, which a reopened
    // store reads back, so the next check returns false.
    EXPECT_TRUE(FirstRunCheck(Store()));
    Reopen();
    EXPECT_FALSE(FirstRunCheck(Store()));
    int32_t flag = -1;
    EXPECT_TRUE(Store().ReadInt(kOptionsKey, "FirstRun", flag));
    EXPECT_EQ(flag, 0);
}

TEST_P(SettingsStores, RoundTripOfAllGroups)
{
    Settings s;
    s.Folder = "/home/u/Music/";
    s.DestOutputFolderOpt = 399;
    // Commas, an equals sign and quotes in a value must survive the INI round trip unchanged.
    s.DestSpecifiedFolder = "/out, with comma = and \"quotes\"";
    s.CreateDirs = 1;
    s.BrowseOutputFolder = 0;
    s.OutputFiles2MyDocuments = 0;
    s.TargetExistsOpt = 33;
    s.MonoType = 2;
    s.DoNotLoadHiddenFiles = 1;
    s.EnableExtFilter = 1;
    // Mixed separators and letter case: the loaded ExtensionFilter is split and lower-cased, while
    // FilterExts keeps the text as it was saved.
    s.FilterExts = "wav,mp3;Ogg";
    s.Volume = 250;
    s.LoudnessMode = kLoudnessReplayGain;
    s.LoudnessTarget = -235;
    s.TruePeakCeiling = -20;
    s.LoudnessAlbum = 1;
    s.ID3TagType = 1;
    s.WMAAutoEncParam = 0;
    s.WMABitRate = 64000;
    s.WMASampleRate = 22050;
    s.WMAChannels = 1;
    s.AMRMode = 7;
    s.AMRWBMode = 2;
    s.AMRDTX = 1;
    s.AMRType = 1;
    s.AWBMode = 8;
    s.AWBDTX = 1;
    s.OutputFormat = 3200;
    s.OptStartPageIndex = 3;
    // Aggregate order follows the ID3 fields checked below, from TitleAsFileName to
    // CustomTrackNum; non-ASCII text, a leading @, a comma and a new line exercise the string
    // escaping.
    s.ID3 = {0, "Tïtle ü", "@Artist", "Album,1", "1999", "Rock", "multi\nline", "Comp", "(c) x", 2, 7};
    int32_t a = 0, c = 0x15001, r = 32000, b = 96000, ch = 1;
    // Each slot points at five ints for one named format; saving reads through the pointers and
    // loading writes the stored values back through them.
    std::vector<FormatValueSlot> slots{{"MP3", &a, &c, &r, &b, &ch}};
    EXPECT_EQ(SaveSettings(Store(), s, slots, kSaveFolder | kSaveOptions | kSaveOutputFormat), 1);

    Reopen();
    Settings t;
    // The starting values all differ from the saved ones, so each check below proves that a value
    // was loaded.
    int32_t a2 = 1, c2 = 0, r2 = 0, b2 = 0, ch2 = 0;
    std::vector<FormatValueSlot> slots2{{"MP3", &a2, &c2, &r2, &b2, &ch2}};
    EXPECT_EQ(LoadSettings(Store(), t, slots2), 1);
    EXPECT_EQ(t.Folder, s.Folder);
    EXPECT_EQ(t.DestOutputFolderOpt, 399);
    EXPECT_EQ(t.DestSpecifiedFolder, s.DestSpecifiedFolder);
    EXPECT_EQ(t.CreateDirs, 1);
    EXPECT_EQ(t.BrowseOutputFolder, 0);
    EXPECT_EQ(t.OutputFiles2MyDocuments, 0);
    EXPECT_EQ(t.TargetExistsOpt, 33);
    EXPECT_EQ(t.MonoType, 2);
    EXPECT_EQ(t.DoNotLoadHiddenFiles, 1);
    EXPECT_EQ(t.FilterExts, "wav,mp3;Ogg");
    EXPECT_EQ(t.ExtensionFilter, (std::vector<std::string>{"wav", "mp3", "ogg"}));
    EXPECT_EQ(t.Volume, 250);
    EXPECT_EQ(t.LoudnessMode, kLoudnessReplayGain);
    EXPECT_EQ(t.LoudnessTarget, -235);
    EXPECT_EQ(t.TruePeakCeiling, -20);
    EXPECT_EQ(t.LoudnessAlbum, 1);
    EXPECT_EQ(t.ID3TagType, 1);
    EXPECT_EQ(t.WMAAutoEncParam, 0);
    EXPECT_EQ(t.WMABitRate, 64000);
    EXPECT_EQ(t.WMASampleRate, 22050);
    EXPECT_EQ(t.WMAChannels, 1);
    EXPECT_EQ(t.AMRMode, 7);
    EXPECT_EQ(t.AMRWBMode, 2);
    EXPECT_EQ(t.AMRDTX, 1);
    EXPECT_EQ(t.AMRType, 1);
    EXPECT_EQ(t.AWBMode, 8);
    EXPECT_EQ(t.AWBDTX, 1);
    EXPECT_EQ(t.OutputFormat, 3200);
    EXPECT_EQ(t.OptStartPageIndex, 3);
    EXPECT_EQ(t.ID3.TitleAsFileName, 0);
    EXPECT_EQ(t.ID3.Title, "Tïtle ü");
    EXPECT_EQ(t.ID3.Artist, "@Artist");
    EXPECT_EQ(t.ID3.Album, "Album,1");
    EXPECT_EQ(t.ID3.Year, "1999");
    EXPECT_EQ(t.ID3.Genre, "Rock");
    EXPECT_EQ(t.ID3.Comment, "multi\nline");
    EXPECT_EQ(t.ID3.Composer, "Comp");
    EXPECT_EQ(t.ID3.Copyright, "(c) x");
    EXPECT_EQ(t.ID3.TrackNumType, 2);
    EXPECT_EQ(t.ID3.CustomTrackNum, 7);
    EXPECT_EQ(a2, 0);
    EXPECT_EQ(c2, 0x15001);
    EXPECT_EQ(r2, 32000);
    EXPECT_EQ(b2, 96000);
    EXPECT_EQ(ch2, 1);
}

TEST_P(SettingsStores, MasksWriteOnlyTheirGroups)
{
    Settings s;
    s.OutputFormat = 2000;
    s.Folder = "/f/";
    // A zero mask writes nothing, returns 0 and creates no options key.
    EXPECT_EQ(SaveSettings(Store(), s, {}, 0), 0);
    EXPECT_FALSE(Store().OpenKey(kOptionsKey));

    // The output format group also writes OptStartPageIndex, but not Folder, not Volume and
    // nothing under the ID3 key.
    EXPECT_EQ(SaveSettings(Store(), s, {}, kSaveOutputFormat), 1);
    Reopen();
    int32_t v = 0;
    std::string text;
    EXPECT_TRUE(Store().ReadInt(kOptionsKey, "OutputFormat", v));
    EXPECT_EQ(v, 2000);
    EXPECT_TRUE(Store().ReadInt(kOptionsKey, "OptStartPageIndex", v));
    EXPECT_FALSE(Store().ReadString(kOptionsKey, "Folder", text));
    EXPECT_FALSE(Store().ReadInt(kOptionsKey, "Volume", v));
    EXPECT_FALSE(Store().OpenKey(kId3Key));

    EXPECT_EQ(SaveSettings(Store(), s, {}, kSaveFolder), 1);
    Reopen();
    EXPECT_TRUE(Store().ReadString(kOptionsKey, "Folder", text));
    EXPECT_EQ(text, "/f/");
    EXPECT_FALSE(Store().ReadInt(kOptionsKey, "Volume", v));

    // The options group is the one that writes Volume and creates the ID3 key.
    EXPECT_EQ(SaveSettings(Store(), s, {}, kSaveOptions), 1);
    Reopen();
    EXPECT_TRUE(Store().ReadInt(kOptionsKey, "Volume", v));
    EXPECT_TRUE(Store().OpenKey(kId3Key));
}

TEST_P(SettingsStores, LoadRulesOfSingleValues)
{
    ASSERT_TRUE(Store().CreateKey(kOptionsKey));
    struct Case {
        int32_t stored;
        int32_t loaded;
    };
    // Only 1 and 2 are kept for WMAChannels; any other stored value, such as 0, 6 or -1, loads as
    // 2.
    for (Case c : {Case{0, 2}, Case{6, 2}, Case{1, 1}, Case{2, 2}, Case{-1, 2}}) {
        Store().WriteInt(kOptionsKey, "WMAChannels", c.stored);
        Settings s;
        LoadSettings(Store(), s, {});
        EXPECT_EQ(s.WMAChannels, c.loaded) << "stored " << c.stored;
    }

    // Loudness values outside their ranges load as the nearest allowed one;
    // an unknown mode as Volume.
    struct Loud {
        int32_t mode, target, ceiling;
        int32_t modeLoaded, targetLoaded, ceilingLoaded;
    };
    // From these cases: mode 3 or -1 loads as 0, the target is held to [-350, -50] and the ceiling
    // to [-200, 0], so a target of -400 loads as -350 and a ceiling of 5 as 0.
    for (Loud c : {Loud{1, -160, -10, 1, -160, -10}, Loud{3, -400, 5, 0, -350, 0}, Loud{-1, 0, -300, 0, -50, -200},
                   Loud{2, -350, -200, 2, -350, -200}}) {
        Store().WriteInt(kOptionsKey, "LoudnessMode", c.mode);
        Store().WriteInt(kOptionsKey, "LoudnessTarget", c.target);
        Store().WriteInt(kOptionsKey, "TruePeakCeiling", c.ceiling);
        Settings s;
        LoadSettings(Store(), s, {});
        EXPECT_EQ(s.LoudnessMode, c.modeLoaded) << c.mode;
        EXPECT_EQ(s.LoudnessTarget, c.targetLoaded) << c.target;
        EXPECT_EQ(s.TruePeakCeiling, c.ceilingLoaded) << c.ceiling;
    }

    // Paths of any length load: 87 CJK characters are 261 bytes.
    std::string cjk = "/";
    for (int i = 0; i < 87; ++i)
        cjk += "\xe9\x9f\xb3";
    Store().WriteString(kOptionsKey, "Folder", "/" + std::string(4000, 'a') + "/");
    Store().WriteString(kOptionsKey, "DestSpecifiedFolder", cjk);
    Settings s;
    LoadSettings(Store(), s, {});
    EXPECT_EQ(s.Folder, "/" + std::string(4000, 'a') + "/");
    EXPECT_EQ(s.DestSpecifiedFolder, cjk);

    // Empty FilterExts keeps the value in memory.
    Store().WriteString(kOptionsKey, "FilterExts", "");
    Settings f;
    f.FilterExts = "mp3";
    LoadSettings(Store(), f, {});
    EXPECT_EQ(f.FilterExts, "mp3");

    // Stored tag strings: empty or missing load as "", replacing what was there.
    ASSERT_TRUE(Store().CreateKey(kId3Key));
    Store().WriteString(kId3Key, "Title", "");
    Store().WriteInt(kId3Key, "TrackNumType", 1);
    Settings t;
    t.ID3.Title = "old";
    t.ID3.Artist = "old";
    LoadSettings(Store(), t, {});
    EXPECT_EQ(t.ID3.Title, "");
    EXPECT_EQ(t.ID3.Artist, "");
    EXPECT_EQ(t.ID3.TrackNumType, 1);
}

// Runs every SettingsStores test once per store kind, with each test named by the kind's name
// field.
INSTANTIATE_TEST_SUITE_P(Both, SettingsStores, ::testing::Values(StoreKind{"Memory", false}, StoreKind{"Ini", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExtensionFilter, BuiltFromFilterExts)
{
    Settings s;
    // Spaces around entries and empty entries are dropped and case is lowered, but duplicates stay
    // as given, as the next case shows.
    s.FilterExts = " MP3; wav,,Ogg ";
    s.EnableExtFilter = 1;
    RebuildExtensionFilter(s);
    EXPECT_EQ(s.ExtensionFilter, (std::vector<std::string>{"mp3", "wav", "ogg"}));
    s.FilterExts = "mp3,MP3";
    RebuildExtensionFilter(s);
    EXPECT_EQ(s.ExtensionFilter, (std::vector<std::string>{"mp3", "mp3"}));
    s.EnableExtFilter = 0;
    // With the filter off, the list is emptied whatever FilterExts holds.
    RebuildExtensionFilter(s);
    EXPECT_TRUE(s.ExtensionFilter.empty());
}

// Records the order of the writes.
class RecordingStore : public CMemorySettingsStore {
public:
    // Each write records its value name before passing the write on, so the test sees the exact
    // order in which SaveSettings writes.
    bool WriteInt(const std::string& key, const std::string& name, int32_t value) override
    {
        names.push_back(name);
        return CMemorySettingsStore::WriteInt(key, name, value);
    }
    bool WriteString(const std::string& key, const std::string& name, const std::string& value) override
    {
        names.push_back(name);
        return CMemorySettingsStore::WriteString(key, name, value);
    }
    std::vector<std::string> names;
};

TEST(SaveSettings, GroupOrderAndReadOnlyStore)
{
    RecordingStore store;
    Settings s;
    // Five distinct values, so each slot field can be told apart.
    int32_t v[5] = {1, 2, 3, 4, 5};
    std::vector<FormatValueSlot> slots{{"WAV", &v[0], &v[1], &v[2], &v[3], &v[4]}};
    SaveSettings(store, s, slots, kSaveFolder | kSaveOptions | kSaveOutputFormat);
    // The list fixes the exact write order; the WAV slot's five values are written under names
    // starting with the slot name, between the WMA and AMR values.
    std::vector<std::string> expected{"OutputFormat", "OptStartPageIndex", "WindowWidth", "WindowHeight",
                                      "WindowMaximized", "AddFilesFolder", "Folder", "DestOutputFolderOpt",
                                      "DestSpecifiedFolder", "CreateDirs", "BrowseOutputFolder",
                                      "OutputFiles2MyDocuments", "TargetExistsOpt", "MonoType",
                                      "DoNotLoadHiddenFiles", "EnableExtFilter", "FilterExts", "Volume",
                                      "LoudnessMode", "LoudnessTarget", "TruePeakCeiling", "LoudnessAlbum",
                                      "ID3TagType", "WMAAutoEncParam", "WMABitRate", "WMASampleRate",
                                      "WMAChannels", "WAVAutoEncParam", "WAVCodecID", "WAVSampleRate",
                                      "WAVBitRate", "WAVChannels", "AMRMode", "AMRWBMode", "AMRDTX", "AMRType",
                                      "AWBMode", "AWBDTX", "Title", "Artist", "Album", "Year", "Genre", "Comment",
                                      "Composer", "Copyright", "TitleAsFileName", "TrackNumType", "CustomTrackNum",
                                      "CarryCover"};
    EXPECT_EQ(store.names, expected);

    CMemorySettingsStore readOnly;
    readOnly.SetReadOnly(true);
    // A read-only store takes no writes, yet SaveSettings still returns 1; FirstRunCheck cannot
    // record its flag there, so it reports a first run every time.
    EXPECT_EQ(SaveSettings(readOnly, s, {}, kSaveOptions), 1);
    EXPECT_TRUE(readOnly.Keys().empty());
    EXPECT_TRUE(FirstRunCheck(readOnly));
    EXPECT_TRUE(FirstRunCheck(readOnly));
}

std::string ReadText(const std::string& path)
{
    const auto bytes = testsupport::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// One broken line among good ones: every good value is read, the broken line
// is left out of the file, the file as it was is kept under the next free
// number (an older copy stays), and the notice names that copy once.
TEST(IniStore, BrokenLineKeepsTheOtherValuesAndANumberedCopy)
{
    // Each entry breaks the INI syntax in a different way: no equals sign, an unclosed section or
    // quote, a trailing backslash, an empty name, a NUL inside the name, or an unclosed section
    // after leading spaces.
    const std::string brokenLines[] = {
        "garbage without an equals sign", "[Options", "Comment=\"never closed", "FilterExts=runs on\\",
        "=5", std::string("Bin\0ary=1", 9), "   [ID3"};
    for (const std::string& broken : brokenLines) {
        SCOPED_TRACE(broken);
        TempDir dir;
        const std::string file = dir.File("transonia.ini");
        // Mixed CRLF and LF line ends, a comment and a blank line are all kept when the broken
        // line is dropped, as the check of the rewritten file shows.
        const std::string original = "[Options]\r\nVolume=50\r\n" + broken +
                                     "\nMonoType=2\n; a comment\n\nID3\\Artist=\"Someone, Else\"\n";
        testsupport::WriteText(file, original);
        // A .corrupt.1 copy already exists, so the backup must take number 2 and leave the older
        // copy alone.
        testsupport::WriteText(file + ".corrupt.1", "an older copy");
        std::string backup;
        {
            CIniSettingsStore store(file);
            Settings s;
            LoadSettings(store, s, {});
            EXPECT_EQ(s.Volume, 50);
            EXPECT_EQ(s.MonoType, 2);
            EXPECT_EQ(s.ID3.Artist, "Someone, Else");
            // WasCorrupt stays false, since one skipped line does not make the whole file
            // unreadable; SkippedLines counts that one broken line.
            EXPECT_FALSE(store.WasCorrupt());
            EXPECT_EQ(store.SkippedLines(), 1);
            backup = store.BackupPath();
            EXPECT_EQ(backup, file + ".corrupt.2");
            EXPECT_NE(store.LoadNotice().find("\"" + backup + "\""), std::string::npos) << store.LoadNotice();
        }
        EXPECT_EQ(ReadText(file + ".corrupt.1"), "an older copy");
        EXPECT_EQ(ReadText(backup), original);
        EXPECT_EQ(ReadText(file), "[Options]\r\nVolume=50\r\nMonoType=2\n; a comment\n\nID3\\Artist=\"Someone, Else\"\n");

        // Told once: the repaired file has nothing more to say.
        CIniSettingsStore again(file);
        Settings t;
        LoadSettings(again, t, {});
        EXPECT_EQ(again.LoadNotice(), "");
        EXPECT_EQ(t.Volume, 50);
        EXPECT_EQ(t.ID3.Artist, "Someone, Else");
    }
}

// What the store writes itself is never taken for a broken line, whatever
// the texts hold.
TEST(IniStore, OwnFileHasNoBrokenLines)
{
    TempDir dir;
    const std::string file = dir.File("transonia.ini");
    Settings s;
    // Quotes, commas, a semicolon, an equals sign, brackets, a backslash, a new line, a tab and
    // trailing spaces are all text the store must write so that it reads back exactly.
    s.ID3.Title = "a \"quoted\" title, with commas; = [x] and a \\ and a\nnew line";
    s.ID3.Artist = "@at \t tab  ";
    s.ID3.Comment = "ends with a backslash \\";
    s.ID3.Album = "\"";
    s.FilterExts = "wav,mp3;ogg";
    s.DestSpecifiedFolder = "/home/u/Müsik/\xe9\x9f\xb3\xe6\xa5\xbd";
    {
        CIniSettingsStore store(file);
        SaveSettings(store, s, {}, kSaveOptions);
    }
    int skipped = -1;
    // ReadableIniLines puts the number of lines it cannot read into skipped; 0 shows that the
    // written file parses with no skipped line.
    ReadableIniLines(ReadText(file), skipped);
    EXPECT_EQ(skipped, 0);
    CIniSettingsStore store(file);
    Settings t;
    LoadSettings(store, t, {});
    EXPECT_EQ(store.LoadNotice(), "");
    EXPECT_EQ(t.ID3.Title, s.ID3.Title);
    EXPECT_EQ(t.ID3.Artist, s.ID3.Artist);
    EXPECT_EQ(t.ID3.Comment, s.ID3.Comment);
    EXPECT_EQ(t.ID3.Album, s.ID3.Album);
    EXPECT_EQ(t.FilterExts, s.FilterExts);
    EXPECT_EQ(t.DestSpecifiedFolder, s.DestSpecifiedFolder);
}

// A FIFO or a device in the file's place is never opened: reading a FIFO
// would wait forever. Defaults are used, nothing replaces it, and the user
// is told.
TEST(IniStore, FifoOrDeviceIsNeitherReadNorWritten)
{
    TempDir dir;
    const std::string fifo = dir.File("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = dir.File("device.ini");
    // A symlink to /dev/null makes the path resolve to a device, so the check has to follow the
    // link.
    std::filesystem::create_symlink("/dev/null", device);
    for (const std::string& path : {fifo, device}) {
        SCOPED_TRACE(path);
        {
            CIniSettingsStore store(path);
            Settings s;
            LoadSettings(store, s, {});
            EXPECT_EQ(s.Volume, 100);
            EXPECT_NE(store.LoadNotice().find("is not a regular file"), std::string::npos);
            s.Volume = 20;
            // Saving still returns 1, but Flush reports the failure, and no regular file takes the
            // path's place.
            EXPECT_EQ(SaveSettings(store, s, {}, kSaveOptions), 1);
            EXPECT_FALSE(store.Flush());
        }
        EXPECT_FALSE(std::filesystem::is_regular_file(path));
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// A file that cannot be read at all keeps every default, is told, and is
// moved to a numbered copy (not replaced) when something is saved. A folder
// that cannot be written keeps a broken file as it is and reads what it can.
TEST(IniStore, UnreadableFileAndUnwritableFolder)
{
    // Root ignores permission bits, so the unreadable file and the unwritable folder cannot be set
    // up.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads and writes past permissions";
    TempDir dir;
    const std::string file = dir.File("transonia.ini");
    testsupport::WriteText(file, "[Options]\nVolume=50\n");
    // With no permissions the file cannot be opened, so every default stays and WasCorrupt is set.
    std::filesystem::permissions(file, std::filesystem::perms::none);
    {
        CIniSettingsStore store(file);
        Settings s;
        LoadSettings(store, s, {});
        EXPECT_TRUE(store.WasCorrupt());
        EXPECT_EQ(s.Volume, 100);
        EXPECT_NE(store.LoadNotice().find("could not be read"), std::string::npos);
        s.Volume = 70;
        SaveSettings(store, s, {}, kSaveOptions);
    }
    // Saving moved the unreadable file to .corrupt.1 and wrote a new file, which the next store
    // reads back with Volume 70.
    EXPECT_TRUE(std::filesystem::exists(file + ".corrupt.1"));
    {
        CIniSettingsStore store(file);
        Settings t;
        LoadSettings(store, t, {});
        EXPECT_EQ(t.Volume, 70);
    }

    const std::string folder = dir.File("locked");
    std::filesystem::create_directories(folder);
    const std::string locked = folder + "/transonia.ini";
    const std::string text = "[Options]\nVolume=40\nbroken\n";
    testsupport::WriteText(locked, text);
    // Read and execute but no write on the folder: the store reads the file but can make neither a
    // backup nor a replacement, so BackupPath is empty and the broken line stays in the file.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    {
        CIniSettingsStore store(locked);
        Settings s;
        LoadSettings(store, s, {});
        EXPECT_EQ(s.Volume, 40);
        EXPECT_EQ(store.BackupPath(), "");
        EXPECT_NE(store.LoadNotice().find("1 line that cannot be read"), std::string::npos);
    }
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_EQ(ReadText(locked), text);
}

TEST(IniStore, WritesAtomicallyAndHonoursConfigDir)
{
    TempDir dir;
    const std::string folder = dir.File("conf");
    ::setenv("TRANSONIA_CONFIG_DIR", folder.c_str(), 1);
    const std::string path = CIniSettingsStore::DefaultPath();
    ::unsetenv("TRANSONIA_CONFIG_DIR");
    EXPECT_EQ(path, folder + "/transonia.ini");

    {
        CIniSettingsStore store(path);
        Settings s;
        s.Volume = 30;
        SaveSettings(store, s, {}, kSaveOptions);
    }
    // Only the finished file is left in the folder, no temporary beside it.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"transonia.ini"});

    // A folder that cannot be written: saving reports nothing and changes nothing.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    {
        CIniSettingsStore store(path);
        Settings s;
        s.Volume = 40;
        EXPECT_EQ(SaveSettings(store, s, {}, kSaveOptions), 1);
    }
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    CIniSettingsStore store(path);
    Settings t;
    LoadSettings(store, t, {});
    // Root could write into the read-only folder, so only other users can expect the value from
    // the first save to remain.
    if (::geteuid() != 0) {
        EXPECT_EQ(t.Volume, 30);
    }
}

}  // namespace
