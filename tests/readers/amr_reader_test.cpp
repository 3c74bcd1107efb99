/*
 * Tests the AMR reader against files encoded on the spot with the narrow- and wide-band encoder
 * modules. MakeAmr writes a file, and ReadAll drains a reader while checking that only the last
 * block is short and that the position never moves back. The tests compare what the reader gives
 * with the OpencoreDecode helper's decode of the same file. Other cases cover samples carried
 * between blocks, choosing the band by the magic, refusing short or foreign files, a truncated
 * last frame, and how the reader factory routes AMR files.
 */
#include <gtest/gtest.h>

#include <vector>

#include "amr/AmrNb.h"
#include "amr/AmrWb.h"
#include "readers/AmrReader.h"
#include "tests/support/AmrFiles.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// Encodes a short two-tone signal with the modules directly: frames x the
// band's frame size samples.
void MakeAmr(const std::string& path, bool narrow, int frames, int mode = 7)
{
    // Narrow band runs at 8000 Hz and wide band at 16000 Hz; n is the number of samples in one
    // encoded frame, which the band test below expects to be 160 or 320.
    const int rate = narrow ? 8000 : 16000;
    const int n = narrow ? kAmrNbFrameSamples : kAmrWbFrameSamples;
    std::vector<int16_t> pcm = Sine(frames * n, 1, rate, 330, 0.4);
    if (narrow) {
        AmrNbEncoder* e = amrnbenc_init(path.c_str(), 0, mode);
        ASSERT_NE(e, nullptr);
        // Each call takes one frame of n samples; size_t(f) makes the offset product size_t rather
        // than int.
        for (int f = 0; f < frames; ++f)
            amrnbenc_encode(e, &pcm[size_t(f) * n]);
        // A failed ASSERT here returns only from MakeAmr, so the calling test carries on and fails
        // at its own later checks.
        ASSERT_EQ(amrnbenc_quit(e), 1);
    } else {
        AmrWbEncoder* e = amrwbenc_init(path.c_str(), 0, mode);
        ASSERT_NE(e, nullptr);
        for (int f = 0; f < frames; ++f)
            amrwbenc_encode(e, &pcm[size_t(f) * n]);
        ASSERT_EQ(amrwbenc_quit(e), 1);
    }
}

// Reads everything, checking the block sizes: 1152 per call until the last.
std::vector<int16_t> ReadAll(CAmrReader& r, int64_t* lastPosition = nullptr)
{
    std::vector<int16_t> out;
    // AMR is mono, so only the left buffer is passed and Read gets nullptr for the right channel.
    int16_t left[kMaxBlockFrames];
    int64_t prev = r.GetPosition();
    bool ended = false;
    for (;;) {
        const int32_t n = r.Read(left, nullptr);
        if (n <= 0)
            break;
        // Once a short block has been seen the stream must be over, so any block after it fails
        // here.
        EXPECT_FALSE(ended) << "a short block before the last one";
        EXPECT_LE(n, kMaxBlockFrames);
        if (n < kMaxBlockFrames)
            ended = true;
        // The byte position may stay the same between calls but must never move back.
        EXPECT_GE(r.GetPosition(), prev);
        prev = r.GetPosition();
        out.insert(out.end(), left, left + n);
    }
    if (lastPosition)
        *lastPosition = prev;
    return out;
}

struct Case {
    bool narrow;
    int frames;
};

class AmrReaderBands : public ::testing::TestWithParam<Case> {};

// The reader delivers exactly what opencore's own decode of the file gives,
// no sample lost or repeated across the carry-over.
TEST_P(AmrReaderBands, MatchesOpencoreDecode)
{
    const Case c = GetParam();
    TempDir dir;
    const std::string path = dir.File(c.narrow ? "a.amr" : "a.awb");
    MakeAmr(path, c.narrow, c.frames);

    CAmrReader r;
    // The 44100 passed to Open does not show up in the reported rate, which stays the file's 8000
    // or 16000.
    ASSERT_EQ(r.Open(path, 44100), 1);
    EXPECT_EQ(r.GetSampleRate(), c.narrow ? 8000 : 16000);
    EXPECT_EQ(r.GetChannels(), 1);
    EXPECT_EQ(r.GetOutputChannels(), 1);
    EXPECT_EQ(r.GetBitsPerSample(), 16);
    // Every stored frame is 20 ms: whole seconds of frames.
    EXPECT_EQ(r.GetDuration(), c.frames / 50);
    EXPECT_EQ(r.GetBitRate(), 0);
    const int64_t size = static_cast<int64_t>(ReadBytes(path).size());
    EXPECT_EQ(r.GetTotal(), size);
    // Right after Open the position stands just past the magic, which is 6 bytes for narrow band
    // and 9 for wide band.
    EXPECT_EQ(r.GetPosition(), c.narrow ? 6 : 9);
    TagSet tags;
    EXPECT_EQ(r.GetTags(tags), 0);

    int64_t last = 0;
    const std::vector<int16_t> ours = ReadAll(r, &last);
    const std::vector<int16_t> ref = OpencoreDecode(path);
    // One 20 ms frame is 160 samples at 8000 Hz or 320 at 16000 Hz, so 73 narrow frames decode to
    // 11680 samples.
    ASSERT_EQ(ref.size(), size_t(c.frames) * (c.narrow ? 160 : 320));
    EXPECT_EQ(ours, ref);
    // The position after the last block equals the file size, so every byte has been consumed.
    EXPECT_EQ(last, size);
    EXPECT_EQ(r.Read(nullptr, nullptr), 0);
    // A second Close on a closed reader is accepted, and afterwards the rate reads 0.
    r.Close();
    r.Close();
    EXPECT_EQ(r.GetSampleRate(), 0);
}

// 36 narrow or 18 wide frames make 5760 samples, exactly five blocks of 1152, so nothing is
// carried into a partial block; 50 and 25 frames make one second; the other counts end mid-block.
INSTANTIATE_TEST_SUITE_P(Cases, AmrReaderBands,
                         ::testing::Values(Case{true, 1}, Case{true, 36}, Case{true, 50}, Case{true, 73},
                                           Case{true, 149}, Case{false, 1}, Case{false, 18}, Case{false, 25},
                                           Case{false, 40}, Case{false, 100}));

// 1152 is not a multiple of 160: the first block ends 32 samples into the
// eighth frame and those 128 remaining samples open the second block.
TEST(AmrReader, CarryOverAcrossBlocks)
{
    TempDir dir;
    const std::string path = dir.File("c.amr");
    MakeAmr(path, true, 16);  // 2560 samples: 1152 + 1152 + 256
    const std::vector<int16_t> ref = OpencoreDecode(path);

    CAmrReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    int16_t left[kMaxBlockFrames];
    ASSERT_EQ(r.Read(left, nullptr), 1152);
    EXPECT_TRUE(std::equal(left, left + 1152, ref.begin()));
    ASSERT_EQ(r.Read(left, nullptr), 1152);
    EXPECT_TRUE(std::equal(left, left + 1152, ref.begin() + 1152));
    ASSERT_EQ(r.Read(left, nullptr), 256);
    EXPECT_TRUE(std::equal(left, left + 256, ref.begin() + 2304));
    EXPECT_EQ(r.Read(left, nullptr), 0);
}

TEST(AmrReader, RecognisesTheVariantByItsMagic)
{
    TempDir dir;
    const std::string wb = dir.File("wb.amr");  // extension does not matter
    MakeAmr(wb, false, 3);
    CAmrReader r;
    ASSERT_EQ(r.Open(wb, 0), 1);
    // The file is named .amr yet holds wide-band data, and the 16000 Hz rate shows that the magic
    // decides the band.
    EXPECT_EQ(r.GetSampleRate(), 16000);
    EXPECT_EQ(r.GetPosition(), 9);

    const std::string nb = dir.File("nb.awb");
    MakeAmr(nb, true, 3);
    ASSERT_EQ(r.Open(nb, 0), 1);  // Open on an open reader closes it first
    EXPECT_EQ(r.GetSampleRate(), 8000);
    EXPECT_EQ(r.GetPosition(), 6);
}

TEST(AmrReader, RefusesShortAndForeignFiles)
{
    TempDir dir;
    // A narrow-band magic with two bytes after it: 8 bytes, below the 9 read.
    WriteBytes(dir.File("short.amr"), {'#', '!', 'A', 'M', 'R', '\n', 0x3C, 0x00});
    // A RIFF header behind an .amr name must be refused.
    WriteText(dir.File("foreign.amr"), "RIFF....WAVEfmt ");
    // A magic that begins like AMR but matches neither band's magic is refused as well.
    WriteText(dir.File("mc.amr"), "#!AMR_MC1.0\n\0\0\0\1");
    WriteText(dir.File("empty.amr"), "");
    CAmrReader r;
    // missing.amr is never written, so it covers a file that cannot be opened.
    for (const char* name : {"short.amr", "foreign.amr", "mc.amr", "empty.amr", "missing.amr"}) {
        EXPECT_EQ(r.Open(dir.File(name), 0), 0) << name;
        EXPECT_EQ(r.GetSampleRate(), 0) << name;
        // HasAudio stays 1 even after a failed Open, while a rate of 0 and a Read of 0 show that
        // nothing is open.
        EXPECT_EQ(r.HasAudio(), 1);
        EXPECT_EQ(r.Read(nullptr, nullptr), 0);
    }
}

TEST(AmrReader, TruncatedLastFrameEndsTheStream)
{
    TempDir dir;
    const std::string path = dir.File("t.amr");
    MakeAmr(path, true, 10);
    std::vector<uint8_t> bytes = ReadBytes(path);
    bytes.resize(bytes.size() - 5);  // cut into the last 32-byte frame
    WriteBytes(path, bytes);
    CAmrReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    // Only the nine whole frames decode; the cut tenth frame ends the stream and adds no samples.
    EXPECT_EQ(ReadAll(r).size(), 9u * 160);
}

}  // namespace

#include "readers/MediaReader.h"
#include "readers/ReaderFactory.h"
#include "readers/SourceType.h"

namespace {

TEST(AmrReaderFactory, AmrFilesOpenWithTheAmrReader)
{
    TempDir dir;
    const std::string nb = dir.File("voice.amr");
    const std::string wb = dir.File("voice.awb");
    MakeAmr(nb, true, 5);
    MakeAmr(wb, false, 5);
    EXPECT_EQ(SourceTypeFromPath(nb), kSourceAmr);
    EXPECT_EQ(SourceTypeFromPath(wb), kSourceAmr);
    for (const std::string& path : {nb, wb}) {
        ReaderContext context;
        int32_t answer = 1;
        auto reader = CreateReader(context, path, kSourceAmr, 8000, true, &answer);
        ASSERT_NE(reader, nullptr);
        EXPECT_NE(dynamic_cast<CAmrReader*>(reader.get()), nullptr);
        // The context's DedicatedReaderUsed flag records that the dedicated reader took the file.
        EXPECT_EQ(context.DedicatedReaderUsed, 1);
        reader->Close();
    }
}

TEST(AmrReaderFactory, ForeignContentGoesToTheGenericReader)
{
    TempDir dir;
    const std::string path = dir.File("really-a-wav.amr");
    // FFmpeg writes a 0.2 s, 8000 Hz sine as WAV under an .amr name, so the content disagrees with
    // the extension.
    ASSERT_EQ(testsupport::Run("ffmpeg -v error -nostdin -f lavfi -i 'sine=d=0.2:sample_rate=8000' -f wav " + Quote(path)), 0);
    ReaderContext context;
    int32_t answer = 1;
    auto reader = CreateReader(context, path, kSourceAmr, 8000, true, &answer);
    ASSERT_NE(reader, nullptr);
    // The AMR reader is not used for RIFF content, so the factory hands back another reader and
    // leaves DedicatedReaderUsed at 0.
    EXPECT_EQ(dynamic_cast<CAmrReader*>(reader.get()), nullptr);
    EXPECT_EQ(context.DedicatedReaderUsed, 0);
    reader->Close();
}

}  // namespace
