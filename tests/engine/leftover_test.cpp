// The leftovers of killed runs: which names are ours, and which files a later
// run removes (old, unlocked, regular files of our pattern only).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "engine/LeftoverFiles.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(LeftoverFiles, NamesOfTemporaryTargets)
{
    for (const char* ours : {".song.part-aZ09xY.mp3", ".song.part-aZ09xY", ".my.song.part-ABCDEF.flac",
                             ".a.part-b.part-123456.wav", ".transonia-part-q1w2e3.m4a", ".transonia-part-q1w2e3"})
        EXPECT_TRUE(IsTemporaryTargetName(ours)) << ours;
    for (const char* theirs : {"song.part-aZ09xY.mp3", ".song.part-aZ09x.mp3", ".song.part-aZ09xY.tar.gz",
                               ".song.part-aZ-9xY.mp3", "..part-aZ09xY.mp3", ".part-aZ09xY.mp3", ".song.mp3",
                               ".transonia-part-q1w2e.m4a", "transonia-part-q1w2e3.m4a", ""})
        EXPECT_FALSE(IsTemporaryTargetName(theirs)) << theirs;
}

// Only a regular file of our pattern, older than the run and locked by
// nobody, is removed.
TEST(LeftoverFiles, RemovesOnlyOldUnlockedFilesOfOurPattern)
{
    testsupport::TempDir dir;
    const std::string folder = dir.File("out");
    std::filesystem::create_directories(folder);
    const timespec past{1000000000, 0};      // 2001
    const timespec runStart{1700000000, 0};  // 2023
    auto make = [&](const std::string& name, const timespec& when) {
        const std::string path = folder + "/" + name;
        testsupport::WriteText(path, "partial");
        const timespec times[2] = {when, when};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    };
    make(".a.part-AAAAAA.mp3", past);                  // a killed run's: removed
    make(".transonia-part-BBBBBB.mp3", past);          // likewise
    const std::string locked = make(".b.part-CCCCCC.mp3", past);
    make(".c.part-DDDDDD.mp3", {2000000000, 0});       // newer than the run
    make("d.mp3", past);                                // a target
    make(".d.part-EEEEEE.mp3.keep", past);              // not our pattern
    std::filesystem::create_directory(folder + "/.e.part-FFFFFF.mp3");
    std::filesystem::create_symlink(folder + "/d.mp3", folder + "/.f.part-GGGGGG.mp3");

    // Another open file description holds the lock, as a running job would.
    const int fd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(LockTemporaryTarget(fd));
    EXPECT_EQ(RemoveLeftoverTemporaries(folder, runStart), 2);
    EXPECT_EQ(testsupport::FilesIn(folder),
              (std::set<std::string>{".b.part-CCCCCC.mp3", ".c.part-DDDDDD.mp3", "d.mp3", ".d.part-EEEEEE.mp3.keep",
                                     ".f.part-GGGGGG.mp3"}));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/.e.part-FFFFFF.mp3"));
    // Its lock gone (the run was killed), the next run removes it too.
    ::close(fd);
    EXPECT_EQ(RemoveLeftoverTemporaries(folder, runStart), 1);
    EXPECT_EQ(testsupport::ReadBytes(folder + "/d.mp3").size(), 7u);
    EXPECT_EQ(RemoveLeftoverTemporaries(dir.File("missing"), runStart), 0);
}

}  // namespace
