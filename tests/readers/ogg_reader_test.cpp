/*
 * Tests the Ogg Vorbis reader on files written by the shared fixture helpers. It checks how Vorbis
 * comments become tags, the format fields, block sizes, decoded samples, the fold of six channels
 * to two, and what happens on damaged input. MakeOgg encodes a sine at amplitude 0.3 with the
 * given comments. The six-channel test decodes the same file directly through the vorbisfile API
 * as its reference.
 */
#include "readers/OggReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/support/OggFixtures.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// Writes the file into dir and returns its path; a failed write is only recorded with EXPECT, so
// the test goes on with that path.
std::string MakeOgg(const TempDir& dir, const std::string& name, int channels, int frames,
                    const std::vector<std::string>& comments, int rate = 44100)
{
    const std::string path = dir.File(name);
    EXPECT_TRUE(WriteOggVorbis(path, Sine(frames, channels, rate, 330.0, 0.3), channels, rate, comments));
    return path;
}

TEST(OggReader, CommentsByKeyWithoutRegardToCaseSeveralValuesJoined)
{
    TempDir dir;
    // With its 8-byte key this entry is one byte over the 1000-byte limit, so it is dropped.
    const std::string longComment = "COMMENT=" + std::string(993, 'x');  // 1001 bytes
    // Keys match in any case but only as whole keys, so TITLEX is not a title. Repeated keys are
    // joined with "; ". In the last ALBUM entry the valid two-byte UTF-8 sequence is kept while
    // the lone 0xFF byte becomes '?'.
    const std::string path =
        MakeOgg(dir, "t.ogg", 2, 4410,
                {"title=Song", "ARTIST=First", "ARTIST=Second", "Album=Disc", "DATE=1999", "GENRE=Jazz",
                 "COMMENT=short", longComment, "TRACKNUMBER=7", "COMPOSER=Writer", "COPYRIGHT=Owner",
                 "TITLEX=not a title", "ALBUM=K\xC3\xBChe \xFF"});
    COggReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    TagSet tags;
    ASSERT_EQ(r.GetTags(tags), 1);
    EXPECT_EQ(tags.title, "Song");
    EXPECT_EQ(tags.artist, "First; Second");
    EXPECT_EQ(tags.album, "Disc; K\xC3\xBChe ?");
    EXPECT_EQ(tags.year, "1999");
    EXPECT_EQ(tags.genre, "Jazz");
    EXPECT_EQ(tags.comment, "short");  // the 1001-byte comment is left out
    EXPECT_EQ(tags.track, "7");
    EXPECT_EQ(tags.composer, "Writer");
    EXPECT_EQ(tags.copyright, "Owner");
    EXPECT_NE(r.GetVendor().find("Xiph"), std::string::npos);

    // Exactly 1000 bytes still counts.
    const std::string path2 = MakeOgg(dir, "k.ogg", 1, 4410, {"COMMENT=" + std::string(992, 'y')});
    // 8 + 992 = 1000 bytes, exactly the limit, so the value is kept; Open on an open reader
    // replaces the previous file.
    ASSERT_EQ(r.Open(path2, 0), 1);
    ASSERT_EQ(r.GetTags(tags), 1);
    EXPECT_EQ(tags.comment.size(), 992u);

    // DESCRIPTION is the comment when there is no COMMENT, and only then.
    ASSERT_EQ(r.Open(MakeOgg(dir, "d.ogg", 1, 4410, {"DESCRIPTION=Said"}), 0), 1);
    ASSERT_EQ(r.GetTags(tags), 1);
    EXPECT_EQ(tags.comment, "Said");
    ASSERT_EQ(r.Open(MakeOgg(dir, "e.ogg", 1, 4410, {"DESCRIPTION=Said", "COMMENT=Meant"}), 0), 1);
    ASSERT_EQ(r.GetTags(tags), 1);
    EXPECT_EQ(tags.comment, "Meant");
}

TEST(OggReader, NoCommentsGiveNineEmptyTags)
{
    TempDir dir;
    COggReader r;
    // With no comments GetTags still returns 1 and clears every field, including the title set
    // beforehand.
    ASSERT_EQ(r.Open(MakeOgg(dir, "n.ogg", 1, 4410, {}), 0), 1);
    TagSet tags;
    tags.title = "old";
    EXPECT_EQ(r.GetTags(tags), 1);
    EXPECT_TRUE(tags.Empty());
}

TEST(OggReader, BlockSizesFactsAndSamples)
{
    TempDir dir;
    struct Layout {
        int channels;
        int most;
    };
    // most is the largest frame count one Read may return: 1152 for mono, 1024 for stereo.
    for (const Layout l : {Layout{1, 1152}, Layout{2, 1024}}) {
        const std::string path = MakeOgg(dir, "b" + std::to_string(l.channels) + ".ogg", l.channels, 22050, {});
        COggReader r;
        ASSERT_EQ(r.Open(path, 0), 1);
        EXPECT_EQ(r.GetSampleRate(), 44100);
        EXPECT_EQ(r.GetChannels(), l.channels);
        EXPECT_EQ(r.GetOutputChannels(), l.channels);
        EXPECT_EQ(r.GetBitsPerSample(), 16);
        // 22050 frames at 44100 Hz is 0.5 s, which truncates to 0.
        EXPECT_EQ(r.GetDuration(), 0);  // half a second, truncated
        EXPECT_GT(r.GetBitRate(), 0);
        // Compressed bytes of the audio pages (the header pages do not count).
        const int64_t fileSize = int64_t(ReadBytes(path).size());
        EXPECT_GT(r.GetTotal(), fileSize / 2);
        EXPECT_LT(r.GetTotal(), fileSize);
        std::vector<int16_t> left(1152), right(1152), got;
        int biggest = 0;
        // Read is called until it returns 0 or less, with both buffers sized 1152.
        for (int32_t n; (n = r.Read(left.data(), right.data())) > 0;) {
            biggest = std::max(biggest, n);
            EXPECT_LE(n, l.most);
            for (int i = 0; i < n; ++i) {
                got.push_back(left[i]);
                if (l.channels == 2)
                    got.push_back(right[i]);
            }
        }
        EXPECT_GT(biggest, 0);
        EXPECT_EQ(r.GetPosition(), fileSize);  // ov_raw_tell at the end of the file
        ASSERT_EQ(got.size(), size_t(22050 * l.channels));  // every frame that went in
        for (int c = 0; c < l.channels; ++c) {
            // Each channel carries its own tone, 330 Hz times its channel number plus one. A
            // 0.3-amplitude sine has a level of 0.3 x 32767 / sqrt 2.
            EXPECT_NEAR(EstimateFrequency(got, l.channels, c, 44100), 330.0 * (c + 1), 15.0);
            EXPECT_NEAR(Rms(got, l.channels, c), 0.3 * 32767 / std::sqrt(2.0), 600.0);
        }
    }
}

TEST(OggReader, SixChannelsFoldInTheVorbisOrder)
{
    TempDir dir;
    const std::string path = MakeOgg(dir, "six.ogg", 6, 8820, {});
    // The plain decode of the same file, frame by frame.
    OggVorbis_File vf;
    // Reference decode with ov_read: little-endian, 16-bit words, signed. n is in bytes, so n / 2
    // interleaved samples are appended, six per frame.
    ASSERT_EQ(ov_fopen(path.c_str(), &vf), 0);
    std::vector<int16_t> raw;
    char buf[4096];
    int link;
    for (long n; (n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &link)) > 0;) {
        const auto* s = reinterpret_cast<const int16_t*>(buf);
        raw.insert(raw.end(), s, s + n / 2);
    }
    ov_clear(&vf);

    COggReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    EXPECT_EQ(r.GetChannels(), 6);
    EXPECT_EQ(r.GetOutputChannels(), 2);
    std::vector<int16_t> left(1152), right(1152);
    size_t frame = 0;
    for (int32_t n; (n = r.Read(left.data(), right.data())) > 0;) {
        EXPECT_LE(n, 341);
        for (int i = 0; i < n; ++i, ++frame) {
            ASSERT_LT(frame * 6 + 5, raw.size());
            const int16_t* s = &raw[frame * 6];
            // Vorbis order is FL, C, FR, SL, SR, LFE, so s[1] + s[5] is C + LFE. Scaled by 0.707
            // and truncated, it is added to FL + SL on the left and FR + SR on the right, then
            // clamped; one step of difference is allowed.
            const int c = int((s[1] + s[5]) * 0.707f);
            const int l = std::clamp(s[0] + s[3] + c, -32768, 32767);
            const int rr = std::clamp(s[2] + s[4] + c, -32768, 32767);
            ASSERT_NEAR(left[i], l, 1) << frame;
            ASSERT_NEAR(right[i], rr, 1) << frame;
        }
    }
    // Every frame of the reference decode was read, no more and no fewer.
    EXPECT_EQ(frame * 6, raw.size());
}

TEST(OggReader, ForeignAndDamagedFiles)
{
    TempDir dir;
    WriteText(dir.File("text.ogg"), "not an ogg file at all\n");
    COggReader r;
    // Text and a missing file both fail to open, and Read afterwards returns 0.
    EXPECT_EQ(r.Open(dir.File("text.ogg"), 0), 0);
    EXPECT_EQ(r.Open(dir.File("missing.ogg"), 0), 0);
    std::vector<int16_t> left(1152), right(1152);
    EXPECT_EQ(r.Read(left.data(), right.data()), 0);

    // Cut in half, and with a run of garbage across several pages: whatever
    // opens reads to an end.
    std::vector<uint8_t> bytes = ReadBytes(MakeOgg(dir, "src.ogg", 2, 44100, {"TITLE=x"}));
    WriteBytes(dir.File("cut.ogg"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    // Overwrites the middle third with a fixed byte pattern.
    for (size_t i = bytes.size() / 3; i < bytes.size() * 2 / 3; ++i)
        bytes[i] = uint8_t(i * 131u);
    WriteBytes(dir.File("holed.ogg"), bytes);
    for (const char* name : {"cut.ogg", "holed.ogg"}) {
        // A file that fails to open is skipped; one that opens must reach its end in under 10000
        // blocks.
        if (r.Open(dir.File(name), 0) == 0)
            continue;
        int blocks = 0;
        while (r.Read(left.data(), right.data()) > 0)
            ASSERT_LT(++blocks, 10000) << name;
    }
    r.Close();
}

}  // namespace
