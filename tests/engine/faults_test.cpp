// Faults the engine meets between adding and converting, and Cancel at every
// stage of a run: whatever happens, sources keep their bytes and nothing
// incomplete stays behind.

#include <sys/stat.h>

#include "tests/engine/EngineFixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FfmpegDecode;
using testsupport::FilesIn;

// ---------------------------------------------------------------- the source changes after it was added

enum class Change { Deleted, Unreadable, HeaderOnly, CutInTheHeader, BecameAFolder, BecameAPipe };

struct ChangeCase {
    const char* name;
    Change change;
    const char* status;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class SourceChanged : public EngineTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(SourceChanged, EntryFailsAndLeavesNothing)
{
    const ChangeCase& c = GetParam();
    MakeWav("src/a.wav");
    MakeWav("src/b.wav");
    Add({Path("src/a.wav"), Path("src/b.wav")});
    ASSERT_EQ(host.rows.size(), 2u);
    const std::string a = Path("src/a.wav");
    const std::vector<uint8_t> bytes = testsupport::ReadBytes(a);
    switch (c.change) {
    case Change::Deleted:
        fs::remove(a);
        sources.erase(a);
        break;
    case Change::Unreadable:
        fs::permissions(a, fs::perms::none);
        break;
    case Change::HeaderOnly:
        testsupport::WriteBytes(a, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 44));
        Remember(a);
        break;
    case Change::CutInTheHeader:
        testsupport::WriteBytes(a, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20));
        Remember(a);
        break;
    case Change::BecameAFolder:
        fs::remove(a);
        sources.erase(a);
        fs::create_directory(a);
        break;
    case Change::BecameAPipe:
        // Nobody writes to it: a reader that opened it would wait for ever.
        fs::remove(a);
        sources.erase(a);
        ASSERT_EQ(mkfifo(a.c_str(), 0644), 0);
        break;
    }
    SelectFormat(1000);
    {
        // Root reads a file of mode 000 unless the override is off.
        testsupport::PermissionBitsApply asUser;
        if (c.change == Change::Unreadable && !asUser.Active())
            GTEST_SKIP() << "running as root without a way to drop CAP_DAC_OVERRIDE: mode 000 does not stop reads";
        RunAll();
    }
    EXPECT_EQ(Statuses(), (std::vector<std::string>{c.status, "b.mp3"}));
    EXPECT_EQ(host.rows[0].entry->destinationPath, "");
    EXPECT_GT(FfmpegDecode(Path("src/b.mp3")).Frames(), 0u);
    if (c.change == Change::Unreadable)
        fs::permissions(a, fs::perms::owner_read | fs::perms::owner_write);
    std::set<std::string> left{"b.wav", "b.mp3"};
    if (c.change != Change::Deleted && c.change != Change::BecameAFolder)
        left.insert("a.wav");  // a pipe is listed as a file
    EXPECT_EQ(FilesIn(Path("src")), left);
    ExpectSourcesUntouched();
}

// A source that is gone or cannot be read says why, in the system's words;
// a folder or pipe in its place has no audio.
INSTANTIATE_TEST_SUITE_P(Cases, SourceChanged,
                         ::testing::Values(ChangeCase{"Deleted", Change::Deleted,
                                                      "Conversion Failure (No such file or directory)"},
                                           ChangeCase{"Unreadable", Change::Unreadable,
                                                      "Conversion Failure (Permission denied)"},
                                           ChangeCase{"HeaderOnly", Change::HeaderOnly, kStatusFailure},
                                           ChangeCase{"CutInTheHeader", Change::CutInTheHeader, kStatusNoAudio},
                                           ChangeCase{"BecameAFolder", Change::BecameAFolder, kStatusNoAudio},
                                           ChangeCase{"BecameAPipe", Change::BecameAPipe, kStatusNoAudio}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- Cancel at every stage

enum class When {
    BeforeTheRun,  // the cancel request is already set when the run starts
    Converting,    // the row's "Converting..." status appears (the target is not prepared yet)
    InTheBlocks,   // the row's first percentage line appears
    Converted,     // the row's target name appears
};

struct CancelCase {
    const char* name;
    bool merge;
    bool documentsFallback;  // the custom folder cannot be made; targets go to Documents
    When when;
    int32_t row;
    std::vector<std::string> statuses;
    std::set<std::string> files;  // what the output folder holds afterwards
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CancelStage : public EngineTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelStage, LeavesOnlyCompletedTargets)
{
    const CancelCase& c = GetParam();
    MakeWav("src/a.wav");
    MakeWav("src/b.wav", 0.5);
    MakeWav("src/c.wav");
    Add({Path("src/a.wav"), Path("src/b.wav"), Path("src/c.wav")});
    ASSERT_EQ(host.rows.size(), 3u);
    for (auto& row : host.rows)
        row.status = "earlier";

    Settings& s = engine.GetSettings();
    s.DestOutputFolderOpt = kDestCustomFolder;
    std::string out = Path("out");
    if (c.documentsFallback) {
        testsupport::WriteText(Path("file"), "a file, not a folder");
        s.DestSpecifiedFolder = Path("file/out");
        s.OutputFiles2MyDocuments = 1;
        out = host.documents = Path("Documents");
    } else {
        s.DestSpecifiedFolder = out;
    }
    fs::create_directories(out);
    SelectFormat(2000);

    const std::string name = std::string(1, static_cast<char>('a' + c.row)) + ".wav";
    host.cancel = c.when == When::BeforeTheRun;
    host.onRowStatus = [&](int32_t row, const std::string& text) {
        if (row != c.row)
            return;
        if ((c.when == When::Converting && text == kStatusConverting) ||
            (c.when == When::Converted && text != kStatusConverting && text != kStatusCancelled))
            host.cancel = true;
    };
    host.onFileText = [&](const std::string& text) {
        if (c.when == When::InTheBlocks && text.rfind("Converting " + name + "...", 0) == 0 &&
            text.back() == '%')
            host.cancel = true;
    };
    if (c.merge) {
        host.mergeTarget = out + "/m.wav";
        MergeAll();
    } else {
        RunAll();
    }

    EXPECT_EQ(Statuses(), c.statuses);
    EXPECT_EQ(FilesIn(out), c.files);
    for (const std::string& file : c.files) {
        const std::string source = Path("src/" + file);
        EXPECT_EQ(FfmpegDecode(out + "/" + file).samples, FfmpegDecode(source).samples) << file;
    }
    EXPECT_TRUE(host.revealed.empty());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.enabledBalance, 0);
    EXPECT_EQ(host.closedWindows, host.progressWindows);
    EXPECT_EQ(FilesIn(Path("src")), (std::set<std::string>{"a.wav", "b.wav", "c.wav"}));
    ExpectSourcesUntouched();
}

const std::string kEarlier = "earlier";

INSTANTIATE_TEST_SUITE_P(
    Stages, CancelStage,
    ::testing::Values(
        CancelCase{"BeforeTheRun", false, false, When::BeforeTheRun, 0, {kStatusCancelled, kEarlier, kEarlier}, {}},
        CancelCase{"BeforeTheSecondIsPrepared", false, false, When::Converting, 1,
                   {"a.wav", kStatusCancelled, kEarlier}, {"a.wav"}},
        CancelCase{"InTheBlockLoop", false, false, When::InTheBlocks, 1, {"a.wav", kStatusCancelled, kEarlier},
                   {"a.wav"}},
        CancelCase{"RightAfterAnEntry", false, false, When::Converted, 0, {"a.wav", kEarlier, kEarlier}, {"a.wav"}},
        CancelCase{"AfterTheLastEntry", false, false, When::Converted, 2, {"a.wav", "b.wav", "c.wav"},
                   {"a.wav", "b.wav", "c.wav"}},
        CancelCase{"WhileTheDocumentsFallbackPrepares", false, true, When::Converting, 0,
                   {kStatusCancelled, kEarlier, kEarlier}, {}},
        CancelCase{"InTheBlocksInDocuments", false, true, When::InTheBlocks, 1, {"a.wav", kStatusCancelled, kEarlier},
                   {"a.wav"}},
        // A cancelled merge deletes the merged file, whatever was appended,
        // and no row names it any more.
        CancelCase{"MergeBeforeTheRun", true, false, When::BeforeTheRun, 0, {kStatusCancelled, kEarlier, kEarlier},
                   {}},
        CancelCase{"MergeInTheBlockLoop", true, false, When::InTheBlocks, 1,
                   {kStatusCancelled, kStatusCancelled, kEarlier}, {}},
        CancelCase{"MergeRightAfterAnEntry", true, false, When::Converted, 0, {kStatusCancelled, kEarlier, kEarlier},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
