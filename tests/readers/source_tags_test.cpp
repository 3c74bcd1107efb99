// Tags of sources that the general tag parser misreads or refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include "readers/AiffReader.h"
#include "readers/BassReader.h"
#include "readers/SourceTags.h"
#include "readers/SourceType.h"
#include "readers/WmaReader.h"
#include "tests/support/MusicFixtures.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// A FLAC file with an empty metadata block of a type no FLAC reader knows
// (100) right after STREAMINFO.
std::string FlacWithUnknownBlock(const TempDir& dir)
{
    const std::string path = EncodeSine(dir, "u.flac",
                                        "-c:a flac -metadata title=Song -metadata artist=piman "
                                        "-metadata comment=Said",
                                        0.1);
    std::vector<uint8_t> b = ReadBytes(path);
    EXPECT_EQ(std::memcmp(b.data(), "fLaC", 4), 0);
    EXPECT_EQ(b[4] & 0x80, 0);  // STREAMINFO is not the last block
    const std::vector<uint8_t> block = {100, 0, 0, 0};
    b.insert(b.begin() + 4 + 4 + 34, block.begin(), block.end());
    WriteBytes(path, b);
    return path;
}

TEST(SourceTags, FlacWithABlockOfAnUnknownTypeIsReadBlockByBlock)
{
    TempDir dir;
    const std::string path = FlacWithUnknownBlock(dir);
    {
        // The case: the general parser gives nothing for this file.
        TagLib::FileRef ref(path.c_str(), false);
        EXPECT_TRUE(ref.isNull());
    }
    TagSet tags;
    EXPECT_TRUE(ReadSourceDetails(path, kSourceFlac, false, tags));
    EXPECT_EQ(tags.title, "Song");
    EXPECT_EQ(tags.artist, "piman");
    EXPECT_EQ(tags.comment, "Said");
}

TEST(SourceTags, DescriptionIsTheCommentOnlyWithoutComment)
{
    TempDir dir;
    TagSet tags;
    const std::string a = EncodeSine(dir, "a.flac", "-c:a flac -metadata DESCRIPTION=Said", 0.1);
    ReadSourceDetails(a, kSourceFlac, false, tags);
    EXPECT_EQ(tags.comment, "Said");
}

TEST(SourceTags, CoverBesideTheSourceInAnyLetterCase)
{
    TempDir dir;
    const std::string wav = EncodeSine(dir, "a.wav", "-c:a pcm_s16le", 0.1);
    TagSet tags;
    EXPECT_FALSE(ReadSourceDetails(wav, kSourceWave, true, tags));
    WriteBytes(dir.File("Front.JPG"), {1, 2, 3});
    WriteBytes(dir.File("folder.jpg"), {4, 5, 6});
    EXPECT_TRUE(ReadSourceDetails(wav, kSourceWave, true, tags));
    EXPECT_EQ(tags.cover.data, (std::vector<uint8_t>{4, 5, 6}));  // folder.jpg comes before front.jpg
    EXPECT_EQ(tags.cover.mimeType, "image/jpeg");
    TagSet none;
    EXPECT_FALSE(ReadSourceDetails(wav, kSourceWave, false, none));
    EXPECT_TRUE(none.cover.Empty());
}

// AIFF text chunks: NAME, AUTH, "(c) " and ANNO, without an ID3 chunk.
TEST(SourceTags, AiffTextChunksGiveTitleAuthorCopyrightAndComment)
{
    TempDir dir;
    const std::string path = EncodeSine(dir, "t.aiff", "-c:a pcm_s16be -write_id3v2 0", 0.1);
    std::vector<uint8_t> b = ReadBytes(path);
    auto chunk = [&b](const char* id, const std::string& text) {
        PutText(b, id);
        PutBE32(b, static_cast<uint32_t>(text.size()));
        PutText(b, text);
        if (text.size() & 1)
            b.push_back(0);
    };
    chunk("NAME", "Song");
    chunk("AUTH", "Band");
    chunk("(c) ", "2011 Owner");
    chunk("ANNO", "First note");
    chunk("ANNO", "Second");
    const uint32_t form = static_cast<uint32_t>(b.size() - 8);
    b[4] = form >> 24, b[5] = (form >> 16) & 0xFF, b[6] = (form >> 8) & 0xFF, b[7] = form & 0xFF;
    WriteBytes(path, b);

    CAiffReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    TagSet tags;
    ASSERT_EQ(r.GetTags(tags), 1);
    EXPECT_EQ(tags.title, "Song");
    EXPECT_EQ(tags.artist, "Band");
    EXPECT_EQ(tags.copyright, "2011 Owner");
    EXPECT_EQ(tags.comment, "First note; Second");
}

// An XM module under a ".mod" name: its title is the module's own, as the
// module library reports it, not bytes of another layout.
TEST(SourceTags, ExtendedModuleNamedModKeepsItsTitle)
{
    TempDir dir;
    WriteBytes(dir.File("area.mod"), MinimalXm());
    CBassReader r;
    ASSERT_EQ(r.Open(dir.File("area.mod"), 22050), 1);
    TagSet tags;
    ASSERT_EQ(r.GetTags(tags), 1);
    EXPECT_EQ(tags.title, "transonia test");
}

// An ASF header whose maximum bit rate is unknown (all ones).
TEST(SourceTags, UnknownAsfBitRateIsTakenFromSizeAndDuration)
{
    TempDir dir;
    const std::string path = dir.File("u.wma");
    ASSERT_EQ(testsupport::Run("ffmpeg -v error -nostdin -y -f lavfi -i sine=f=440:d=1:r=22050 -c:a wmav2 -b:a 64k " + Quote(path)),
              0);
    std::vector<uint8_t> b = ReadBytes(path);
    // File Properties object: its GUID, then 8 bytes size; max bit rate at body offset 76.
    static const uint8_t kGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                      0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    auto it = std::search(b.begin(), b.end(), std::begin(kGuid), std::end(kGuid));
    ASSERT_NE(it, b.end());
    const size_t body = static_cast<size_t>(it - b.begin()) + 24;
    std::memset(&b[body + 76], 0xFF, 4);
    WriteBytes(path, b);

    SetWmRuntimeLoaderForTesting(nullptr);
    ASSERT_NE(LoadWmRuntime(), 0);
    CWmaReader r;
    ASSERT_EQ(r.Open(path, 0), 1);
    EXPECT_GT(r.GetBitRate(), 40);
    EXPECT_LT(r.GetBitRate(), 120);
}

}  // namespace
