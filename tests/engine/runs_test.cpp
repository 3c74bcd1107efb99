/*
 * Checks whole conversion and merge runs of the engine through a fixture whose host records row
 * statuses, progress texts, revealed files, questions, messages and window counts. Each test makes
 * source files and lists them with Add. It then picks an output format by number with SelectFormat
 * and calls RunAll or MergeAll. Last it checks the statuses, the output files and that the sources
 * are unchanged with no partial files left. Cancellation is driven from host callbacks such as
 * onFileText and onRowStatus, which set host.cancel while a run is in progress.
 */
#include "tests/engine/EngineFixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FfmpegDecode;

// Adds nothing to EngineTest and only gives these tests their suite name.
class Runs : public EngineTest {};

TEST_F(Runs, FailingMiddleEntryAndBrowse)
{
    MakeWav("a.wav");
    // An empty WAV between two good ones makes only the middle entry fail.
    MakeEmptyWav("b.wav");
    MakeWav("c.wav");
    Add({Path("a.wav"), Path("b.wav"), Path("c.wav")});
    ASSERT_EQ(host.rows.size(), 3u);
    SelectFormat(1000);
    RunAll();
    // A failed entry does not end the run: c.wav, listed after it, still converts.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"a.mp3", kStatusFailure, "c.mp3"}));
    ASSERT_FALSE(host.overallTexts.empty());
    // The overall text counts every listed entry, the failed one included.
    EXPECT_EQ(host.overallTexts.back(), "Converting 3 of 3 file(s) to MP3...");
    // Only the first successful output, a.mp3, is expected to be revealed, even though c.mp3 also
    // succeeded.
    EXPECT_EQ(host.revealed, std::vector<std::string>{Path("a.mp3")});
    EXPECT_EQ(host.rows[1].entry->destinationPath, "");
    EXPECT_FALSE(fs::exists(Path("b.mp3")));
    // A balance of zero means each disabling of the host's controls was matched by an enabling.
    EXPECT_EQ(host.enabledBalance, 0);
    EXPECT_EQ(host.closedWindows, host.progressWindows);
    auto out = FfmpegDecode(Path("c.mp3"));
    EXPECT_EQ(out.rate, 44100);
    // A frequency estimate above 400 on channel 0 shows real tone from c.wav was encoded, not
    // silence.
    EXPECT_GT(testsupport::EstimateFrequency(out.samples, out.channels, 0, out.rate), 400.0);
    ExpectSourcesUntouched();
    ExpectNoPartialFiles(dir.Path().string());
}

TEST_F(Runs, NoAudioAndFailureHintStatuses)
{
    // A file with video but no audio stream is listed without trouble.
    MakeVideoOnly("v.mkv");
    MakeWav("gone.wav");
    MakeWav("odd.wav");
    Add({Path("v.mkv"), Path("gone.wav"), Path("odd.wav")});
    ASSERT_EQ(host.rows.size(), 3u);
    // After they were listed, one source turns into garbage and one into a
    // WAVE file whose decoder refuses it (IMA ADPCM, tag 0x0011, claiming
    // 16 bits per sample).
    testsupport::WriteText(Path("gone.wav"), "not audio any more");
    // Remember records the new contents, so ExpectSourcesUntouched compares against the rewritten
    // file.
    Remember(Path("gone.wav"));
    std::vector<uint8_t> odd = testsupport::ReadBytes(Path("odd.wav"));
    // Bytes 20 and 21 of a canonical 44-byte WAV header hold the little-endian format tag.
    odd[20] = 0x11;
    odd[21] = 0x00;
    testsupport::WriteBytes(Path("odd.wav"), odd);
    Remember(Path("odd.wav"));
    SelectFormat(1000);
    RunAll();
    EXPECT_EQ(host.rows[0].status, kStatusNoAudio);
    // A file that is no longer audio reports the same no-audio status as the video-only file.
    EXPECT_EQ(host.rows[1].status, kStatusNoAudio);
    // rfind with position 0 tests for a prefix; only the start of the failure-hint status is
    // fixed.
    EXPECT_EQ(host.rows[2].status.rfind("Conversion Failure (To get help, please forward the failure file to ", 0), 0u)
        << "[" << host.rows[2].status << "]";
    // The long failure status makes the status column widen exactly once, to 500.
    EXPECT_EQ(host.statusWidths, std::vector<int32_t>{500});
    EXPECT_EQ(engine.StatusColumnWidth(), 500);
    EXPECT_TRUE(host.revealed.empty());
    ExpectSourcesUntouched();
}

TEST_F(Runs, CancelDuringTheSecondEntry)
{
    MakeWav("a.wav");
    // b.wav is half a second long, so its conversion sends more than one progress text and the
    // cancel lands part-way through it.
    MakeWav("b.wav", 0.5);
    MakeWav("c.wav");
    Add({Path("a.wav"), Path("b.wav"), Path("c.wav")});
    // A preset status on the third row proves that the cancelled run never reached it.
    host.rows[2].status = "earlier";
    host.onFileText = [this](const std::string& text) {
        // The bare "Converting b.wav..." text marks the start; any later text with that prefix
        // means b.wav is partly converted.
        if (text.rfind("Converting b.wav...", 0) == 0 && text != "Converting b.wav...")
            host.cancel = true;
    };
    SelectFormat(2000);
    RunAll();
    // The WAV output next to a.wav would be the source itself, so it is named a_1.wav; the
    // cancelled run leaves row 2 untouched.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"a_1.wav", kStatusCancelled, "earlier"}));
    EXPECT_TRUE(fs::exists(Path("a_1.wav")));
    // The cancelled entry leaves no output file behind.
    EXPECT_FALSE(fs::exists(Path("b_1.wav")));
    // A cancelled run reveals nothing, even the output it finished.
    EXPECT_TRUE(host.revealed.empty());
    ExpectSourcesUntouched();
    ExpectNoPartialFiles(dir.Path().string());
}

TEST_F(Runs, CancelRightAfterAnEntry)
{
    MakeWav("a.wav");
    MakeWav("b.wav");
    Add({Path("a.wav"), Path("b.wav")});
    host.onRowStatus = [this](int32_t row, const std::string& text) {
        // Cancels as soon as row 0 reports its finished output, before row 1 starts.
        if (row == 0 && text == "a_1.wav")
            host.cancel = true;
    };
    SelectFormat(2000);
    RunAll();
    // Row 1 never started, so its status stays empty rather than showing the cancelled status.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"a_1.wav", ""}));
    EXPECT_TRUE(fs::exists(Path("a_1.wav")));
    EXPECT_TRUE(host.revealed.empty());
}

TEST_F(Runs, ExistingTargetsUnderEachPolicy)
{
    MakeWav("a.wav", 0.2, 44100, 2);
    const std::string out = Path("out");
    fs::create_directories(out);
    // A small "old" file takes the target name in the custom folder, so each policy meets an
    // existing target.
    testsupport::WriteText(out + "/a.wav", "old");
    Add({Path("a.wav")});
    Settings& s = engine.GetSettings();
    s.DestOutputFolderOpt = kDestCustomFolder;
    s.DestSpecifiedFolder = out;
    SelectFormat(2000);

    s.TargetExistsOpt = kTargetSkip;
    RunAll();
    EXPECT_EQ(Statuses(), std::vector<std::string>{kStatusSkipped});
    // A skipped entry records no destination path.
    EXPECT_EQ(host.rows[0].entry->destinationPath, "");

    s.TargetExistsOpt = kTargetRename;
    RunAll();
    // Rename picks a_1.wav because a.wav is taken.
    EXPECT_EQ(Statuses(), std::vector<std::string>{"a_1.wav"});

    // Overwrite: cancelled half-way, the old file is still there.
    s.TargetExistsOpt = kTargetOverwrite;
    host.onFileText = [this](const std::string& text) {
        // Any text other than the starting one means the overwrite is in progress.
        if (text != "Converting a.wav...")
            host.cancel = true;
    };
    RunAll();
    EXPECT_EQ(Statuses(), std::vector<std::string>{kStatusCancelled});
    // The old target keeps its bytes after a cancel, so the new output is not written over it
    // until the conversion finishes.
    EXPECT_EQ(testsupport::ReadBytes(out + "/a.wav"), (std::vector<uint8_t>{'o', 'l', 'd'}));

    // ... and replaced once a conversion completes.
    host.onFileText = nullptr;
    // host.cancel stays set from the previous run and must be cleared by hand.
    host.cancel = false;
    RunAll();
    EXPECT_EQ(Statuses(), std::vector<std::string>{"a.wav"});
    // A WAV-to-WAV conversion at the source's own rate and channels keeps every sample.
    EXPECT_EQ(FfmpegDecode(out + "/a.wav").samples, FfmpegDecode(Path("a.wav")).samples);
    ExpectSourcesUntouched();
    ExpectNoPartialFiles(out);
}

TEST_F(Runs, UnwritableFolderWithAndWithoutDocuments)
{
    MakeWav("a.wav");
    Add({Path("a.wav")});
    Settings& s = engine.GetSettings();
    s.DestOutputFolderOpt = kDestCustomFolder;
    // New files cannot be created under /proc, so the target cannot be written.
    s.DestSpecifiedFolder = "/proc";
    SelectFormat(1000);
    RunAll();
    // The row status names the full target path that failed.
    EXPECT_EQ(Statuses(), std::vector<std::string>{"Failed to create file \"/proc/a.mp3\""});

    // With this option set, the unwritable target falls back to the host's documents folder.
    s.OutputFiles2MyDocuments = 1;
    host.documents = Path("Documents");
    fs::create_directories(host.documents);
    RunAll();
    EXPECT_EQ(Statuses(), std::vector<std::string>{"a.mp3"});
    EXPECT_TRUE(fs::exists(Path("Documents/a.mp3")));
}

TEST_F(Runs, MidiWithoutSoundFont)
{
    // Any decodable file named .mid is a MIDI entry for the run.
    MakeWav("tune.mid");
    MakeWav("b.wav");
    Add({Path("tune.mid"), Path("b.wav")});
    ASSERT_EQ(host.rows.size(), 2u);
    SelectFormat(1000);
    // Declines the sound-font question that the MIDI entry raises.
    host.answer = false;
    RunAll();
    ASSERT_EQ(host.questions.size(), 1u);
    // The question quotes the program folder path that the fixture's host reports.
    EXPECT_NE(host.questions[0].find("\"/nonexistent-program-folder/\""), std::string::npos);
    // Only the MIDI row gets the sound-font status; the WAV after it still converts.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{kStatusNeedsSoundFont, "b.mp3"}));

    // Yes: the program folder and the download are opened and the run ends.
    host.answer = true;
    // Clears both statuses so the effect of the second run can be seen.
    host.rows[0].status = host.rows[1].status = "";
    RunAll();
    // The question is asked again, once, on the second run.
    EXPECT_EQ(host.questions.size(), 2u);
    EXPECT_EQ(host.urls.size(), 2u);
    // Answering yes ends the run before any entry converts, so both statuses stay empty.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"", ""}));
}

TEST_F(Runs, WindowsMediaWithoutRuntimeEndsTheRun)
{
    MakeWav("a.wav");
    Add({Path("a.wav")});
    SelectFormat(7100);
    host.answer = false;
    RunAll();
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0], kWmRuntimeQuestion);
    // Declining the runtime question ends the run before the only entry starts.
    EXPECT_EQ(Statuses(), std::vector<std::string>{""});
    EXPECT_EQ(host.progressWindows, 1);  // only the add loop's
}

TEST_F(Runs, MergeKeepsOrderSkipsSilentEntriesAndRefusesItsSources)
{
    MakeWav("a.wav", 0.2, 44100, 2);
    MakeVideoOnly("v.mkv");
    MakeWav("c.wav", 0.3, 44100, 2);
    Add({Path("a.wav"), Path("v.mkv"), Path("c.wav")});
    ASSERT_EQ(host.rows.size(), 3u);
    SelectFormat(2000);

    // The merged file may not be one of its sources.
    host.mergeTarget = Path("a.wav");
    MergeAll();
    ASSERT_EQ(host.messages.size(), 1u);
    // The message box text ends with a period, unlike the row status for the same failure.
    EXPECT_EQ(host.messages[0].text, "Failed to create file \"" + Path("a.wav") + "\".");
    EXPECT_EQ(host.messages[0].icon, MessageIcon::Exclamation);
    ExpectSourcesUntouched();

    host.mergeTarget = Path("all.wav");
    MergeAll();
    // Each row that fed the merge shows the merged file's name; the video-only row is skipped with
    // the no-audio status.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"all.wav", kStatusNoAudio, "all.wav"}));
    // During a merge the overall text names the merged file, not the format.
    EXPECT_EQ(host.overallTexts.back(), "Converting 3 of 3 file(s) to all.wav...");
    auto merged = FfmpegDecode(Path("all.wav"));
    auto a = FfmpegDecode(Path("a.wav"));
    auto c = FfmpegDecode(Path("c.wav"));
    std::vector<int16_t> expected = a.samples;
    expected.insert(expected.end(), c.samples.begin(), c.samples.end());
    // The merged samples are exactly a's samples followed by c's, in listing order.
    EXPECT_EQ(merged.samples, expected);
    EXPECT_EQ(host.revealed, std::vector<std::string>{Path("all.wav")});
    ExpectSourcesUntouched();
    ExpectNoPartialFiles(dir.Path().string());
}

TEST_F(Runs, MergeTakesTheHighestRateAndChannels)
{
    // A mono 22050 Hz source against a six-channel 48000 Hz one.
    MakeWav("low.wav", 0.2, 22050, 1);
    MakeWav("six.wav", 0.2, 48000, 6);
    Add({Path("low.wav"), Path("six.wav")});
    ASSERT_EQ(host.rows.size(), 2u);
    SelectFormat(2000);
    host.mergeTarget = Path("m.wav");
    MergeAll();
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"m.wav", "m.wav"}));
    auto p = testsupport::FfProbe(Path("m.wav"));
    // The merge takes the highest source rate.
    EXPECT_EQ(p.rate, 48000);
    // Two channels, not six: the merged output has at most two channels.
    EXPECT_EQ(p.channels, 2);
    // 0.2 s + 0.2 s = 0.4 s, so resampling the low-rate source kept its length.
    EXPECT_NEAR(p.duration, 0.4, 0.03);
}

TEST_F(Runs, CancelledMergeLeavesNoFileAndKeepsAnOldOne)
{
    MakeWav("a.wav", 0.5);
    MakeWav("b.wav", 0.5);
    Add({Path("a.wav"), Path("b.wav")});
    SelectFormat(2000);
    testsupport::WriteText(Path("m.wav"), "old");
    host.mergeTarget = Path("m.wav");
    // Cancels part-way through the second entry of the merge.
    host.onFileText = [this](const std::string& text) {
        if (text.rfind("Converting b.wav...", 0) == 0 && text != "Converting b.wav...")
            host.cancel = true;
    };
    MergeAll();
    // The merged file is gone: no row names it.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{kStatusCancelled, kStatusCancelled}));
    // The earlier m.wav keeps its bytes after the cancelled merge.
    EXPECT_EQ(testsupport::ReadBytes(Path("m.wav")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    ExpectNoPartialFiles(dir.Path().string());

    // A merged file that cannot be created: the error box, nothing runs.
    host.cancel = false;
    host.onFileText = nullptr;
    // A target under /proc cannot be created.
    host.mergeTarget = "/proc/m.wav";
    MergeAll();
    EXPECT_EQ(host.messages.back().text, "Failed to create file \"/proc/m.wav\".");
}

// A merge in which every entry fails leaves no file of a header alone, and
// no message beside the rows' own statuses.
TEST_F(Runs, MergeWhereEveryEntryFailsLeavesNoFile)
{
    MakeVideoOnly("v.mkv");
    MakeWav("a.wav", 0.2);
    Add({Path("v.mkv"), Path("a.wav")});
    ASSERT_EQ(host.rows.size(), 2u);
    // a.wav is turned into garbage after listing, so neither entry has audio.
    testsupport::WriteText(Path("a.wav"), "not audio any more");
    Remember(Path("a.wav"));
    SelectFormat(2000);
    host.mergeTarget = Path("m.wav");
    // Message count before the merge, so the test can show the merge adds none.
    const size_t messages = host.messages.size();
    MergeAll();
    EXPECT_EQ(Statuses(), (std::vector<std::string>{kStatusNoAudio, kStatusNoAudio}));
    // No file exists at the target: not even a header is written.
    EXPECT_FALSE(std::filesystem::exists(Path("m.wav")));
    EXPECT_EQ(host.messages.size(), messages);
    ExpectNoPartialFiles(dir.Path().string());
    ExpectSourcesUntouched();
}

}  // namespace
