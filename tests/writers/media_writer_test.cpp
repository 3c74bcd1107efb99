/*
 * Tests CMediaWriter by building writers through Make, opening them, feeding planar 16-bit blocks
 * and closing them. Results are checked through the writer's own getters, ffprobe/ffmpeg helpers
 * or CMediaReader. Each test sets the parameters (and tags) before Open, and Write only after it.
 * FileSizeLimit lowers the process file-size limit around Write or Close to imitate a full disk.
 * The tests then expect the failing write to report 0 and the partial target file to be gone.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/resource.h>

#include "readers/MediaReader.h"
#include "tests/support/TestSupport.h"
#include "writers/MediaWriter.h"
#include "writers/OutputCatalogue.h"

namespace {

using namespace testsupport;

// This is one writer configuration: a container name, a codec identifier, the sample rate, the
// channel count and the requested bit rate.
struct WriterSetup {
    const char* container;
    int32_t codec;
    int32_t rate;
    int32_t channels;
    int32_t bitRate;
};

// Make only configures the writer and does not open it. Callers can still call SetTags or check
// Open's return value themselves.
std::unique_ptr<CMediaWriter> Make(const WriterSetup& s, const std::string& path)
{
    auto w = std::make_unique<CMediaWriter>();
    const MediaWriterParams params{s.container, s.codec};
    w->SetCodecParams(&params);
    w->SetSampleRate(s.rate);
    w->SetChannels(s.channels);
    w->SetBitRate(s.bitRate);
    w->SetOutputPath(path);
    return w;
}

// Writes frames of a 441 Hz sine in engine-sized blocks; false when a Write failed.
bool WriteSine(CMediaWriter& w, int rate, int channels, int frames)
{
    // The sine is interleaved; index channels-1 picks the right sample in stereo and the same
    // sample again in mono.
    const std::vector<int16_t> s = Sine(frames, channels, rate, 441.0, 0.5);
    std::vector<int16_t> l(kMaxBlockFrames), r(kMaxBlockFrames);
    // The input is split into blocks of kMaxBlockFrames, and the last block takes whatever
    // remains.
    for (int at = 0; at < frames; at += kMaxBlockFrames) {
        const int n = std::min(kMaxBlockFrames, frames - at);
        for (int i = 0; i < n; ++i) {
            l[i] = s[static_cast<size_t>(at + i) * channels];
            r[i] = s[static_cast<size_t>(at + i) * channels + (channels - 1)];
        }
        // Mono gets a null right plane.
        if (!w.Write(l.data(), channels == 2 ? r.data() : nullptr, n))
            return false;
    }
    return true;
}

TEST(MediaWriter, CodecBitRateRules)
{
    struct Case {
        const char* what;
        WriterSetup setup;
        // This is what CodecBitRate must report. For PCM it is rate × bits × channels, whatever
        // was requested: 22050×16×1 = 352800, 8000×8×2 = 128000, 48000×24×2 = 2304000. For G.726
        // it is the rate times the stored bits, so 8000×4 = 32000 and 8000×2 = 16000.
        int64_t wantBitRate;
        // This is what StoredBitRate must report, which is the request unchanged. The exception is
        // G.726, where the request counts bits: 7 is out of range and becomes 4, while 2 stays 2.
        int32_t wantStored;
    } cases[] = {
        {"MP3 stereo", {"mp3", codec::kMp3, 44100, 2, 128000}, 128000, 128000},
        {"PCM 16-bit mono", {"wav", codec::kPcmS16le, 22050, 1, 128000}, 352800, 128000},
        {"PCM 8-bit stereo", {"wav", codec::kPcmU8, 8000, 2, 0}, 128000, 0},
        {"PCM 24-bit", {"wav", codec::kPcmS24le, 48000, 2, 0}, 2304000, 0},
        {"G.726 out of range", {"wav", codec::kAdpcmG726, 8000, 1, 7}, 32000, 4},
        {"G.726 two bits", {"wav", codec::kAdpcmG726, 8000, 1, 2}, 16000, 2},
        {"Microsoft GSM", {"wav", codec::kGsmMs, 8000, 1, 64000}, 13000, 64000},
        {"GSM in AIFF", {"aiff", codec::kGsm, 8000, 1, 0}, 13000, 0},
        {"IMA ADPCM", {"wav", codec::kAdpcmImaWav, 8000, 1, 0}, 32000, 0},
        {"AC-3", {"ac3", codec::kAc3, 48000, 2, 192000}, 192000, 192000},
        // LAME's bit rates by MPEG version: the request snaps to what it encodes.
        {"MP3 above MPEG-2.5's range", {"wav", codec::kMp3, 8000, 1, 320000}, 64000, 320000},
        {"MP3 above MPEG-2's range", {"mp3", codec::kMp3, 22050, 2, 320000}, 160000, 320000},
        {"MP3 between MPEG-1 rates", {"mp3", codec::kMp3, 48000, 2, 300000}, 320000, 300000},
    };
    for (const Case& c : cases) {
        // A fresh folder per case means the fixed name "out" never collides. ASSERT stops at the
        // first case that fails to open.
        TempDir dir;
        auto w = Make(c.setup, dir.File("out"));
        ASSERT_NE(w->Open(), 0) << c.what;
        EXPECT_EQ(w->CodecBitRate(), c.wantBitRate) << c.what;
        EXPECT_EQ(w->StoredBitRate(), c.wantStored) << c.what;
        w->Close();
    }
}

// The WAV header states the bit rate the MP3 frames really have, so players
// work out the right duration (a kept 320 kbit/s request showed a fifth).
TEST(MediaWriter, Mp3InWavStatesTheEncodedBitRate)
{
    TempDir dir;
    // This is the combination that the rules table shows snapping from 320000 to 64000.
    auto w = Make({"wav", codec::kMp3, 8000, 1, 320000}, dir.File("a.wav"));
    ASSERT_NE(w->Open(), 0);
    // 16000 frames at 8000 Hz is 2 s of audio.
    ASSERT_TRUE(WriteSine(*w, 8000, 1, 16000));
    w->Close();
    // 2 s and the encoder's delay and padding (with 320 kbit/s kept: 0.43 s).
    EXPECT_NEAR(FfProbe(dir.File("a.wav")).duration, 2.1, 0.15);
}

TEST(MediaWriter, FlacKeepsTheLibraryDefaultBitRate)
{
    TempDir dir;
    // The 777 request must not be adopted as the codec's bit rate.
    auto w = Make({"flac", codec::kFlac, 44100, 2, 777}, dir.File("a.flac"));
    ASSERT_NE(w->Open(), 0);
    EXPECT_NE(w->CodecBitRate(), 777);
    w->Close();
}

TEST(MediaWriter, GlobalHeaderWhereTheContainerAsks)
{
    // `want` says whether the writer must ask for a global codec header with this container.
    struct Case { WriterSetup setup; bool want; } cases[] = {
        {{"mp4", codec::kAac, 44100, 2, 128000}, true},
        {{"ipod", codec::kAlac, 44100, 2, 0}, true},
        {{"matroska", codec::kMp2, 44100, 2, 128000}, true},
        {{"flv", codec::kMp3, 44100, 2, 128000}, true},
        {{"wav", codec::kPcmS16le, 44100, 2, 0}, false},
        {{"adts", codec::kAac, 44100, 2, 128000}, false},
        {{"mp3", codec::kMp3, 44100, 2, 128000}, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        auto w = Make(c.setup, dir.File("out"));
        ASSERT_NE(w->Open(), 0) << c.setup.container;
        EXPECT_EQ(w->GlobalHeader(), c.want) << c.setup.container;
        w->Close();
    }
}

TEST(MediaWriter, RefusesWhatItCannotWrite)
{
    // Every case must fail at Open.
    const WriterSetup cases[] = {
        {"wav", 0x1000a, 44100, 2, 0},           // PCM unsigned 16-bit: no such option
        {"nosuchmuxer", codec::kMp3, 44100, 2, 128000},
        {"wav", 0x7777, 44100, 2, 0},            // unknown identifier
        {"mp4", codec::kAmrNb, 8000, 1, 12200},  // the MP4 muxer refuses AMR: its header fails
        {"3gp", codec::kAmrNb, 16000, 1, 12200}, // AMR-NB is 8000 Hz mono
        {"wav", codec::kPcmS16le, 44100, 3, 0},
        {"mp3", codec::kMp3, 44100, 2, 128000},  // with an unwritable path below
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        TempDir dir;
        // Only the last case gets a path inside folders that do not exist.
        const std::string path = i + 1 == std::size(cases) ? dir.File("no/such/folder/x") : dir.File("x");
        auto w = Make(cases[i], path);
        EXPECT_EQ(w->Open(), 0) << cases[i].container << " " << cases[i].codec;
        int16_t block[4] = {};
        // Write on a writer whose Open failed must return 0 too.
        EXPECT_EQ(w->Write(block, block, 4), 0);
        w->Close();  // harmless after a failed Open
    }
}

TEST(MediaWriter, ShortWriteIsPaddedAndDrainedOnClose)
{
    TempDir dir;
    const std::string path = dir.File("short.mp3");
    auto w = Make({"mp3", codec::kMp3, 44100, 2, 128000}, path);
    ASSERT_NE(w->Open(), 0);
    // 1152 samples per channel is the MP3 frame size.
    EXPECT_EQ(w->FrameSize(), 1152);
    // 300 frames do not fill one frame, so the output depends on what Close flushes.
    ASSERT_TRUE(WriteSine(*w, 44100, 2, 300));  // less than one frame
    w->Close();
    const Decoded d = FfmpegDecode(path);
    EXPECT_EQ(d.channels, 2);
    // The decoded length must be at least the 300 written frames and at most three frames' worth,
    // which is 3456.
    EXPECT_GE(d.Frames(), 300u);
    EXPECT_LE(d.Frames(), 1152u * 3);
    EXPECT_GT(Rms(d.samples, 2, 0), 500.0);
}

TEST(MediaWriter, TagsOnlyWhenPresent)
{
    TempDir dir;
    const std::string bare = dir.File("bare.mka");
    auto w = Make({"matroska", codec::kMp2, 44100, 2, 128000}, bare);
    // Only the title is set. Empty strings and a track of 0 must leave no tag at all, as checked
    // below.
    w->SetTags("Only Title", "", "", "", "", "", "", "", 0);
    ASSERT_NE(w->Open(), 0);
    ASSERT_TRUE(WriteSine(*w, 44100, 2, 2000));
    w->Close();
    EXPECT_EQ(FfProbeTag(bare, "title"), "Only Title");
    EXPECT_EQ(FfProbeTag(bare, "artist"), "");
    // The author is checked because a set artist is also expected under "author" (see the full
    // file below).
    EXPECT_EQ(FfProbeTag(bare, "author"), "");
    EXPECT_EQ(FfProbeTag(bare, "track"), "");

    const std::string full = dir.File("full.mka");
    // Assigning to w destroys the first writer, which is already closed.
    w = Make({"matroska", codec::kMp2, 44100, 2, 128000}, full);
    w->SetTags("T", "Ar", "Al", "Ge", "2001", "Co", "Cm", "Cp", 5);
    ASSERT_NE(w->Open(), 0);
    ASSERT_TRUE(WriteSine(*w, 44100, 2, 2000));
    w->Close();
    EXPECT_EQ(FfProbeTag(full, "artist"), "Ar");
    EXPECT_EQ(FfProbeTag(full, "author"), "Ar");
    EXPECT_EQ(FfProbeTag(full, "album"), "Al");
    EXPECT_EQ(FfProbeTag(full, "genre"), "Ge");
    EXPECT_EQ(FfProbeTag(full, "date"), "2001");
    EXPECT_EQ(FfProbeTag(full, "comment"), "Co");
    EXPECT_EQ(FfProbeTag(full, "composer"), "Cm");
    EXPECT_EQ(FfProbeTag(full, "copyright"), "Cp");
    // The track and year are read back through CMediaReader's own tag reader as well as through
    // ffprobe.
    CMediaReader r;
    ASSERT_NE(r.Open(full, 0), 0);
    TagSet tags;
    ASSERT_NE(r.GetTags(tags), 0);
    EXPECT_EQ(tags.track, "5");
    EXPECT_EQ(tags.year, "2001");
}

TEST(MediaWriter, AmrNbIn3gpPlaysAndFollowsTheBitRate)
{
    TempDir dir;
    uintmax_t sizes[2] = {};
    const int32_t rates[2] = {4750, 12200};
    for (int i = 0; i < 2; ++i) {
        const std::string path = dir.File("amr" + std::to_string(i) + ".3gp");
        auto w = Make({"3gp", codec::kAmrNb, 8000, 1, rates[i]}, path);
        ASSERT_NE(w->Open(), 0);
        // 8000 frames at 8000 Hz gives the 1 s duration checked below.
        ASSERT_TRUE(WriteSine(*w, 8000, 1, 8000));
        w->Close();
        sizes[i] = std::filesystem::file_size(path);
        const Probe p = FfProbe(path);
        EXPECT_EQ(p.codec, "amr_nb");
        EXPECT_EQ(p.rate, 8000);
        EXPECT_EQ(p.channels, 1);
        EXPECT_NEAR(p.duration, 1.0, 0.05);
        const Decoded d = FfmpegDecode(path);
        // The decoded tone must be within 25 Hz of the 441 Hz written.
        EXPECT_NEAR(EstimateFrequency(d.samples, 1, 0, 8000), 441.0, 25.0);
    }
    // 50 frames of 13 bytes (4.75 kbit/s) against 50 of 32 bytes (12.2 kbit/s).
    EXPECT_GT(sizes[1], sizes[0] + 50 * 15);
}

// A full disk, imitated by a file-size limit: writes past it fail (EFBIG)
// as they would with ENOSPC.
class FileSizeLimit {
public:
    // This saves the current limit and SIGXFSZ handler, then ignores the signal. An over-limit
    // write then fails with EFBIG instead of the signal's default action ending the test process.
    // Only the soft limit changes.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The destructor restores the limit first and then the previous signal handler.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    // This holds the limit as it was before construction.
    rlimit m_saved{};
    // This holds the SIGXFSZ handler that was in place before construction.
    void (*m_oldHandler)(int) = nullptr;
};

TEST(MediaWriter, FullDiskFailsTheWriteAndTheTarget)
{
    TempDir dir;
    const std::string path = dir.File("full.wav");
    auto w = Make({"wav", codec::kPcmS16le, 44100, 2, 0}, path);
    ASSERT_NE(w->Open(), 0);
    bool failed = false;
    {
        // The 100 KiB limit is set only after Open succeeded, so opening runs without it.
        FileSizeLimit limit(100 * 1024);
        std::vector<int16_t> block(kMaxBlockFrames, 1000);
        // This tries at most 200 blocks and stops at the first Write that returns 0.
        for (int i = 0; i < 200 && !failed; ++i)
            failed = w->Write(block.data(), block.data(), kMaxBlockFrames) == 0;
        EXPECT_TRUE(failed);
        // A failure is sticky, so a later Write must fail as well.
        EXPECT_EQ(w->Write(block.data(), block.data(), kMaxBlockFrames), 0) << "stays failed";
        // Close runs while the limit is still in force, before the scope ends.
        w->Close();
    }
    // The limit has been restored by now, so only the writer's own cleanup decides whether the
    // file exists.
    EXPECT_FALSE(std::filesystem::exists(path)) << "the incomplete target is removed";
}

TEST(MediaWriter, FullDiskDuringCloseRemovesTheTarget)
{
    TempDir dir;
    const std::string path = dir.File("tail.flac");
    auto w = Make({"flac", codec::kFlac, 44100, 2, 0}, path);
    ASSERT_NE(w->Open(), 0);
    // These writes happen with no limit and must succeed.
    ASSERT_TRUE(WriteSine(*w, 44100, 2, 4000));  // still in the encoder and the output buffer
    {
        // At 64 bytes, the data still to be written at Close cannot fit.
        FileSizeLimit limit(64);
        w->Close();
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(MediaWriter, StereoWriterWithoutRightPlaneUsesLeft)
{
    TempDir dir;
    const std::string path = dir.File("dup.wav");
    auto w = Make({"wav", codec::kPcmS16le, 8000, 2, 0}, path);
    ASSERT_NE(w->Open(), 0);
    // Three samples go into a stereo writer with no right plane.
    int16_t left[3] = {100, -200, 300};
    ASSERT_NE(w->Write(left, nullptr, 3), 0);
    w->Close();
    const Decoded d = FfmpegDecode(path);
    ASSERT_EQ(d.samples.size(), 6u);
    // The decoded samples are interleaved L,R pairs, each holding the same left sample.
    EXPECT_EQ(d.samples, (std::vector<int16_t>{100, 100, -200, -200, 300, 300}));
}

TEST(MediaWriter, LargeWriteOfSampleCodec)
{
    TempDir dir;
    const std::string path = dir.File("big.wav");
    auto w = Make({"wav", codec::kPcmS16le, 22050, 1, 0}, path);
    ASSERT_NE(w->Open(), 0);
    // 20000 samples are handed over in a single Write call.
    std::vector<int16_t> samples(20000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 7);
    ASSERT_NE(w->Write(samples.data(), nullptr, 20000), 0);
    w->Close();
    const Decoded d = FfmpegDecode(path);
    // 16-bit PCM must round-trip bit for bit.
    EXPECT_EQ(d.samples, samples);
}

}  // namespace
