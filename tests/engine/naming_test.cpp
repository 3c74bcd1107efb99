/*
 * Checks how the engine chooses a conversion target for one source. The Naming fixture resets its
 * own FileEntry, points engine.CurrentEntry at it and calls PrepareTarget, which either sets the
 * entry's destinationPath or returns false with a status text. Settings reached through
 * engine.GetSettings(), together with host.documents, steer the choice between the source's
 * folder, a custom folder, a mirrored tree and the Documents fallback. The existing-target policy
 * then decides between numbering, overwriting and skipping. The engine holds a pointer to m_entry,
 * so the fixture must outlive each call.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "tests/engine/EngineFixture.h"

namespace {

namespace fs = std::filesystem;

class Naming : public EngineTest {
protected:
    // PrepareTarget for a source path (the file need not hold audio).
    bool Prepare(const std::string& source, int32_t formatId, std::string& status)
    {
        // Each call starts from an empty entry, so a destinationPath left by an earlier call
        // cannot carry over.
        m_entry = FileEntry{};
        m_entry.sourcePath = source;
        engine.CurrentEntry = &m_entry;
        return engine.PrepareTarget(Format(formatId), status);
    }
    std::string Target() const { return m_entry.destinationPath; }
    void Touch(const std::string& path, const std::string& text = "x")
    {
        // Parent folders are made first so a path several levels deep can be written in one call.
        fs::create_directories(fs::path(path).parent_path());
        testsupport::WriteText(path, text);
    }

    FileEntry m_entry;
};

TEST_F(Naming, BesideSourceNamesAndNumbers)
{
    struct Case {
        const char* source;
        int32_t format;
        const char* target;
    };
    // The extension follows the format id (1000 mp3, 2000 wav, 3200 flac here) and replaces only
    // what follows the last dot: "readme" gains one, "my.song.ogg" keeps "my.song", ".hidden"
    // loses its whole name to the new extension, and upper-case "FLAC" becomes lower case.
    const Case cases[] = {
        {"a/readme", 2000, "a/readme.wav"},
        {"a/my.song.ogg", 1000, "a/my.song.mp3"},
        {"a/.hidden", 1000, "a/.mp3"},
        {"a/Track.FLAC", 3200, "a/Track.flac"},
    };
    fs::create_directories(Path("a"));
    for (const Case& c : cases) {
        std::string status;
        ASSERT_TRUE(Prepare(Path(c.source), c.format, status)) << c.source << ": " << status;
        EXPECT_EQ(Target(), Path(c.target));
        // The probe leaves nothing behind.
        EXPECT_FALSE(fs::exists(Target()));
    }

    // MP3 to MP3 beside the source: the source itself makes the name move on.
    const std::string song = Path("a/song.mp3");
    // The existing source takes the plain name, so the target gets _1; once song_1.mp3 exists too,
    // the next free number is 2.
    Touch(song);
    std::string status;
    ASSERT_TRUE(Prepare(song, 1000, status));
    EXPECT_EQ(Target(), Path("a/song_1.mp3"));
    Touch(Path("a/song_1.mp3"));
    ASSERT_TRUE(Prepare(song, 1000, status));
    EXPECT_EQ(Target(), Path("a/song_2.mp3"));

    // Overwriting is refused when the target would be the source itself, and skipping reports the
    // existing target; in both cases the source keeps its single byte.
    engine.GetSettings().TargetExistsOpt = kTargetOverwrite;
    m_entry.destinationPath = "unchanged";
    EXPECT_FALSE(Prepare(song, 1000, status));
    EXPECT_EQ(status, kStatusSameAsSource);
    engine.GetSettings().TargetExistsOpt = kTargetSkip;
    EXPECT_FALSE(Prepare(song, 1000, status));
    EXPECT_EQ(status, "Target exists and skipped");
    EXPECT_EQ(testsupport::ReadBytes(song), std::vector<uint8_t>{'x'});
}

TEST_F(Naming, OverwriteLeavesTheOldTargetUntilTheNewOneIsComplete)
{
    const std::string out = Path("out");
    // The old target holds "old" so the test can tell whether preparing touched it.
    Touch(out + "/a.mp3", "old");
    Settings& s = engine.GetSettings();
    s.DestOutputFolderOpt = kDestCustomFolder;
    s.DestSpecifiedFolder = out;
    s.TargetExistsOpt = kTargetOverwrite;
    std::string status;
    ASSERT_TRUE(Prepare(Path("src/a.wav"), 1000, status)) << status;
    EXPECT_EQ(Target(), out + "/a.mp3");
    std::string text;
    // Read back through the shell: after PrepareTarget the old content is still there, and no
    // partial file of the new target remains.
    testsupport::Run("cat " + testsupport::Quote(out + "/a.mp3"), &text);
    EXPECT_EQ(text, "old");
    ExpectNoPartialFiles(out);
}

TEST_F(Naming, CustomFolderAndMirroredTree)
{
    Settings& s = engine.GetSettings();
    s.DestOutputFolderOpt = kDestCustomFolder;
    // A trailing "/" on the folder does not put a second one into the target.
    s.DestSpecifiedFolder = Path("out") + "/";
    std::string status;
    ASSERT_TRUE(Prepare(Path("Music/Live/a.mp3"), 2000, status));
    EXPECT_EQ(Target(), Path("out/a.wav"));

    // The source's absolute folder without its leading "/" goes below the
    // custom folder; repeated "/" and ".." are normalised away.
    s.CreateDirs = 1;
    // The doubled slash and the x/.. detour must both disappear from the mirrored path.
    const std::string source = dir.Path().string() + "//Music/x/../Live/a.mp3";
    ASSERT_TRUE(Prepare(source, 2000, status));
    const std::string mirrored = Path("out") + dir.Path().string() + "/Music/Live/";
    EXPECT_EQ(Target(), mirrored + "a.wav");
    // With CreateDirs set, PrepareTarget creates the mirrored folders itself.
    EXPECT_TRUE(fs::is_directory(mirrored));
    EXPECT_EQ(Target().find("//"), std::string::npos);
}

TEST_F(Naming, FolderFailuresAndTheDocumentsFallback)
{
    Settings& s = engine.GetSettings();
    s.DestOutputFolderOpt = kDestCustomFolder;
    s.DestSpecifiedFolder = "";
    s.OutputFiles2MyDocuments = 0;
    std::string status;
    // With an empty custom folder and no fallback the call fails, quoting the empty name.
    EXPECT_FALSE(Prepare(Path("a.wav"), 1000, status));
    EXPECT_EQ(status, "Failed to create folder \"\"");

    // A folder below a plain file cannot be created.
    Touch(Path("file"));
    s.DestSpecifiedFolder = Path("file/sub");
    EXPECT_FALSE(Prepare(Path("a.wav"), 1000, status));
    EXPECT_EQ(status, "Failed to create folder \"" + Path("file/sub") + "\"");

    // A folder where no file can be created (refused even to root).
    s.DestSpecifiedFolder = "/proc";
    // The /proc folder exists but refuses new files, so this failure names the file, not the
    // folder.
    EXPECT_FALSE(Prepare(Path("a.wav"), 1000, status));
    EXPECT_EQ(status, "Failed to create file \"/proc/a.mp3\"");

    // With the fallback: the Documents folder, same name.
    s.OutputFiles2MyDocuments = 1;
    host.documents = Path("Documents");
    fs::create_directories(host.documents);
    // With the fallback on, the same failing request lands in Documents under the target's own
    // name.
    ASSERT_TRUE(Prepare(Path("a.wav"), 1000, status)) << status;
    EXPECT_EQ(Target(), Path("Documents/a.mp3"));

    // Policy 399 with the mirror on: the mirrored tree under Documents.
    s.CreateDirs = 1;
    ASSERT_TRUE(Prepare(Path("a.wav"), 1000, status)) << status;
    EXPECT_EQ(Target(), Path("Documents") + dir.Path().string() + "/a.mp3");

    // Beside an unwritable source folder: the fallback has no mirror.
    s.DestOutputFolderOpt = kDestBesideSource;
    // The source's folder /proc/self refuses new files, and the fallback puts the target straight
    // into Documents.
    ASSERT_TRUE(Prepare("/proc/self/status", 1000, status)) << status;
    EXPECT_EQ(Target(), Path("Documents/status.mp3"));

    // No Documents folder: the first attempt's status stays.
    host.documents = "";
    s.DestOutputFolderOpt = kDestCustomFolder;
    s.DestSpecifiedFolder = "/proc";
    s.CreateDirs = 0;
    // With no Documents path set the fallback cannot help, and the caller sees the status from the
    // /proc attempt.
    EXPECT_FALSE(Prepare(Path("a.wav"), 1000, status));
    EXPECT_EQ(status, "Failed to create file \"/proc/a.mp3\"");
}

TEST_F(Naming, TargetsThatAreTheSourceThroughLinks)
{
    const std::string source = Path("src/a.mp3");
    Touch(source, "source");
    const std::string out = Path("out");
    fs::create_directories(out);
    // A symbolic link in the output folder points at the source, so the would-be target resolves
    // to the source file.
    fs::create_symlink(source, out + "/a.mp3");
    Settings& s = engine.GetSettings();
    s.DestOutputFolderOpt = kDestCustomFolder;
    s.DestSpecifiedFolder = out;

    std::string status;
    s.TargetExistsOpt = kTargetOverwrite;
    // Overwriting through the link would replace the source and is refused; renaming moves on to
    // a_1.mp3 instead.
    EXPECT_FALSE(Prepare(source, 1000, status));
    EXPECT_EQ(status, kStatusSameAsSource);
    s.TargetExistsOpt = kTargetRename;
    ASSERT_TRUE(Prepare(source, 1000, status));
    EXPECT_EQ(Target(), out + "/a_1.mp3");

    // A hard link of the source is the source too.
    const std::string out2 = Path("out2");
    fs::create_directories(out2);
    // A hard link shares the source's file, so the same refusal applies although the paths differ.
    fs::create_hard_link(source, out2 + "/a.mp3");
    s.DestSpecifiedFolder = out2;
    s.TargetExistsOpt = kTargetOverwrite;
    EXPECT_FALSE(Prepare(source, 1000, status));
    EXPECT_EQ(status, kStatusSameAsSource);
    std::string text;
    testsupport::Run("cat " + testsupport::Quote(source), &text);
    // Neither refusal changed the source's content.
    EXPECT_EQ(text, "source");
}

}  // namespace
