/*
 * Tests CWmaReader against the Windows Media runtime, first with files made by ffmpeg and read
 * through the real runtime, then with a fake runtime that serves chosen samples. The loader
 * override is cleared in SetUp and TearDown, so each test starts from the real loader; the
 * buffering tests install LoadFake instead and point g_fake at their own FakeFile, from which
 * FakeReader serves samples. Audio leaves the reader in blocks of at most kMaxBlockFrames frames
 * split into left and right planes, and ReadAll joins them back into one interleaved vector.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "readers/WmaReader.h"
#include "tests/support/TestSupport.h"
#include "wmrt/AsfHeader.h"
#include "writers/WmaFormatList.h"
#include "writers/WmaWriter.h"

using namespace testsupport;

namespace {

// Every frame of the file through the reader.
std::vector<int16_t> ReadAll(CWmaReader& r, int* reads = nullptr)
{
    std::vector<int16_t> out;
    int16_t left[kMaxBlockFrames], right[kMaxBlockFrames];
    // Read returns the frame count of one block, and 0 or less at the end; the guard stops the
    // loop after 100000 blocks if the reader never reports an end.
    for (int guard = 0; guard < 100000; ++guard) {
        int32_t n = r.Read(left, right);
        if (n <= 0)
            break;
        EXPECT_LE(n, kMaxBlockFrames);
        if (reads)
            ++*reads;
        for (int i = 0; i < n; ++i) {
            out.push_back(left[i]);
            // Values are interleaved only when the reader gives two channels, so a mono file
            // yields one value per frame.
            if (r.GetOutputChannels() == 2)
                out.push_back(right[i]);
        }
    }
    return out;
}


// Every test starts from the real runtime, loaded.
class WmaReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetWmRuntimeLoaderForTesting(nullptr);
        // Every test in this fixture needs the real runtime; if it cannot load, the test fails
        // here.
        ASSERT_NE(LoadWmRuntime(), 0);
    }
    void TearDown() override { SetWmRuntimeLoaderForTesting(nullptr); }

    // Builds a 440 Hz sine of the given rate, channel count and length, encoded at 64 kb/s; args
    // comes before the codec options so a test can add metadata.
    std::string MakeWma(const std::string& name, const std::string& args, int rate = 22050, int channels = 1,
                        double seconds = 0.5)
    {
        std::string path = m_dir.File(name);
        char dur[32];
        // Formats the length to three decimals, so 0.5 gives d=0.500.
        std::snprintf(dur, sizeof dur, "%.3f", seconds);
        int rc = testsupport::Run("ffmpeg -v error -nostdin -y -f lavfi -i sine=f=440:d=" + std::string(dur) +
                     ":r=" + std::to_string(rate) + " -ac " + std::to_string(channels) + " " + args +
                     " -c:a wmav2 -b:a 64k " + Quote(path));
        EXPECT_EQ(rc, 0);
        return path;
    }

    TempDir m_dir;
};

TEST_F(WmaReaderTest, ReadsTagsAndAudioOfAnFfmpegFile)
{
    std::string path = MakeWma("t.wma",
                               "-metadata title=Title -metadata artist=Artist -metadata album=Album "
                               "-metadata genre=Rock -metadata WM/Year=1999 -metadata comment=Nice "
                               "-metadata composer=Comp -metadata copyright=Copy -metadata track=07",
                               44100, 2, 0.5);
    CWmaReader r;
    ASSERT_NE(r.Open(path, 0), 0);
    EXPECT_EQ(r.GetSampleRate(), 44100);
    EXPECT_EQ(r.GetChannels(), 2);
    EXPECT_EQ(r.GetOutputChannels(), 2);
    EXPECT_EQ(r.GetBitsPerSample(), 16);
    EXPECT_EQ(r.GetBitRate(), 64);
    // GetTotal counts 100-nanosecond units, so dividing by 1e7 gives seconds; GetDuration
    // truncates the 0.5 s file to 0.
    EXPECT_NEAR(r.GetTotal() / 1e7, 0.5, 0.1);
    EXPECT_EQ(r.GetDuration(), 0);  // whole seconds, truncated
    EXPECT_EQ(r.HasAudio(), 1);

    TagSet tags;
    ASSERT_EQ(r.GetTags(tags), 1);
    EXPECT_EQ(tags.title, "Title");
    EXPECT_EQ(tags.artist, "Artist");
    EXPECT_EQ(tags.album, "Album");
    EXPECT_EQ(tags.genre, "Rock");
    EXPECT_EQ(tags.year, "1999");
    EXPECT_EQ(tags.comment, "Nice");
    EXPECT_EQ(tags.composer, "Comp");
    EXPECT_EQ(tags.copyright, "Copy");
    EXPECT_EQ(tags.track, "7");  // the text 07

    auto pcm = ReadAll(r);
    // pcm holds two values per stereo frame, hence the division by 2 before dividing by the rate.
    EXPECT_NEAR(pcm.size() / 2 / 44100.0, 0.5, 0.1);
    EXPECT_NEAR(EstimateFrequency(pcm, 2, 0, 44100), 440.0, 20.0);
    EXPECT_NEAR(r.GetPosition() / 1e7, 0.5, 0.15);
    r.Close();
    // After Close the reader reports a rate of 0, and GetTags still succeeds with an empty title
    // and a track of "0".
    EXPECT_EQ(r.GetSampleRate(), 0);
    EXPECT_EQ(r.GetTags(tags), 1);
    EXPECT_EQ(tags.title, "");
    EXPECT_EQ(tags.track, "0");
    r.Close();  // twice is harmless
}

TEST_F(WmaReaderTest, TrackAsNumberAndMissingTrack)
{
    // The same file twice: the track as stored by the media library (the
    // text "5"), then turned into a 32-bit number in place.
    std::string text = MakeWma("n.wma", "-metadata track=5");
    std::string number = m_dir.File("n2.wma");
    std::filesystem::copy_file(text, number);
    // Rewrites the copy's WM/TrackNumber attribute as a 32-bit number; reading the header back
    // below confirms the stored type.
    ASSERT_TRUE(wmrt::asf::PatchDwordAttributes(number, {{"WM/TrackNumber", 5}}));
    std::vector<wmrt::asf::Attribute> attrs;
    ASSERT_TRUE(wmrt::asf::ReadHeaderAttributes(number, &attrs));
    bool sawDword = false;
    for (const auto& a : attrs)
        sawDword |= a.name == "WM/TrackNumber" && a.type == wmrt::AttrType::Dword;
    EXPECT_TRUE(sawDword);

    // The text form and the number form of the track must both read back as "5".
    for (const std::string& path : {text, number}) {
        CWmaReader r;
        ASSERT_NE(r.Open(path, 0), 0);
        TagSet tags;
        r.GetTags(tags);
        EXPECT_EQ(tags.track, "5");
    }
    CWmaReader r;
    ASSERT_NE(r.Open(MakeWma("none.wma", "-metadata title=x"), 0), 0);
    TagSet tags;
    EXPECT_EQ(r.GetTags(tags), 1);
    // A file without a track gives "0", not an empty string, while other missing tags stay empty.
    EXPECT_EQ(tags.track, "0");
    EXPECT_EQ(tags.artist, "");
}

TEST_F(WmaReaderTest, MissingDurationReportsZero)
{
    // Written to a pipe the file is a broadcast: no length in its header.
    std::string path = m_dir.File("live.asf");
    ASSERT_EQ(testsupport::Run("ffmpeg -v error -nostdin -f lavfi -i sine=d=0.5:r=22050 -c:a wmav2 -b:a 32k -f asf pipe:1 > " +
                  Quote(path)),
              0);
    CWmaReader r;
    ASSERT_NE(r.Open(path, 0), 0);
    // With no length in the header, both GetTotal and GetDuration are 0, yet the file still opens
    // and reads.
    EXPECT_EQ(r.GetTotal(), 0);
    EXPECT_EQ(r.GetDuration(), 0);
    EXPECT_EQ(r.GetOutputChannels(), 1);
    int16_t left[kMaxBlockFrames];
    EXPECT_GT(r.Read(left, nullptr), 0);  // mono: no right buffer needed
}

TEST_F(WmaReaderTest, TruncatedFileEndsCleanly)
{
    std::string path = MakeWma("long.asf", "", 22050, 1, 1.0);
    auto bytes = ReadBytes(path);
    std::string cut = m_dir.File("cut.asf");
    // Keeps only the first half of the bytes, so decoding has to stop early: fewer than 22050
    // values means less than the full second of mono at 22050 Hz.
    WriteBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    CWmaReader r;
    ASSERT_NE(r.Open(cut, 0), 0);
    auto pcm = ReadAll(r);
    EXPECT_GT(pcm.size(), 0u);
    EXPECT_LT(pcm.size(), 22050u);
    int16_t left[kMaxBlockFrames];
    EXPECT_EQ(r.Read(left, nullptr), 0);  // stays at the end
}

TEST_F(WmaReaderTest, RefusesFilesItCannotRead)
{
    CWmaReader r;
    EXPECT_EQ(r.Open(m_dir.File("missing.wma"), 0), 0);
    WriteText(m_dir.File("junk.wma"), "not a media file at all");
    EXPECT_EQ(r.Open(m_dir.File("junk.wma"), 0), 0);
    // After a failed open of a file the runtime was asked about, HasAudio still reports 1; in
    // WithoutRuntimeNothingOpens, where no runtime exists, it stays 0.
    EXPECT_EQ(r.HasAudio(), 1);  // the runtime looked at it
    int16_t left[kMaxBlockFrames], right[kMaxBlockFrames];
    // Read after a failed open returns 0 frames.
    EXPECT_EQ(r.Read(left, right), 0);
}

TEST_F(WmaReaderTest, WithoutRuntimeNothingOpens)
{
    // A loader that always fails leaves no runtime: LoadWmRuntime returns 0, IsWmRuntimeLoaded is
    // false and WmRuntime is null, so Open fails and HasAudio stays 0.
    SetWmRuntimeLoaderForTesting([](wmrt::RuntimeEntryPoints*) { return false; });
    EXPECT_EQ(LoadWmRuntime(), 0);
    EXPECT_FALSE(IsWmRuntimeLoaded());
    EXPECT_EQ(WmRuntime(), nullptr);
    CWmaReader r;
    EXPECT_EQ(r.Open(MakeWma("a.wma", ""), 0), 0);
    EXPECT_EQ(r.HasAudio(), 0);
}

// A runtime that hands out samples of chosen sizes, to see the reader's
// buffering.
struct FakeFile {
    // Each inner vector is one sample of interleaved 16-bit values; GetNextSample hands them out
    // in order.
    std::vector<std::vector<int16_t>> samples;  // interleaved
    uint16_t channels = 2;
    int rate = 8000;
};
// Shared by the fake runtime and the buffering fixture, which sets it in SetUp and clears it in
// TearDown; FakeReader dereferences it, so it must be set while a fake reader is in use.
FakeFile* g_fake = nullptr;

// A header with no attributes: every lookup reports NotFound, and the buffering test shows the
// reader still returns its tags, with a track of "0".
class FakeHeader : public wmrt::IHeaderInfo {
public:
    wmrt::Status GetAttributeByName(uint16_t, const std::string&, wmrt::AttrType*, uint8_t*, uint16_t*) override
    {
        return wmrt::Status::NotFound;
    }
    wmrt::Status AddAttribute(uint16_t, const std::string&, uint16_t*, wmrt::AttrType, uint16_t, const uint8_t*,
                              uint32_t) override
    {
        return wmrt::Status::Unsupported;
    }
};

class FakeReader : public wmrt::ISyncReader {
public:
    wmrt::Status Open(const std::string&) override { return wmrt::Status::Ok; }
    wmrt::Status Close() override { return wmrt::Status::Ok; }
    // Builds a profile with video as stream 1 and audio as stream 2, so reading the first stream
    // would give nothing.
    wmrt::Status GetProfile(std::unique_ptr<wmrt::IProfile>* profile) override
    {
        std::unique_ptr<wmrt::IProfileManager> pm;
        wmrt::CreateProfileManager(&pm);
        pm->CreateEmptyProfile(wmrt::kProfileVersion9, profile);
        std::unique_ptr<wmrt::IStreamConfig> video, audio;
        (*profile)->CreateNewStream(wmrt::MajorType::Video, &video);
        video->SetStreamNumber(1);
        (*profile)->AddStream(*video);
        (*profile)->CreateNewStream(wmrt::MajorType::Audio, &audio);
        audio->SetStreamNumber(2);
        return (*profile)->AddStream(*audio);
    }
    wmrt::Status SetStreamsSelected(uint16_t s, bool) override
    {
        // Only stream 2, the audio one, may be selected; any other stream number is rejected.
        return s == 2 ? wmrt::Status::Ok : wmrt::Status::InvalidArgument;
    }
    wmrt::Status SetReadStreamSamples(uint16_t, bool) override { return wmrt::Status::Ok; }
    wmrt::Status GetNextSample(uint16_t stream, std::unique_ptr<wmrt::Buffer>* sample, int64_t* time, int64_t*,
                               uint32_t*, uint32_t*, uint16_t*) override
    {
        // Samples come only from stream 2; once all of them are handed out, the fake reports
        // NoMoreSamples.
        if (stream != 2 || m_next >= g_fake->samples.size())
            return wmrt::Status::NoMoreSamples;
        const auto& s = g_fake->samples[m_next];
        *sample = std::make_unique<wmrt::Buffer>(static_cast<uint32_t>(s.size() * 2));
        std::memcpy((*sample)->Data(), s.data(), s.size() * 2);
        (*sample)->SetLength(static_cast<uint32_t>(s.size() * 2));
        *time = static_cast<int64_t>(m_next + 1) * 1000;
        ++m_next;
        return wmrt::Status::Ok;
    }
    wmrt::Status GetOutputCount(uint32_t* count) override
    {
        *count = 2;
        return wmrt::Status::Ok;
    }
    wmrt::Status GetOutputProps(uint32_t output, wmrt::MediaType* type) override
    {
        *type = {};
        // Output 0 is video and output 1 is audio; both carry the FakeFile's channel count and
        // rate.
        type->major = output == 0 ? wmrt::MajorType::Video : wmrt::MajorType::Audio;
        type->wave.channels = g_fake->channels;
        type->wave.samplesPerSec = static_cast<uint32_t>(g_fake->rate);
        return wmrt::Status::Ok;
    }
    wmrt::IHeaderInfo* HeaderInfo() override { return &m_header; }

private:
    // Index of the next sample to hand out; it also sets each sample's time.
    size_t m_next = 0;
    FakeHeader m_header;
};

// Installs the fake sync reader but keeps the real writer and profile manager, which
// FakeReader::GetProfile itself uses to build its profile.
bool LoadFake(wmrt::RuntimeEntryPoints* ep)
{
    ep->CreateSyncReader = [](std::unique_ptr<wmrt::ISyncReader>* r) {
        *r = std::make_unique<FakeReader>();
        return wmrt::Status::Ok;
    };
    ep->CreateWriter = &wmrt::CreateWriter;
    ep->CreateProfileManager = &wmrt::CreateProfileManager;
    return true;
}

class WmaReaderBuffering : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fake = &m_file;
        SetWmRuntimeLoaderForTesting(&LoadFake);
        ASSERT_NE(LoadWmRuntime(), 0);
    }
    void TearDown() override
    {
        SetWmRuntimeLoaderForTesting(nullptr);
        g_fake = nullptr;
    }
    // Frame i holds start + i on the left and its negative on the right, so a value read back
    // shows which frame and which channel it came from.
    static std::vector<int16_t> Ramp(int frames, int channels, int start)
    {
        std::vector<int16_t> v;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                v.push_back(static_cast<int16_t>((start + i) * (c ? -1 : 1)));
        return v;
    }
    FakeFile m_file;
};

TEST_F(WmaReaderBuffering, ABlockEndsInsideASampleAndTheNextGoesOn)
{
    // Samples of 1000 and 700 frames: the first block takes 1000 + 152, the
    // second starts with frame 152 of the second sample.
    m_file.samples = {Ramp(1000, 2, 0), Ramp(700, 2, 1000)};
    CWmaReader r;
    ASSERT_NE(r.Open("fake.wma", 0), 0);
    EXPECT_EQ(r.GetChannels(), 2);
    EXPECT_EQ(r.GetSampleRate(), 8000);
    int16_t left[kMaxBlockFrames], right[kMaxBlockFrames];
    // The first block is full, taking frames across the boundary between the two samples.
    ASSERT_EQ(r.Read(left, right), kMaxBlockFrames);
    EXPECT_EQ(r.GetPosition(), 2000);  // the time of the last sample fetched
    for (int i = 0; i < kMaxBlockFrames; ++i) {
        ASSERT_EQ(left[i], i);
        ASSERT_EQ(right[i], -i);
    }
    // The second block holds the rest: 1700 - 1152 = 548 frames, starting with frame 1152.
    ASSERT_EQ(r.Read(left, right), 1700 - kMaxBlockFrames);
    EXPECT_EQ(left[0], kMaxBlockFrames);
    EXPECT_EQ(right[0], -kMaxBlockFrames);
    EXPECT_EQ(left[1700 - kMaxBlockFrames - 1], 1699);
    // Once every sample has been used, Read returns 0.
    EXPECT_EQ(r.Read(left, right), 0);
    TagSet tags;
    EXPECT_EQ(r.GetTags(tags), 1);  // always, even with nothing in the header
    EXPECT_EQ(tags.track, "0");
    // The fake header gives no length and no bit rate, so both read as 0.
    EXPECT_EQ(r.GetTotal(), 0);
    EXPECT_EQ(r.GetBitRate(), 0);
}

TEST_F(WmaReaderBuffering, ALargeSampleGrowsTheBufferByAnEighth)
{
    // 30000 stereo frames = 120000 bytes, more than the 102400 at the start.
    m_file.samples = {Ramp(30000, 2, 0)};
    // 120000 grows by an eighth to 135000, which needs no rounding, and then by 4 to 135004.
    EXPECT_EQ(CWmaReader::GrownBufferSize(120000), 135004u);
    EXPECT_EQ(CWmaReader::GrownBufferSize(102401), 115204u);  // 115201 rounded down to 115200, + 4
    CWmaReader r;
    EXPECT_EQ(r.SampleBufferSize(), CWmaReader::kInitialBufferSize);
    ASSERT_NE(r.Open("fake.wma", 0), 0);
    int reads = 0;
    auto pcm = ReadAll(r, &reads);
    // The buffer grows only when a sample larger than it arrives, and keeps the grown size
    // afterwards.
    EXPECT_EQ(r.SampleBufferSize(), 135004u);
    ASSERT_EQ(pcm.size(), 60000u);
    // Each read gives at most kMaxBlockFrames frames, so 30000 frames need the rounded-up
    // quotient, which is 27 reads at 1152 frames per block.
    EXPECT_EQ(reads, (30000 + kMaxBlockFrames - 1) / kMaxBlockFrames);
    for (int i = 0; i < 30000; ++i)
        ASSERT_EQ(pcm[2 * i], static_cast<int16_t>(i));
}

TEST_F(WmaReaderBuffering, MonoFillsOnlyTheLeftPlane)
{
    // With one channel, Read fills only the left plane and accepts a null right plane.
    m_file.channels = 1;
    m_file.samples = {Ramp(500, 1, 7)};
    CWmaReader r;
    ASSERT_NE(r.Open("fake.wma", 0), 0);
    EXPECT_EQ(r.GetOutputChannels(), 1);
    int16_t left[kMaxBlockFrames];
    ASSERT_EQ(r.Read(left, nullptr), 500);
    EXPECT_EQ(left[0], 7);
    // The ramp starts at 7, so the last of the 500 frames is 7 + 499 = 506.
    EXPECT_EQ(left[499], 506);
}

}  // namespace
