/*
 * Tests the AMR writer end to end, then the catalogue rows that build it from Settings. Each
 * writer test sets params and an output path, calls Open, feeds PCM through Write and closes. It
 * then checks the file's frame types with AmrFrameTypes or decodes it with CAmrReader. Samples are
 * held until a whole frame exists: 160 for narrow-band, 320 for wide-band. Close pads any
 * remainder into one more frame and leaves the writer idle. The catalogue tests check that the amr
 * row follows AMRType, that the awb row is wide-band, and that a writer which cannot open leaves
 * no file.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <vector>

#include "readers/AmrReader.h"
#include "tests/support/AmrFiles.h"
#include "tests/support/TestSupport.h"
#include "writers/AmrWriter.h"

using namespace testsupport;

namespace {

// Builds writer params; a nonzero narrow selects narrow-band. Both modes default to 6, the value
// the writer also uses when SetCodecParams is never called.
AmrWriterParams Params(int narrow, int dtx = 0, int nbMode = 6, int wbMode = 6)
{
    AmrWriterParams p;
    p.narrowBand = narrow;
    p.dtx = dtx;
    p.narrowBandMode = nbMode;
    p.wideBandMode = wbMode;
    return p;
}

TEST(AmrWriter, NarrowBandBuffersPartialFrames)
{
    TempDir dir;
    const std::string path = dir.File("n.amr");
    CAmrWriter w;
    // Narrow-band mode 7, so every frame read back from this file must have type 7.
    const AmrWriterParams p = Params(1, 0, 7);
    w.SetCodecParams(&p);
    w.SetOutputPath(path);
    ASSERT_EQ(w.Open(), 1);
    EXPECT_EQ(w.FrameSize(), 160);

    const std::vector<int16_t> pcm = Sine(200, 1, 8000, 440);
    EXPECT_EQ(w.Write(pcm.data(), nullptr, 100), 1);
    // 100 is less than 160, so no frame can be encoded yet and all 100 samples stay held.
    EXPECT_EQ(w.Buffered(), 100);
    EXPECT_EQ(AmrFrameTypes(path).size(), 0u);  // only buffered so far
    EXPECT_EQ(w.Write(pcm.data() + 100, nullptr, 100), 1);
    // 100 held plus 100 new is 200 samples: one 160-sample frame is encoded and 200 - 160 = 40
    // stay held.
    EXPECT_EQ(w.Buffered(), 40);
    EXPECT_EQ(AmrFrameTypes(path).size(), 1u);  // 100 buffered + 60 new

    w.Close();
    EXPECT_EQ(AmrFrameTypes(path), (std::vector<int>{7, 7}));  // the 40 padded to a frame
    EXPECT_EQ(w.FrameSize(), 0);  // reset
}

TEST(AmrWriter, WideBandThousandSamples)
{
    TempDir dir;
    const std::string path = dir.File("w.awb");
    CAmrWriter w;
    // Wide-band with mode 8; the narrow-band mode 6 is ignored for this file.
    const AmrWriterParams p = Params(0, 0, 6, 8);
    w.SetCodecParams(&p);
    w.SetOutputPath(path);
    ASSERT_EQ(w.Open(), 1);
    EXPECT_EQ(w.FrameSize(), 320);
    const std::vector<int16_t> pcm = Sine(1000, 1, 16000, 440);
    EXPECT_EQ(w.Write(pcm.data(), nullptr, 1000), 1);
    // 1000 = 3 × 320 + 40, so three frames reach the file and 40 samples stay held.
    EXPECT_EQ(AmrFrameTypes(path).size(), 3u);
    EXPECT_EQ(w.Buffered(), 40);
    w.Close();
    EXPECT_EQ(AmrFrameTypes(path), (std::vector<int>{8, 8, 8, 8}));

    // The file is one the reader opens: 4 frames of 320 samples.
    CAmrReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    int16_t left[kMaxBlockFrames];
    // 4 frames × 320 = 1280 samples; the reader hands them out as 1152 and then the remaining 128.
    EXPECT_EQ(r.Read(left, nullptr), 1152);
    EXPECT_EQ(r.Read(left, nullptr), 128);
}

TEST(AmrWriter, ExactFramesLeaveNothingBuffered)
{
    TempDir dir;
    const std::string path = dir.File("e.amr");
    CAmrWriter w;
    const AmrWriterParams p = Params(1);
    w.SetCodecParams(&p);
    w.SetOutputPath(path);
    ASSERT_EQ(w.Open(), 1);
    const std::vector<int16_t> pcm = Sine(480, 1, 8000, 440);
    EXPECT_EQ(w.Write(pcm.data(), nullptr, 160), 1);
    EXPECT_EQ(w.Buffered(), 0);
    EXPECT_EQ(AmrFrameTypes(path).size(), 1u);
    // A zero-sample Write succeeds and changes nothing.
    EXPECT_EQ(w.Write(pcm.data(), nullptr, 0), 1);
    // 320 samples are exactly two frames, so nothing stays held.
    EXPECT_EQ(w.Write(pcm.data() + 160, nullptr, 320), 1);
    EXPECT_EQ(w.Buffered(), 0);
    w.Close();  // nothing buffered: no extra frame
    EXPECT_EQ(AmrFrameTypes(path).size(), 3u);
}

TEST(AmrWriter, DefaultsAndResetAfterClose)
{
    TempDir dir;
    CAmrWriter w;
    // No SetCodecParams: narrow-band, mode 6 (10.2 kbit/s).
    w.SetOutputPath(dir.File("d.amr"));
    ASSERT_EQ(w.Open(), 1);
    const std::vector<int16_t> pcm = Sine(160, 1, 8000, 440);
    EXPECT_EQ(w.Write(pcm.data(), nullptr, 160), 1);
    w.Close();
    EXPECT_EQ(AmrFrameTypes(dir.File("d.amr")), (std::vector<int>{6}));
    // After Close the writer is idle again: Write refuses, a second Close is harmless.
    EXPECT_EQ(w.Write(pcm.data(), nullptr, 160), 0);
    w.Close();
}

TEST(AmrWriter, DestroyedWithoutCloseStillFinishesTheFile)
{
    TempDir dir;
    const std::string path = dir.File("x.awb");
    {
        // The writer lives only in this block so that its destructor runs before the file is
        // inspected.
        CAmrWriter w;
        // Wide-band with DTX on and mode 2. Only 100 samples are written, so the single frame can
        // only come from the destructor padding the partial frame.
        const AmrWriterParams p = Params(0, 1, 0, 2);
        w.SetCodecParams(&p);
        w.SetOutputPath(path);
        ASSERT_EQ(w.Open(), 1);
        const std::vector<int16_t> pcm = Sine(100, 1, 16000, 440);
        EXPECT_EQ(w.Write(pcm.data(), nullptr, 100), 1);
    }
    EXPECT_EQ(AmrFrameTypes(path), (std::vector<int>{2}));
}

TEST(AmrWriter, OpenFailsWithoutAFile)
{
    TempDir dir;
    CAmrWriter w;
    const AmrWriterParams p = Params(1);
    w.SetCodecParams(&p);
    // The parent folders do not exist, so Open fails, and Write on a writer that never opened
    // returns 0.
    w.SetOutputPath(dir.File("no/such/folder/x.amr"));
    EXPECT_EQ(w.Open(), 0);
    const int16_t s[160] = {};
    EXPECT_EQ(w.Write(s, nullptr, 160), 0);

    CAmrWriter bad;
    const AmrWriterParams q = Params(0, 0, 6, 9);  // no wide-band mode 9
    bad.SetCodecParams(&q);
    bad.SetOutputPath(dir.File("x.awb"));
    // An invalid mode alone makes Open return 0, even though the path is writable.
    EXPECT_EQ(bad.Open(), 0);
}

// A file that cannot grow (here: a file size limit, as a full disk would do)
// makes Write report 0 instead of pretending the frames were stored.
TEST(AmrWriter, WriteReportsAFailedFileWrite)
{
    TempDir dir;
    const std::string path = dir.File("full.amr");
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so that growing past the limit makes the write call fail instead of
    // ending the test process, which is the signal's default action.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Caps the size of any file this process writes at 200 bytes.
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    int32_t result = 1;
    int calls = 0;
    {
        CAmrWriter w;
        const AmrWriterParams p = Params(1, 0, 7);
        w.SetCodecParams(&p);
        w.SetOutputPath(path);
        if (w.Open() == 1) {
            const std::vector<int16_t> pcm = Sine(1600, 1, 8000, 440);
            // The bound of 20 calls ends the loop even if no write ever fails.
            while (result == 1 && calls < 20) {
                result = w.Write(pcm.data(), nullptr, 1600);
                ++calls;
            }
            // Once failed, it stays failed.
            EXPECT_EQ(w.Write(pcm.data(), nullptr, 160), 0);
            w.Close();
        }
    }
    // The old limit and handler are restored after the writer is gone, so later tests in the same
    // process can write files again.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(calls, 1);  // ten 32-byte frames do not fit in 200 bytes
    EXPECT_LE(ReadBytes(path).size(), 200u);
}

// Writer to reader: a tone comes back at its frequency and level.
TEST(AmrWriter, RoundTripThroughTheReader)
{
    TempDir dir;
    // Narrow-band first, then wide-band with the same tone.
    for (int narrow : {1, 0}) {
        const int rate = narrow ? 8000 : 16000;
        const std::string path = dir.File(narrow ? "r.amr" : "r.awb");
        CAmrWriter w;
        const AmrWriterParams p = Params(narrow, 0, 7, 8);
        w.SetCodecParams(&p);
        w.SetOutputPath(path);
        ASSERT_EQ(w.Open(), 1);
        // rate / 2 samples is half a second of a 500 Hz tone at the band's rate.
        const std::vector<int16_t> pcm = Sine(rate / 2, 1, rate, 500, 0.5);
        // Fed in blocks of 1152 samples with a shorter last block; narrow-band 4000 = 3 × 1152 +
        // 544.
        for (size_t off = 0; off < pcm.size(); off += 1152)
            ASSERT_EQ(w.Write(&pcm[off], nullptr, int32_t(std::min<size_t>(1152, pcm.size() - off))), 1);
        w.Close();

        CAmrReader r;
        ASSERT_EQ(r.Open(path, 0), 1);
        std::vector<int16_t> got;
        int16_t left[kMaxBlockFrames];
        int32_t n;
        while ((n = r.Read(left, nullptr)) > 0)
            got.insert(got.end(), left, left + n);
        // Whole frames: the last partial frame was padded.
        const size_t frame = narrow ? 160 : 320;
        // Rounds up to whole frames: narrow-band (4000 + 159) / 160 × 160 = 4000, and wide-band
        // 8000 is also 25 frames of 320.
        EXPECT_EQ(got.size(), (pcm.size() + frame - 1) / frame * frame);
        // Only the middle half is measured, which keeps the codec's start-up and the padded end
        // out of the estimate.
        std::vector<int16_t> body(got.begin() + long(got.size() / 4), got.begin() + long(got.size() * 3 / 4));
        EXPECT_NEAR(EstimateFrequency(body, 1, 0, rate), 500.0, 25.0);
        EXPECT_GT(Rms(body, 1, 0), 0.5 * Rms(pcm, 1, 0));
    }
}

}  // namespace

#include "settings/Settings.h"
#include "writers/OutputCatalogue.h"

namespace {

// One catalogue case: the row and AMRType to use, then the header the file must start with, its
// sample rate and the frame type of its first frame.
struct CatalogueCase {
    int32_t formatId;
    int32_t amrType;
    const char* magic;
    int32_t rate;
    int32_t mode;  // expected frame type: the mode setting of the band used
};

class AmrCatalogueRows : public ::testing::TestWithParam<CatalogueCase> {};

// The "amr" row follows AMRType; the "awb" row is always wide-band.
TEST_P(AmrCatalogueRows, CreateWriterForFormatUsesTheSettings)
{
    const CatalogueCase c = GetParam();
    OutputCatalogue list;
    BuildOutputCatalogue(list);
    const OutputFormatEntry* row = FindOutputFormat(list, c.formatId);
    ASSERT_NE(row, nullptr);

    Settings s;
    s.AMRType = c.amrType;
    // Each mode setting gets a different value, so the first frame type shows which setting the
    // writer used: 2 for narrow-band, 4 for wide-band in the amr row, 7 for the awb row.
    s.AMRMode = 2;
    s.AMRWBMode = 4;
    s.AWBMode = 7;
    s.AMRDTX = 0;
    s.AWBDTX = 0;
    WriterContext context;
    context.settings = &s;

    TempDir dir;
    const std::string path = dir.File(std::string("t.") + row->extension);
    // The source is 44100 Hz stereo, but the created writer reports its own rate and mono, and the
    // tone below is made at that rate.
    CreatedWriter created = CreateWriterForFormat(*row, context, path, 44100, 2);
    ASSERT_NE(created.writer, nullptr);
    EXPECT_EQ(created.sampleRate, c.rate);
    EXPECT_EQ(created.channels, 1);
    // rate / 10 samples is 100 ms: 800 samples make 5 narrow-band frames of 160, and 1600 samples
    // make 5 wide-band frames of 320.
    const std::vector<int16_t> pcm = Sine(c.rate / 10, 1, c.rate, 440);
    EXPECT_EQ(created.writer->Write(pcm.data(), nullptr, int32_t(pcm.size())), 1);
    created.writer->Close();
    // Destroying the writer before the file is read guarantees that it has let go of the file.
    created.writer.reset();

    const std::vector<uint8_t> bytes = ReadBytes(path);
    const std::string magic = c.magic;
    ASSERT_GT(bytes.size(), magic.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + long(magic.size())), magic);
    const std::vector<int> types = AmrFrameTypes(path);
    ASSERT_EQ(types.size(), 5u);  // 100 ms
    EXPECT_EQ(types[0], c.mode);
    // An independent probe of the file must report the same rate.
    EXPECT_EQ(FfProbe(path).rate, c.rate);
}

// 5500 is the amr row and 5600 the awb row. AMRType 0 makes the amr row narrow-band and 1 makes it
// wide-band, while the awb row is wide-band either way.
INSTANTIATE_TEST_SUITE_P(Rows, AmrCatalogueRows,
                         ::testing::Values(CatalogueCase{5500, 0, "#!AMR\n", 8000, 2},
                                           CatalogueCase{5500, 1, "#!AMR-WB\n", 16000, 4},
                                           CatalogueCase{5600, 0, "#!AMR-WB\n", 16000, 7},
                                           CatalogueCase{5600, 1, "#!AMR-WB\n", 16000, 7}));

TEST(AmrCatalogue, WriterThatCannotOpenIsNotReturned)
{
    OutputCatalogue list;
    BuildOutputCatalogue(list);
    Settings s;
    s.AMRMode = 42;  // foreign stored value: the module refuses it
    WriterContext context;
    context.settings = &s;
    TempDir dir;
    const std::string path = dir.File("bad.amr");
    CreatedWriter created = CreateWriterForFormat(*FindOutputFormat(list, 5500), context, path, 8000, 1);
    EXPECT_EQ(created.writer, nullptr);
    // A writer that fails to open is dropped and leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(AmrCatalogue, ParamsFromSettings)
{
    Settings s;
    s.AMRType = 0;
    s.AMRDTX = 1;
    s.AWBDTX = 0;
    s.AMRMode = 1;
    s.AMRWBMode = 3;
    s.AWBMode = 5;
    // With false (the amr row) the band comes from AMRType, DTX from AMRDTX and the wide-band mode
    // from AMRWBMode. With true (the awb row) the band is always wide, DTX comes from AWBDTX and
    // the wide-band mode from AWBMode. narrowBandMode is taken from AMRMode in both cases.
    AmrWriterParams amr = AmrParamsFromSettings(s, false);
    EXPECT_EQ(amr.narrowBand, 1);
    EXPECT_EQ(amr.dtx, 1);
    EXPECT_EQ(amr.narrowBandMode, 1);
    EXPECT_EQ(amr.wideBandMode, 3);
    EXPECT_EQ(AmrSampleRate(amr), 8000);
    AmrWriterParams awb = AmrParamsFromSettings(s, true);
    EXPECT_EQ(awb.narrowBand, 0);
    EXPECT_EQ(awb.dtx, 0);
    EXPECT_EQ(awb.narrowBandMode, 1);
    EXPECT_EQ(awb.wideBandMode, 5);
    EXPECT_EQ(AmrSampleRate(awb), 16000);
}

}  // namespace
