/*
 * Tests how CEngine adds sources: each accepted file becomes one host row carrying its probed
 * facts, and repeats of a path, even spelled differently, collapse to one row. Failures are
 * gathered into one exclamation message with hints. Alongside these are the column text helpers,
 * Cancel during adding, and CollectFolder's walk with extension and hidden-file filters and links.
 */
#include <algorithm>

#include "tests/engine/EngineFixture.h"

namespace {

namespace fs = std::filesystem;

class Adding : public EngineTest {
protected:
    // Runs CollectFolder into a fresh vector, so each call sees only the current settings.
    std::vector<std::string> Collect(const std::string& folder)
    {
        std::vector<std::string> found;
        engine.CollectFolder(found, folder);
        return found;
    }
    void Touch(const std::string& path)
    {
        // Creates parent folders and a one-byte file. These are not audio, so they only serve the
        // folder search.
        fs::create_directories(fs::path(path).parent_path());
        testsupport::WriteText(path, "x");
    }
};

TEST_F(Adding, RowsWithColumnTextsAndNoDuplicates)
{
    const std::string a = MakeWav("a.wav", 2.5, 8000, 1);
    // The same path twice and once through "/./" must still give one row.
    Add({a, a, dir.Path().string() + "/./a.wav"});
    ASSERT_EQ(host.rows.size(), 1u);
    EXPECT_TRUE(host.messages.empty());
    const FileEntry& e = *host.rows[0].entry;
    EXPECT_EQ(e.sourcePath, a);
    EXPECT_EQ(e.sampleRate, 8000);
    EXPECT_EQ(e.channels, 1);
    // 2.5 s becomes 2, so duration keeps whole seconds only.
    EXPECT_EQ(e.duration, 2u);
    EXPECT_EQ(e.sourceType, 2000);
    EXPECT_EQ(DurationText(e.duration), "00:02");
    // 8000 Hz × 16 bits × 1 channel = 128000 bit/s, shown as 128 kbps.
    EXPECT_EQ(BitRateText(e.bitRate), "128 kbps");
    EXPECT_EQ(FrequencyText(e.sampleRate), "8000 Hz");
    EXPECT_EQ(ChannelsText(e.channels), "Mono");
    // The count in the first add text includes the duplicates, so it runs over three paths
    // although only one row results.
    EXPECT_EQ(host.addTexts.front(), "[1/3] Adding file a.wav...");
    EXPECT_EQ(engine.EntryCount(), 1u);

    // Removed entries can be added again.
    engine.RemoveEntry(host.rows[0].entry);
    // The host does not drop its own row when the engine removes an entry, so the test clears it.
    host.rows.clear();
    Add({a});
    EXPECT_EQ(host.rows.size(), 1u);
}

TEST(ColumnTexts, AsTheListShowsThem)
{
    EXPECT_EQ(DurationText(0), "");
    EXPECT_EQ(DurationText(59 * 60), "59:00");
    // 3723 s is 1 h 2 min 3 s, so hours appear only when non-zero.
    EXPECT_EQ(DurationText(3723), "1:02:03");
    EXPECT_EQ(BitRateText(0), "");
    EXPECT_EQ(FrequencyText(0), "");
    // Counts 0 and 1 both read Mono, and 9 has no layout name, so it shows as a plain number.
    const char* channels[] = {"Mono", "Mono", "Stereo", "2.1", "4.0", "5.0", "5.1", "6.1", "7.1", "9"};
    for (int i = 0; i <= 9; ++i)
        EXPECT_EQ(ChannelsText(i), channels[i]);
}

TEST_F(Adding, FailureReportListsThirtyPaths)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 35; ++i) {
        paths.push_back(Path("bad" + std::to_string(i) + ".wav"));
        testsupport::WriteText(paths.back(), "no audio here");
    }
    Add(paths);
    EXPECT_TRUE(host.rows.empty());
    ASSERT_EQ(host.messages.size(), 1u);
    const std::string& text = host.messages[0].text;
    EXPECT_EQ(host.messages[0].icon, MessageIcon::Exclamation);
    // rfind at position 0 tests for a prefix: the header, a blank line, then the first failed
    // path.
    EXPECT_EQ(text.rfind("Failed to load the following files.\n\n" + paths[0] + "\n", 0), 0u);
    // After thirty paths (indices 0 to 29) the list stops with a single "<more files>..." line.
    EXPECT_NE(text.find(paths[29] + "\n<more files>...\n"), std::string::npos);
    EXPECT_EQ(text.find(paths[30]), std::string::npos);
    EXPECT_EQ(text.find("<more files>"), text.rfind("<more files>"));
}

TEST_F(Adding, HintsOfTheReport)
{
    // A name that is not valid UTF-8 is refused without being opened.
    Add({Path("bad\xff.wav")});
    // The file does not exist, which proves the name is refused before any open is attempted.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find("\nThere are non-English characters in filename of some files."),
              std::string::npos);

    testsupport::WriteText(Path("track01.cda"), "CDA");
    Add({Path("track01.cda")});
    ASSERT_EQ(host.messages.size(), 2u);
    const std::string& text = host.messages[1].text;
    // The CD track hint ends the message, after a newline.
    EXPECT_EQ(text.substr(text.size() - std::string(kCdaHint).size() - 1), "\n" + std::string(kCdaHint));
}

TEST_F(Adding, CancelStopsAfterTheCurrentFile)
{
    MakeWav("a.wav");
    MakeWav("b.wav");
    host.cancel = true;
    // Cancel is already set, yet the first file is still added. The engine checks only after each
    // file, then closes its one window and re-enables the main window.
    Add({Path("a.wav"), Path("b.wav")});
    EXPECT_EQ(host.rows.size(), 1u);
    EXPECT_EQ(host.closedWindows, 1);
    EXPECT_EQ(host.enabledBalance, 0);
}

TEST_F(Adding, FolderSearchWithFiltersAndLinks)
{
    const std::string root = Path("music");
    Touch(root + "/a.mp3");
    Touch(root + "/b.WAV");
    Touch(root + "/c");
    Touch(root + "/.x.mp3");
    Touch(root + "/sub/d.mp3");
    Touch(Path("elsewhere/e.mp3"));
    // f.lnk points at a file outside the searched folder.
    fs::create_symlink(Path("elsewhere/e.mp3"), root + "/f.lnk");
    // A directory link back up makes a loop that must end.
    fs::create_directory_symlink(root, root + "/sub/loop");

    // With no filters, hidden and extensionless files are listed, the result comes back sorted,
    // and the link keeps its own name. The loop through sub/loop must not repeat entries or hang.
    std::vector<std::string> all = Collect(root);
    std::vector<std::string> expected{root + "/.x.mp3", root + "/a.mp3", root + "/b.WAV", root + "/c",
                                      root + "/f.lnk", root + "/sub/d.mp3"};
    EXPECT_EQ(all, expected);

    Settings& s = engine.GetSettings();
    s.EnableExtFilter = 1;
    s.FilterExts = "MP3";
    // The extension filter is rebuilt from FilterExts, so each change to it needs this call. The
    // hidden-file setting below is set after the rebuild and still applies.
    engine.RebuildExtensionFilter();
    s.DoNotLoadHiddenFiles = 1;
    // "MP3" matches a.mp3 regardless of case, and the hidden .x.mp3 is dropped. The link to an
    // .mp3 now appears as its target's path, in the place f.lnk held.
    expected = {root + "/a.mp3", Path("elsewhere/e.mp3"), root + "/sub/d.mp3"};
    EXPECT_EQ(Collect(root), expected);

    s.FilterExts = "wav";
    engine.RebuildExtensionFilter();
    // Lower-case "wav" matches b.WAV, so the comparison ignores case both ways.
    expected = {root + "/b.WAV"};
    EXPECT_EQ(Collect(root), expected);
}

}  // namespace
