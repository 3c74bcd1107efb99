/*
 * Runs transonia-cli as a process through the Cli fixture and checks its stdout records, stderr
 * messages, exit status and the files it writes. Each test makes WAV sources with Wav and may
 * store options in the fixture's config folder. It then calls RunCli once or more, and later runs
 * see the files and settings the earlier ones left. Status 0 follows a fully converted batch, 1 a
 * batch with a failed, skipped or unloadable entry, and 2 refused arguments. Unescape and Split
 * turn the escaped tab- and newline-separated records back into raw names.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/cli/CliFixture.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Quote;

TEST_F(Cli, BatchWithAFailureGivesItsLinesAndExitCode)
{
    const std::string a = Wav("a.wav", 0.2, 44100, 2);
    const std::string empty = dir.File("b.wav");
    // A WAV with no frames loads but cannot convert, while junk fails to load, so the two give
    // different texts in the expected output.
    testsupport::WriteWav(empty, {}, 44100, 2);
    const std::string junk = dir.File("junk.wav");
    testsupport::WriteText(junk, "not audio");
    Result r = RunCli("-f mp3 -o out " + Quote(a) + " " + Quote(empty) + " " + Quote(junk));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, a + "\ta.mp3\n" + empty + "\tConversion Failure\n" + junk + "\tFailed to load\n");
    // Load failures are also listed on stderr, apart from the per-source stdout records.
    EXPECT_NE(r.err.find("Failed to load the following files.\n\n" + junk + "\n"), std::string::npos) << r.err;
    auto decoded = testsupport::FfmpegDecode(dir.File("out/a.mp3"));
    EXPECT_EQ(decoded.rate, 44100);
    EXPECT_EQ(decoded.channels, 2);
    // Not a terminal: no progress lines.
    EXPECT_EQ(r.err.find("Converting"), std::string::npos);
}

TEST_F(Cli, AllConvertedExitsZeroAndOverridesApplyToThisRunOnly)
{
    const std::string a = Wav("in/a.wav", 0.2, 44100, 2);
    // Naming the folder in/ takes the WAV inside it. The overrides are given only on this command
    // line.
    Result r = RunCli("--format 2000 --channels 1 --mono left --volume 50 -o out " + Quote(dir.File("in")));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, a + "\ta.wav\n");
    auto in = testsupport::FfmpegDecode(a);
    auto out = testsupport::FfmpegDecode(dir.File("out/a.wav"));
    ASSERT_EQ(out.channels, 1);
    ASSERT_EQ(out.Frames(), in.Frames());
    // Frame i must equal the left sample at 2*i halved and truncated to int16, so a left sample of
    // 1001 becomes 500 and -1001 becomes -500.
    for (size_t i = 0; i < out.Frames(); ++i)
        ASSERT_EQ(out.samples[i], static_cast<int16_t>(in.samples[2 * i] * 0.5f)) << i;
    // The options are not stored, and no Documents folder is made for a run
    // whose targets go elsewhere.
    EXPECT_FALSE(fs::exists(dir.File("conf/transonia.ini")));
    // Home() lies inside the test folder, so this checks that the program made no Documents folder
    // under its own HOME.
    EXPECT_FALSE(fs::exists(Home() + "/Documents"));
}

// Rate 0 and channels 0 are the engine's "as the source".
TEST_F(Cli, RateAndChannelsZeroFollowTheSource)
{
    const std::string a = Wav("a.wav", 0.2, 22050, 1);
    Result r = RunCli("-f wav --rate 0 --channels 0 -o out " + Quote(a));
    EXPECT_EQ(r.code, 0) << r.err;
    const auto in = testsupport::FfmpegDecode(a);
    const auto out = testsupport::FfmpegDecode(dir.File("out/a.wav"));
    EXPECT_EQ(out.rate, 22050);
    EXPECT_EQ(out.channels, 1);
    // Equal sample vectors show no resampling, mixing or volume change took place.
    EXPECT_TRUE(out.samples == in.samples);
}

TEST_F(Cli, StoredOptionsAreUsed)
{
    fs::create_directories(dir.File("conf"));
    // No format or folder is given on the command line, so both come from these stored values, and
    // the FLAC target lands next to its source.
    testsupport::WriteText(dir.File("conf/transonia.ini"),
                           "[Options]\nOutputFormat=3200\nDestOutputFolderOpt=199\nTargetExistsOpt=33\n");
    const std::string a = Wav("a.wav", 0.1, 44100, 2);
    Result r = RunCli(Quote(a));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, a + "\ta.flac\n");
    EXPECT_EQ(testsupport::FfProbe(dir.File("a.flac")).codec, "flac");
    // TargetExistsOpt 33 from the store: the second run skips.
    r = RunCli(Quote(a));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, a + "\tTarget exists and skipped\n");
}

TEST_F(Cli, ProbePrintsTheColumnTexts)
{
    const std::string a = Wav("a.wav", 2.5, 8000, 1);
    const std::string b = Wav("b.wav", 1.0, 48000, 2);
    // Probe fields are path, mm:ss duration, bitrate, rate and channel name. 2.5 s shows as 00:02,
    // so seconds are cut, not rounded. 128 kbps is 8000 Hz × 16 bits × 1 channel, and 1536 is
    // 48000 × 16 × 2.
    Result r = RunCli("--probe " + Quote(a) + " " + Quote(b));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, a + "\t00:02\t128 kbps\t8000 Hz\tMono\n" + b + "\t00:01\t1536 kbps\t48000 Hz\tStereo\n");
}

TEST_F(Cli, MergeIntoOneFile)
{
    const std::string a = Wav("a.wav", 0.2, 44100, 2);
    const std::string b = Wav("b.wav", 0.3, 44100, 2);
    // --merge without an extension gets .wav added. Every source's line names the shared target,
    // whose length is the sum 0.2 + 0.3 s.
    Result r = RunCli("-f wav --merge all " + Quote(a) + " " + Quote(b));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, a + "\tall.wav\n" + b + "\tall.wav\n");
    EXPECT_NEAR(testsupport::FfProbe(dir.File("all.wav")).duration, 0.5, 0.01);
    // An existing merged file is replaced only with --yes.
    r = RunCli("-f wav --merge all.wav " + Quote(a));
    EXPECT_EQ(r.code, 1);
    EXPECT_NEAR(testsupport::FfProbe(dir.File("all.wav")).duration, 0.5, 0.01);
}

TEST_F(Cli, UsageListAndVersion)
{
    // With no arguments the usage text goes to stdout with status 0.
    Result r = RunCli("");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("Usage: transonia-cli", 0), 0u);
    EXPECT_EQ(RunCli("--help").code, 0);
    r = RunCli("--version");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("4.1 build 1296"), std::string::npos);

    // Each argument list is refused before any work, with status 2 and nothing on stdout. They
    // cover unknown names, out-of-range values, options missing their value and options that
    // exclude each other.
    for (const char* bad : {"--bogus x.wav", "-f nosuch x.wav", "--exists maybe x.wav", "--channels 3 x.wav",
                            "--channels -1 x.wav", "--rate -8000 x.wav", "-f wma --rate 0 x.wav",
                            "--rate abc x.wav", "--mono", "--format", "--normalize -40 x.wav",
                            "--normalize loud x.wav", "--true-peak 0.5 x.wav", "--normalize -16 --replaygain x.wav",
                            "--normalize -16 --volume 50 x.wav"}) {
        r = RunCli(bad);
        EXPECT_EQ(r.code, 2) << bad;
        EXPECT_TRUE(r.out.empty()) << bad;
    }
    // A format given with no source file is refused as well.
    EXPECT_EQ(RunCli("-f mp3").code, 2);

    r = RunCli("--list-formats");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("1000\tmp3\tMP3\tmp3\n"), std::string::npos);
    EXPECT_NE(r.out.find("6100\taacdevice\tAAC for iPod/iPhone/iPad/iTunes/DSi\tm4a\n"), std::string::npos);
    // One line per format, 30 in all, holding code, short name, description and extension,
    // separated by tabs.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 30);
}

TEST_F(Cli, QuestionsAnswerNoUnlessYes)
{
    const std::string a = Wav("a.wav", 0.1, 44100, 2);
    Result r = RunCli("-f wma " + Quote(a));
    // The checks apply only when stderr shows the runtime question; otherwise the test claims
    // nothing.
    if (r.err.find("Windows Media Format 9 Series Runtime") != std::string::npos) {
        // No runtime: the question went to stderr, answered No; nothing ran.
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("[No]"), std::string::npos);
        EXPECT_EQ(r.out, a + "\t\n");
    }
}

// Undoes the escaping of ls --quoting-style=escape.
std::string Unescape(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // A backslash that is the last character is kept as it is.
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        const std::string named = "abtnvfr\\";
        const std::string value = "\a\b\t\n\v\f\r\\";
        // named and value are parallel strings matched by position, so "\t" in the text becomes a
        // tab.
        if (named.find(c) != std::string::npos) {
            out += value[named.find(c)];
        } else if (c >= '0' && c <= '7' && i + 2 < field.size()) {
            out += char((c - '0') * 64 + (field[i + 1] - '0') * 8 + (field[i + 2] - '0'));
            i += 2;
        } else {
            // Any other escaped character keeps its backslash.
            out += '\\';
            out += c;
        }
    }
    return out;
}

std::vector<std::string> Split(const std::string& text, char at)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty parts between two separators are kept. A trailing separator adds no empty last part,
    // so "a\n\nb\n" split at a newline gives "a", "" and "b", and empty text gives none.
    for (size_t end; (end = text.find(at, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    if (start < text.size())
        parts.push_back(text.substr(start));
    return parts;
}

// Every named source gives exactly one record, also those that could not be
// added (with the reason), whatever bytes their names hold.
TEST_F(Cli, OneRecordPerNamedSourceWhateverTheName)
{
    // The names hold a newline, a tab, a terminal escape sequence and a backslash, the missing one
    // never exists, and newline is named twice.
    const std::string newline = Wav("new\nline.wav", 0.1, 8000, 1);
    const std::string tab = Wav("tab\there.wav", 1.0, 8000, 1);
    const std::string escape = Wav(std::string("esc\x1b[1mape\\.wav"), 0.1, 8000, 1);
    const std::string missing = dir.File("gone\n\tmissing.wav");
    const std::string junk = dir.File("junk\r.wav");
    testsupport::WriteText(junk, "not audio");
    const std::vector<std::string> names = {newline, tab, escape, missing, junk, newline};
    std::string args = "-f wav -o out";
    for (const std::string& n : names)
        args += " " + Quote(n);

    Result r = RunCli(args);
    EXPECT_EQ(r.code, 1);
    // In this mode every field is escaped, so no record breaks across lines or holds a stray tab,
    // and splitting on newline then tab recovers each record.
    const std::vector<std::string> lines = Split(r.out, '\n');
    // The duplicate newline name gives no second record, so six names yield five lines.
    ASSERT_EQ(lines.size(), 5u) << r.out;
    std::vector<std::pair<std::string, std::string>> records;
    for (const std::string& line : lines) {
        const std::vector<std::string> fields = Split(line, '\t');
        ASSERT_EQ(fields.size(), 2u) << line;
        records.emplace_back(Unescape(fields[0]), Unescape(fields[1]));
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {newline, "new\nline.wav"},
        {tab, "tab\there.wav"},
        {escape, "esc\x1b[1mape\\.wav"},
        {missing, "Failed to load (No such file or directory)"},
        {junk, "Failed to load"}};
    EXPECT_EQ(records, expected);
    // 1.0 s at 8000 Hz is 8000 frames, showing the tab-named source converted in full.
    EXPECT_EQ(testsupport::FfmpegDecode(dir.File("out/tab\there.wav")).Frames(), 8000u);

    // --null: the same records, fields as they are, each ended by a NUL.
    r = RunCli("--null --exists overwrite " + args);
    std::vector<std::string> fields = Split(r.out, '\0');
    ASSERT_EQ(fields.size(), 10u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(fields[2 * i], expected[i].first);
        EXPECT_EQ(fields[2 * i + 1], expected[i].second);
    }

    // The probe lists the same sources, a refused one with its reason.
    r = RunCli("--probe " + Quote(tab) + " " + Quote(missing));
    EXPECT_EQ(r.code, 1);
    // Probe output escapes the same way: the tab shows as \t, and the missing name's newline and
    // tab as \n\t.
    EXPECT_EQ(r.out, dir.File("tab\\there.wav") + "\t00:01\t128 kbps\t8000 Hz\tMono\n" +
                         dir.File("gone\\n\\tmissing.wav") + "\tFailed to load (No such file or directory)\n");
}

TEST_F(Cli, BrokenSettingsLineKeepsTheOtherValuesAndIsToldOnce)
{
    // The third line opens a group that never closes. Values before and after it must both still
    // apply: this run makes FLAC, and the second run skips.
    StoreOptions("OutputFormat=3200\nDestOutputFolderOpt=199\n[this group never closes\nTargetExistsOpt=33\n");
    const std::string a = Wav("a.wav", 0.1, 44100, 2);
    Result r = RunCli(Quote(a));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, a + "\ta.flac\n");
    // The broken file is kept as a numbered .corrupt.1 backup. Stderr holds exactly one line, led
    // by the program name and quoting the backup path.
    const std::string backup = dir.File("conf/transonia.ini.corrupt.1");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("transonia-cli: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\"" + backup + "\""), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(backup));
    // The next run reads the repaired file silently; TargetExistsOpt 33 holds.
    r = RunCli(Quote(a));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, a + "\tTarget exists and skipped\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Cli, SettingsFifoNeverBlocksAndProbingNeedsNoFormat)
{
    const std::string a = Wav("a.wav", 1.0, 8000, 1);
    fs::create_directories(dir.File("conf"));
    // A FIFO stands as the settings file; reading it would wait for a writer. The run still
    // returns, reports it as not a regular file, and leaves it in place.
    ASSERT_EQ(::mkfifo(dir.File("conf/transonia.ini").c_str(), 0600), 0);
    Result r = RunCli("--probe " + Quote(a));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, a + "\t00:01\t128 kbps\t8000 Hz\tMono\n");
    EXPECT_NE(r.err.find("is not a regular file"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_fifo(dir.File("conf/transonia.ini")));

    fs::remove(dir.File("conf/transonia.ini"));
    // An unknown stored format does not stop --probe, which needs no output format, but a
    // conversion with it is refused with status 2.
    StoreOptions("OutputFormat=4242\n");
    r = RunCli("--probe " + Quote(a));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, a + "\t00:01\t128 kbps\t8000 Hz\tMono\n");
    EXPECT_EQ(RunCli(Quote(a)).code, 2);
}

}  // namespace
