// Faults around a run of transonia-cli, each on real files in a temporary
// folder: unwritable targets, a full disk, damaged sources, targets that are
// the source under another name, and Ctrl-C or kill. Whatever happens, every source
// keeps its bytes, no incomplete target or temporary file stays behind, and
// the media library prints nothing.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/CliFixture.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FfmpegDecode;
using testsupport::FilesIn;
using testsupport::Quote;

constexpr const char* kFailure = "Conversion Failure";
constexpr const char* kSameAsSource =
    "Target file name is same as original file that can't be overwritten. Please output files to a custom folder.";

class Faults : public Cli {
protected:
    void Remember(const std::string& path) { sources[path] = testsupport::ReadBytes(path); }

    void ExpectSourcesUntouched()
    {
        for (const auto& [path, bytes] : sources)
            EXPECT_EQ(testsupport::ReadBytes(path), bytes) << path << " was modified";
    }

    // The media library's own lines look like "[mp3 @ 0x55...] ...".
    static void ExpectNoLibraryChatter(const Result& r) { EXPECT_EQ(r.err.find(" @ 0x"), std::string::npos) << r.err; }

    static void ExpectSameSamples(const std::string& target, const std::string& source)
    {
        const auto t = FfmpegDecode(target);
        const auto s = FfmpegDecode(source);
        EXPECT_EQ(t.rate, s.rate) << target;
        EXPECT_EQ(t.channels, s.channels) << target;
        EXPECT_FALSE(t.samples.empty()) << target;
        EXPECT_TRUE(t.samples == s.samples) << target;
    }

    // Starts transonia-cli with args (and its redirections) so that it stops
    // itself at point ("name" or "name:N"); returns its pid once it has, or
    // -1 (killed) when it ended without reaching the point.
    pid_t StartStoppedAt(const std::string& point, const std::string& argsAndRedirections)
    {
        const std::string command =
            "export TRANSONIA_TEST_STOP=" + point + "; " + CliCommand(argsAndRedirections);
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, WUNTRACED) != pid)
            return -1;
        if (!WIFSTOPPED(status)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        return pid;
    }

    std::map<std::string, std::vector<uint8_t>> sources;
};

// ---------------------------------------------------------------- unwritable target folder

enum class Blocked { ReadOnlyFolder, FolderUnderAFile };

struct UnwritableCase {
    const char* name;
    Blocked blocked;
    bool keepTree;
    bool documentsFallback;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class UnwritableTarget : public Faults, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableTarget, FailsWithItsStatusOrLandsInDocuments)
{
    const UnwritableCase& c = GetParam();
    std::string asUser;
    if (!testsupport::PermissionBitsPrefix(asUser) && c.blocked == Blocked::ReadOnlyFolder)
        GTEST_SKIP() << "running as root and setpriv cannot drop CAP_DAC_OVERRIDE here, so no folder is read-only";

    const std::string a = Wav("src/a.wav", 0.2, 44100, 2);
    Remember(a);
    std::string out;
    if (c.blocked == Blocked::ReadOnlyFolder) {
        out = dir.File("ro");
        fs::create_directories(out);
        fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        ASSERT_NE(testsupport::Run(asUser + "touch " + Quote(out + "/probe") + " 2>/dev/null"), 0)
            << "the folder is writable after all";
    } else {
        testsupport::WriteText(dir.File("file"), "a file, not a folder");
        out = dir.File("file/out");
    }
    StoreOptions(std::string("OutputFiles2MyDocuments=") + (c.documentsFallback ? "1" : "0") + "\n");

    const Result r = RunCli("-f wav -o " + Quote(out) + (c.keepTree ? " --keep-tree " : " ") + Quote(a), asUser);
    ExpectNoLibraryChatter(r);

    // The mirrored part of the tree: the source's folder without its leading "/".
    const std::string mirrored = fs::path(a).parent_path().relative_path().string() + "/";
    const std::string documents = Home() + "/Documents";
    if (c.documentsFallback) {
        EXPECT_EQ(r.code, 0) << r.err;
        // The line shows where the target went.
        const std::string landed = documents + "/" + (c.keepTree ? mirrored : std::string()) + "a.wav";
        EXPECT_EQ(r.out, a + "\t" + landed + "\n");
        EXPECT_EQ(FilesIn(documents), std::set<std::string>{fs::relative(landed, documents).string()});
        ExpectSameSamples(landed, a);
    } else {
        std::string status;
        if (c.blocked == Blocked::FolderUnderAFile)
            status = "Failed to create folder \"" + out + "\"";
        else if (c.keepTree)
            status = "Failed to create folder \"" + out + "/" + mirrored + "\"";
        else
            status = "Failed to create file \"" + out + "/a.wav\"";
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, a + "\t" + status + "\n");
        EXPECT_TRUE(FilesIn(documents).empty());
    }
    // A merged file has no fallback: it is created where it was asked for or not at all.
    const Result merge = RunCli("-f wav --merge " + Quote(out + "/m.wav") + " " + Quote(a), asUser);
    EXPECT_EQ(merge.code, 1);
    EXPECT_EQ(merge.out, a + "\t\n");
    EXPECT_NE(merge.err.find("Failed to create file \"" + out + "/m.wav\"."), std::string::npos) << merge.err;
    EXPECT_EQ(FilesIn(documents).size(), c.documentsFallback ? 1u : 0u);
    if (c.blocked == Blocked::ReadOnlyFolder) {
        EXPECT_TRUE(FilesIn(out).empty());
    }
    EXPECT_EQ(FilesIn(dir.File("src")), std::set<std::string>{"a.wav"});
    ExpectSourcesUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableTarget,
    ::testing::Values(UnwritableCase{"ReadOnly", Blocked::ReadOnlyFolder, false, false},
                      UnwritableCase{"ReadOnlyToDocuments", Blocked::ReadOnlyFolder, false, true},
                      UnwritableCase{"ReadOnlyTree", Blocked::ReadOnlyFolder, true, false},
                      UnwritableCase{"ReadOnlyTreeToDocuments", Blocked::ReadOnlyFolder, true, true},
                      UnwritableCase{"UnderAFile", Blocked::FolderUnderAFile, false, false},
                      UnwritableCase{"UnderAFileToDocuments", Blocked::FolderUnderAFile, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// An old target without write permission is not replaced by overwrite: the
// target cannot be created there, and the Documents folder is tried.
TEST_F(Faults, WriteProtectedTargetIsNotOverwritten)
{
    const std::string a = Wav("src/a.wav", 0.1, 44100, 2);
    Remember(a);
    const std::string old = dir.File("out/a.wav");
    fs::create_directories(dir.File("out"));
    testsupport::WriteText(old, "old");
    fs::permissions(old, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Remember(old);
    StoreOptions("OutputFiles2MyDocuments=0\n");
    Result r = RunCli("-f wav -o out --exists overwrite " + Quote(a));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, a + "\tFailed to create file \"" + old + "\"\n");
    StoreOptions("OutputFiles2MyDocuments=1\n");
    r = RunCli("-f wav -o out --exists overwrite " + Quote(a));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, a + "\t" + Home() + "/Documents/a.wav\n");
    ExpectSameSamples(Home() + "/Documents/a.wav", a);
    EXPECT_EQ(FilesIn(dir.File("out")), std::set<std::string>{"a.wav"});
    ExpectSourcesUntouched();
}

// When the Documents folder cannot help either, the status says why the
// last attempt failed.
TEST_F(Faults, DocumentsFallbackThatCannotHelp)
{
    std::string asUser;
    if (!testsupport::PermissionBitsPrefix(asUser))
        GTEST_SKIP() << "running as root and setpriv cannot drop CAP_DAC_OVERRIDE here, so no folder is read-only";
    const std::string a = Wav("src/a.wav", 0.1, 44100, 2);
    Remember(a);
    testsupport::WriteText(dir.File("file"), "a file, not a folder");
    const std::string out = dir.File("file/out");
    StoreOptions("OutputFiles2MyDocuments=1\n");

    // A read-only Documents folder: the second attempt's status.
    const std::string documents = Home() + "/Documents";
    fs::create_directories(documents);
    fs::permissions(documents, fs::perms::owner_read | fs::perms::owner_exec);
    Result r = RunCli("-f wav -o " + Quote(out) + " " + Quote(a), asUser);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, a + "\tFailed to create file \"" + documents + "/a.wav\"\n");
    fs::permissions(documents, fs::perms::owner_all);
    EXPECT_TRUE(FilesIn(documents).empty());

    // No Documents folder at all (the home is a file): the first attempt's status.
    fs::remove_all(Home());
    testsupport::WriteText(Home(), "a file, not a folder");
    r = RunCli("-f wav -o " + Quote(out) + " " + Quote(a), asUser);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, a + "\tFailed to create folder \"" + out + "\"\n");
    EXPECT_EQ(FilesIn(dir.File("src")), std::set<std::string>{"a.wav"});
    ExpectSourcesUntouched();
}

// ---------------------------------------------------------------- full disk

TEST_F(Faults, FullDiskFailsTheBigEntryAndTheRunGoesOn)
{
    const std::string s1 = Wav("s1.wav", 0.2, 44100, 2);
    const std::string big = Wav("big.wav", 3.0, 44100, 2);
    const std::string s2 = Wav("s2.wav", 0.2, 44100, 2);
    for (const std::string& s : {s1, big, s2})
        Remember(s);
    const std::string sources3 = Quote(s1) + " " + Quote(big) + " " + Quote(s2);
    const std::string out = dir.File("out");
    fs::create_directories(out);
    Result batch, merge;
    {
        // Room for the small targets (35 kB each), not for the big one.
        testsupport::FileSizeLimit full(200 * 1024);
        batch = RunCli("-f wav -o out " + sources3);
        merge = RunCli("-f wav --merge out/m.wav " + sources3);
    }
    EXPECT_EQ(batch.code, 1);
    EXPECT_EQ(batch.out, s1 + "\ts1.wav\n" + big + "\t" + kFailure + "\n" + s2 + "\ts2.wav\n");
    ExpectSameSamples(out + "/s1.wav", s1);
    ExpectSameSamples(out + "/s2.wav", s2);
    ExpectNoLibraryChatter(batch);

    // The merged file cannot be completed once its writer failed: it is
    // removed, the entries written into it are failures, and the run stops.
    EXPECT_EQ(merge.code, 1);
    EXPECT_EQ(merge.out, s1 + "\t" + kFailure + "\n" + big + "\t" + kFailure + "\n" + s2 + "\t\n");
    EXPECT_NE(merge.err.find("Failed to create file \"" + out + "/m.wav\"."), std::string::npos) << merge.err;
    ExpectNoLibraryChatter(merge);

    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"s1.wav", "s2.wav"}));
    ExpectSourcesUntouched();
}

// A disk that is full one byte before a target is complete: whichever part
// of the file (samples, index, trailer) does not fit, the target is removed.
class OneByteShort : public Faults, public ::testing::WithParamInterface<const char*> {};

TEST_P(OneByteShort, LeavesNoTarget)
{
    const std::string format = GetParam();
    const std::string a = Wav("a.wav", 1.0, 44100, 2);
    Remember(a);
    // Each entry to its own target, and the same entry as a merged file.
    for (const std::string& how : {std::string("-o out"), "--merge out/m." + format}) {
        const std::string args = "-f " + format + " " + how + " " + Quote(a);
        Result r = RunCli(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::set<std::string> made = FilesIn(dir.File("out"));
        ASSERT_EQ(made.size(), 1u);
        const std::string target = dir.File("out/" + *made.begin());
        const uintmax_t size = fs::file_size(target);
        fs::remove(target);
        {
            testsupport::FileSizeLimit full(size - 1);
            r = RunCli(args);
        }
        EXPECT_EQ(r.code, 1) << how;
        EXPECT_EQ(r.out, a + "\t" + kFailure + "\n") << how;
        EXPECT_TRUE(FilesIn(dir.File("out")).empty()) << how;
        ExpectNoLibraryChatter(r);
    }
    ExpectSourcesUntouched();
}

INSTANTIATE_TEST_SUITE_P(Formats, OneByteShort,
                         ::testing::Values("wav", "mp3", "flac", "ogg", "m4a", "aiff", "au", "mka", "amr", "awb", "mp2"),
                         [](const auto& info) { return std::string(info.param); });

// ---------------------------------------------------------------- damaged sources

struct TruncatedCase {
    const char* extension;
    bool lossy;  // decoders may differ in the last bits, and a damaged last frame becomes silence
};

void PrintTo(const TruncatedCase& c, std::ostream* os) { *os << c.extension; }

class TruncatedSource : public Faults, public ::testing::WithParamInterface<TruncatedCase> {};

// Cut in the middle, a source either gives a shorter target that holds the
// source's start, or fails with nothing left behind.
TEST_P(TruncatedSource, GivesTheStartOrFailsCleanly)
{
    const TruncatedCase& c = GetParam();
    const std::string full = testsupport::EncodeSine(dir, std::string("full.") + c.extension, "", 2.0);
    const std::vector<uint8_t> bytes = testsupport::ReadBytes(full);
    const std::string half = dir.File(std::string("src/half.") + c.extension);
    fs::create_directories(dir.File("src"));
    testsupport::WriteBytes(half, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    Remember(half);

    const Result r = RunCli("-f wav -o out " + Quote(half));
    ExpectNoLibraryChatter(r);
    ExpectSourcesUntouched();
    if (r.code != 0) {
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.out.empty() || r.out == half + "\t" + kFailure + "\n" ||
                    r.out == half + "\tNo audio in the file\n")
            << r.out;
        EXPECT_TRUE(FilesIn(dir.File("out")).empty());
        return;
    }
    EXPECT_EQ(r.out, half + "\thalf.wav\n");
    EXPECT_EQ(FilesIn(dir.File("out")), std::set<std::string>{"half.wav"});
    const auto target = FfmpegDecode(dir.File("out/half.wav"));
    const auto reference = FfmpegDecode(full);
    ASSERT_EQ(target.rate, 44100);
    ASSERT_EQ(target.channels, 2);
    ASSERT_LE(target.Frames(), reference.Frames());
    // Half the bytes carry roughly half the audio.
    EXPECT_GT(target.Frames(), reference.Frames() / 3) << target.Frames();
    const size_t tail = c.lossy ? 4608 : 0;
    const size_t compared = (target.Frames() > tail ? target.Frames() - tail : 0) * 2;
    int worst = 0;
    for (size_t i = 0; i < compared; ++i)
        worst = std::max(worst, std::abs(target.samples[i] - reference.samples[i]));
    EXPECT_LE(worst, c.lossy ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, TruncatedSource,
                         ::testing::Values(TruncatedCase{"wav", false}, TruncatedCase{"au", false},
                                           TruncatedCase{"aiff", false}, TruncatedCase{"flac", true},
                                           TruncatedCase{"mp3", true}, TruncatedCase{"ogg", true}),
                         [](const auto& info) { return std::string(info.param.extension); });

// The media library's complaints about a damaged file stay unprinted.
TEST_F(Faults, DamagedMp3ConvertsWithoutLibraryChatter)
{
    const std::string full = testsupport::EncodeSine(dir, "full.mp3", "", 2.0);
    std::vector<uint8_t> bytes = testsupport::ReadBytes(full);
    bytes.resize(bytes.size() / 2);
    const std::string cut = dir.File("cut.mp3");
    testsupport::WriteBytes(cut, bytes);
    const Result r = RunCli("-f wav -o out " + Quote(cut));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, cut + "\tcut.wav\n");
    EXPECT_EQ(r.err, "");
}

// A 272-byte WAVE file whose LIST chunk declares 4 GB (and an INFO field of
// 1.4 GB) once made the media library allocate and zero 1.4 GB. It now fails
// like any damaged file, within the memory of an ordinary run.
TEST_F(Faults, DeclaredHugeChunkCostsNoMemory)
{
    std::vector<uint8_t> b;
    auto text = [&b](const char* t) { testsupport::PutText(b, t); };
    text("RIFF");
    testsupport::PutLE32(b, 264);
    text("WAVE");
    text("fmt ");
    testsupport::PutLE32(b, 16);
    testsupport::PutLE16(b, 1);
    testsupport::PutLE16(b, 1);
    testsupport::PutLE32(b, 8000);
    testsupport::PutLE32(b, 16000);
    testsupport::PutLE16(b, 2);
    testsupport::PutLE16(b, 16);
    text("LIST");
    testsupport::PutLE32(b, 0xF300001A);
    text("INFO");
    text("INAM");
    testsupport::PutLE32(b, 0x58000000);
    b.resize(272, 'x');
    const std::string path = dir.File("list.wav");
    testsupport::WriteBytes(path, b);
    const Result r = RunCli("-f mp3 -o out " + Quote(path));
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(fs::exists(dir.File("out/list.mp3")));
    ExpectNoLibraryChatter(r);
    // The largest child this test ran: well below the 1.4 GB of old (an
    // ordinary run takes some tens of MB, more under the sanitizers).
    struct rusage usage {};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 400 * 1024) << "peak " << usage.ru_maxrss << " kB";
}

// A named pipe is no source file; it is refused at once instead of waited on.
TEST_F(Faults, NamedPipeIsRefused)
{
    const std::string pipe = dir.File("pipe.wav");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const std::string a = Wav("a.wav", 0.1, 44100, 2);
    const Result r = RunCli("-f wav -o out " + Quote(pipe) + " " + Quote(a), "timeout -k 5 60 ");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, pipe + "\tFailed to load (not a regular file)\n" + a + "\ta.wav\n");
    EXPECT_NE(r.err.find("Failed to load the following files.\n\n" + pipe + "\n"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------- the source under another name

enum class Alias { SymbolicLink, HardLink, LinkedFolder };

struct AliasCase {
    const char* name;
    Alias alias;
    const char* exists;        // --exists policy
    const char* status;        // the expected status; "" = the refusal
    const char* createdFile;   // the file the run creates in out/, "" = none
};

void PrintTo(const AliasCase& c, std::ostream* os) { *os << c.name; }

class TargetIsTheSource : public Faults, public ::testing::WithParamInterface<AliasCase> {};

TEST_P(TargetIsTheSource, NeverWritesTheSource)
{
    const AliasCase& c = GetParam();
    const std::string a = Wav("src/a.wav", 0.2, 44100, 2);
    Remember(a);
    std::string out = dir.File("out");
    switch (c.alias) {
    case Alias::SymbolicLink:
        fs::create_directories(out);
        fs::create_symlink(a, out + "/a.wav");
        break;
    case Alias::HardLink:
        fs::create_directories(out);
        fs::create_hard_link(a, out + "/a.wav");
        break;
    case Alias::LinkedFolder:
        // The output folder is the source's folder under another name.
        fs::create_directory_symlink(dir.File("src"), out);
        break;
    }
    const Result r = RunCli("-f wav -o " + Quote(out) + " --exists " + c.exists + " " + Quote(a));
    const std::string status = *c.status ? c.status : kSameAsSource;
    EXPECT_EQ(r.out, a + "\t" + status + "\n");
    EXPECT_EQ(r.code, *c.createdFile ? 0 : 1);
    ExpectSourcesUntouched();
    // The link itself is still there, still naming the source.
    EXPECT_TRUE(fs::equivalent(out + "/a.wav", a));
    std::set<std::string> expected{"a.wav"};
    if (*c.createdFile) {
        expected.insert(c.createdFile);
        ExpectSameSamples(out + "/" + c.createdFile, a);
    }
    EXPECT_EQ(FilesIn(out), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetIsTheSource,
    ::testing::Values(AliasCase{"SymbolicLinkOverwrite", Alias::SymbolicLink, "overwrite", "", ""},
                      AliasCase{"SymbolicLinkRename", Alias::SymbolicLink, "rename", "a_1.wav", "a_1.wav"},
                      AliasCase{"SymbolicLinkSkip", Alias::SymbolicLink, "skip", "Target exists and skipped", ""},
                      AliasCase{"HardLinkOverwrite", Alias::HardLink, "overwrite", "", ""},
                      AliasCase{"HardLinkRename", Alias::HardLink, "rename", "a_1.wav", "a_1.wav"},
                      AliasCase{"LinkedFolderOverwrite", Alias::LinkedFolder, "overwrite", "", ""},
                      AliasCase{"LinkedFolderRename", Alias::LinkedFolder, "rename", "a_1.wav", "a_1.wav"}),
    [](const auto& info) { return std::string(info.param.name); });

// Overwrite replaces old targets, never a file that is listed to be converted.
TEST_F(Faults, OverwriteSparesTheOtherSources)
{
    fs::create_directories(dir.File("src"));
    fs::create_directories(dir.File("other"));
    const std::string mp3 = testsupport::EncodeSine(dir, "src/a.mp3", "", 0.3);
    const std::string wav = Wav("src/a.wav", 0.2, 44100, 2);
    const std::string x = testsupport::EncodeSine(dir, "other/x.mp3", "", 0.3);
    for (const std::string& s : {mp3, wav, x})
        Remember(s);
    // a.mp3 would become src/a.wav, the next entry's source.
    Result r = RunCli("-f wav --beside --exists overwrite " + Quote(mp3) + " " + Quote(wav));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, mp3 + "\t" + kSameAsSource + "\n" + wav + "\t" + kSameAsSource + "\n");
    // x.mp3 would become out/x.wav, a second name of a.wav.
    fs::create_directories(dir.File("out"));
    fs::create_hard_link(wav, dir.File("out/x.wav"));
    r = RunCli("-f wav -o out --exists overwrite " + Quote(wav) + " " + Quote(x));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, wav + "\ta.wav\n" + x + "\t" + kSameAsSource + "\n");
    ExpectSameSamples(dir.File("out/a.wav"), wav);
    EXPECT_EQ(FilesIn(dir.File("src")), (std::set<std::string>{"a.mp3", "a.wav"}));
    ExpectSourcesUntouched();
}

TEST_F(Faults, MergedFileThatIsASourceUnderAnotherName)
{
    const std::string a = Wav("src/a.wav", 0.2, 44100, 2);
    const std::string b = Wav("src/b.wav", 0.2, 44100, 2);
    Remember(a);
    Remember(b);
    fs::create_symlink(b, dir.File("link.wav"));
    fs::create_hard_link(a, dir.File("hard.wav"));
    for (const char* merged : {"link.wav", "hard.wav"}) {
        const Result r = RunCli(std::string("-f wav --yes --merge ") + merged + " " + Quote(a) + " " + Quote(b));
        EXPECT_EQ(r.code, 1) << merged;
        EXPECT_NE(r.err.find("Failed to create file \"" + dir.File(merged) + "\"."), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_symlink(dir.File("link.wav")));
    EXPECT_EQ(FilesIn(dir.File("src")), (std::set<std::string>{"a.wav", "b.wav"}));
    ExpectSourcesUntouched();
}

// ---------------------------------------------------------------- Ctrl-C and other cancel signals

// Ctrl-C, and the signals that end a program politely, are Cancel; a second
// signal right after the first ends the program at once, and even then the
// files it was writing go with it. The program stops itself at a named point
// (TRANSONIA_TEST_STOP), both signals are sent while it is stopped, and it goes
// on: they arrive at exactly that point of the run.
struct SignalCase {
    const char* name;
    int first;
    int second;        // 0: none
    const char* stop;  // the point and how many times it is passed first
    std::set<std::string> left;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

class CancelSignal : public Faults, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(CancelSignal, RemovesWhatTheRunHasNotFinished)
{
    const SignalCase& signals = GetParam();
    const std::string a = Wav("a.wav", 0.2, 44100, 2);
    const std::string longer = Wav("long.wav", 2, 44100, 2);
    const std::string c = Wav("c.wav", 0.2, 44100, 2);
    for (const std::string& path : {a, longer, c})
        Remember(path);
    const std::string out = dir.File("out");
    const pid_t pid =
        StartStoppedAt(signals.stop, "-f mp3 -o out " + Quote(a) + " " + Quote(longer) + " " + Quote(c) + " >" +
                                         Quote(dir.File("stdout.txt")) + " 2>" + Quote(dir.File("stderr.txt")));
    ASSERT_GT(pid, 0) << "the program never reached " << signals.stop;
    int status = 0;
    kill(pid, signals.first);
    if (signals.second)
        kill(pid, signals.second);
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    const auto text = testsupport::ReadBytes(dir.File("stdout.txt"));
    if (signals.second) {
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_TRUE(WTERMSIG(status) == signals.first || WTERMSIG(status) == signals.second);
        // The status lines, printed at the end of the run, never come.
        EXPECT_TRUE(text.empty());
    } else {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(std::string(text.begin(), text.end()), a + "\ta.mp3\n" + longer + "\tCancelled\n" + c + "\t\n");
    }
    EXPECT_EQ(FilesIn(out), signals.left);
    if (signals.left.count("a.mp3")) {
        EXPECT_EQ(FfmpegDecode(dir.File("out/a.mp3")).rate, 44100);
    }
    ExpectSourcesUntouched();
}

// a.wav has 8 blocks of 1152 frames, long.wav 77: block 20 is long.wav's.
// Each entry first proves its target can be created (probe-created), then
// writes a temporary file (temporary-created) and renames it when complete.
INSTANTIATE_TEST_SUITE_P(
    Signals, CancelSignal,
    ::testing::Values(SignalCase{"INT", SIGINT, 0, "block-written:20", {"a.mp3"}},
                      SignalCase{"TERM", SIGTERM, 0, "block-written:20", {"a.mp3"}},
                      SignalCase{"HUP", SIGHUP, 0, "block-written:20", {"a.mp3"}},
                      SignalCase{"INT_then_TERM_while_writing", SIGINT, SIGTERM, "block-written:20", {"a.mp3"}},
                      SignalCase{"INT_then_TERM_at_first_probe", SIGINT, SIGTERM, "probe-created:1", {}},
                      SignalCase{"INT_then_TERM_at_probe", SIGINT, SIGTERM, "probe-created:2", {"a.mp3"}},
                      SignalCase{"INT_then_TERM_at_first_temporary", SIGINT, SIGTERM, "temporary-created:1", {}},
                      SignalCase{"INT_then_TERM_at_temporary", SIGINT, SIGTERM, "temporary-created:2", {"a.mp3"}},
                      SignalCase{"INT_then_TERM_at_rename", SIGINT, SIGTERM, "temporary-renamed:1", {"a.mp3"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- killed runs

// A batch of 300 tiny files, killed (SIGKILL: no handler runs) at several
// points, each run going on from where the last one died: the last run, with
// "Skip", leaves every target complete and nothing else. A killed run's
// hidden temporary files are removed by the next one; no final name ever
// holds a partial file.
TEST_F(Faults, KilledBatchThenSkipCompletesEveryTarget)
{
    constexpr int kFiles = 300;
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> data;
    fs::create_directories(dir.File("src"));
    for (int i = 0; i < kFiles; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "s%03d.wav", i);
        names.push_back(name);
        const auto samples = testsupport::Sine(80, 1, 8000, 200.0 + i);
        testsupport::WriteWav(dir.File(std::string("src/") + name), samples, 8000, 1);
        data.emplace_back(reinterpret_cast<const uint8_t*>(samples.data()),
                          reinterpret_cast<const uint8_t*>(samples.data() + samples.size()));
    }
    const std::string args = "-f wav --exists skip -o out " + Quote(dir.File("src"));
    // Counted within each run, which goes on after the targets made before:
    // the runs die at entries 0, 39, 98, 147, 186 and 216.
    for (const char* stop : {"probe-created:1", "temporary-created:40", "block-written:60", "probe-created:50",
                             "temporary-renamed:40", "temporary-created:30"}) {
        const pid_t pid = StartStoppedAt(stop, args + " >/dev/null 2>&1");
        ASSERT_GT(pid, 0) << "the program never reached " << stop;
        int status = 0;
        kill(pid, SIGKILL);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << stop;
    }
    const Result r = RunCli(args);
    EXPECT_EQ(r.code, 1);  // the targets made before were skipped
    std::set<std::string> expected(names.begin(), names.end());
    EXPECT_EQ(FilesIn(dir.File("out")), expected);
    for (int i = 0; i < kFiles; ++i) {
        const auto bytes = testsupport::ReadBytes(dir.File("out/" + names[size_t(i)]));
        const auto& want = data[size_t(i)];
        ASSERT_GT(bytes.size(), want.size()) << names[size_t(i)];
        EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes.end() - long(want.size()))) << names[size_t(i)];
    }
}

}  // namespace
