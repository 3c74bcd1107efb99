/*
 * Tests the genre name table and ReadRiffInfoTags against WAVE files built byte by byte. The
 * helpers nest: subchunks go into a LIST of type INFO, which goes with other chunks into the WAVE
 * form written to a temporary file. The tests check which INFO and DISP texts become tags and how
 * genre numbers are named. They also check that odd-sized chunks are walked past their pad byte
 * and that sizes pointing past the end of the file are cut to what is there.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "readers/Genres.h"
#include "readers/RiffInfoTags.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace testsupport;

using Bytes = std::vector<uint8_t>;

// The size field holds the body length without the pad. An odd body gets one zero pad byte, unless
// pad is false, so the next chunk starts on an even offset.
Bytes Chunk(const std::string& id, const Bytes& body, bool pad = true)
{
    Bytes b;
    PutText(b, id);
    PutLE32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (pad && (body.size() & 1))
        b.push_back(0);
    return b;
}

// Zero-terminated by default, as INFO texts are stored.
Bytes Text(const std::string& s, bool terminate = true)
{
    Bytes b(s.begin(), s.end());
    if (terminate)
        b.push_back(0);
    return b;
}

Bytes Info(const std::vector<Bytes>& subchunks)
{
    Bytes body;
    PutText(body, "INFO");
    for (const Bytes& s : subchunks)
        body.insert(body.end(), s.begin(), s.end());
    return Chunk("LIST", body);
}

// PCM format 1, one channel, 8000 Hz, 16000 bytes per second, 2-byte frames of 16 bits, followed
// by 200 bytes of silent data.
Bytes FmtAndData()
{
    Bytes fmt;
    PutLE16(fmt, 1);
    PutLE16(fmt, 1);
    PutLE32(fmt, 8000);
    PutLE32(fmt, 16000);
    PutLE16(fmt, 2);
    PutLE16(fmt, 16);
    Bytes out = Chunk("fmt ", fmt);
    const Bytes data(200, 0);
    const Bytes d = Chunk("data", data);
    out.insert(out.end(), d.begin(), d.end());
    return out;
}

// The RIFF size is the body length, which starts with the WAVE form type.
std::string Wave(const TempDir& dir, const std::vector<Bytes>& chunks, const std::string& name = "t.wav")
{
    Bytes body;
    PutText(body, "WAVE");
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes file;
    PutText(file, "RIFF");
    PutLE32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    const std::string path = dir.File(name);
    WriteBytes(path, file);
    return path;
}

// Indexes 0 to 147 have names, 148 and -1 give null, and every listed name is non-empty.
TEST(Genres, ListHas148Names)
{
    EXPECT_STREQ(GenreName(0), "Blues");
    EXPECT_STREQ(GenreName(17), "Rock");
    EXPECT_STREQ(GenreName(79), "Hard Rock");
    EXPECT_STREQ(GenreName(80), "Folk");
    EXPECT_STREQ(GenreName(147), "Synthpop");
    EXPECT_EQ(GenreName(148), nullptr);
    EXPECT_EQ(GenreName(-1), nullptr);
    for (int i = 0; i < kGenreCount; ++i)
        EXPECT_GT(std::strlen(kGenreNames[i]), 0u) << i;
}

TEST(RiffInfo, TitleAndYearCut)
{
    TempDir dir;
    // Only the first four characters of ICRD are kept as the year.
    const std::string path = Wave(dir, {FmtAndData(), Info({Chunk("INAM", Text("Song")), Chunk("ICRD", Text("2011-05-03"))})});
    TagSet tags;
    // A field that the file does not set is cleared, not left as it was.
    tags.composer = "stale";
    EXPECT_EQ(ReadRiffInfoTags(path, tags), 1);
    EXPECT_EQ(tags.title, "Song");
    EXPECT_EQ(tags.year, "2011");
    EXPECT_EQ(tags.composer, "");
}

TEST(RiffInfo, EveryTextId)
{
    TempDir dir;
    // Here the INFO list comes before fmt; ISFT and IENG map to no field.
    const std::string path = Wave(dir, {Info({Chunk("INAM", Text("T")), Chunk("IART", Text("Ar")),
                                              Chunk("IPRD", Text("Al")), Chunk("IGNR", Text("Jazz")),
                                              Chunk("ICMT", Text("Cm")), Chunk("ICOP", Text("Cp")),
                                              Chunk("ICRD", Text("1999")), Chunk("ITRK", Text("7")),
                                              Chunk("ISFT", Text("ignored")), Chunk("IENG", Text("skipped"))}),
                                        FmtAndData()});
    TagSet tags;
    ASSERT_EQ(ReadRiffInfoTags(path, tags), 1);
    EXPECT_EQ(tags.title, "T");
    EXPECT_EQ(tags.artist, "Ar");
    EXPECT_EQ(tags.album, "Al");
    EXPECT_EQ(tags.genre, "Jazz");
    EXPECT_EQ(tags.comment, "Cm");
    EXPECT_EQ(tags.copyright, "Cp");
    EXPECT_EQ(tags.year, "1999");
    EXPECT_EQ(tags.track, "7");
    EXPECT_EQ(tags.composer, "");
}

TEST(RiffInfo, GenreRules)
{
    // "(n)" with n inside the table becomes the genre name, while an out-of-range or non-numeric
    // value keeps its text. IGRE holds one byte used as the table index, where 8 gives Jazz and
    // 200 gives nothing. An IGNR text wins over IGRE.
    struct Case {
        std::vector<Bytes> info;
        const char* want;
    } cases[] = {
        {{Chunk("IGNR", Text("(17)"))}, "Rock"},
        {{Chunk("IGNR", Text("(200)"))}, "(200)"},
        {{Chunk("IGNR", Text("(x)"))}, "(x)"},
        {{Chunk("IGRE", Bytes{8})}, "Jazz"},
        {{Chunk("IGRE", Bytes{200})}, ""},
        {{Chunk("IGNR", Text("Polka")), Chunk("IGRE", Bytes{8})}, "Polka"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = Wave(dir, {FmtAndData(), Info(c.info)});
        TagSet tags;
        EXPECT_EQ(ReadRiffInfoTags(path, tags), 1) << c.want;
        EXPECT_EQ(tags.genre, c.want);
    }
}

TEST(RiffInfo, DispTextBecomesTitle)
{
    TempDir dir;
    Bytes disp;
    // DISP body: a 32-bit type of 1 for text, then the zero-terminated text.
    PutLE32(disp, 1);
    PutText(disp, "Shown Name");
    disp.push_back(0);
    // This call checks only the return value, on a TagSet discarded after the statement.
    EXPECT_EQ(ReadRiffInfoTags(Wave(dir, {FmtAndData(), Chunk("DISP", disp)}), *std::make_unique<TagSet>()), 1);
    TagSet tags;
    ReadRiffInfoTags(Wave(dir, {FmtAndData(), Chunk("DISP", disp)}, "b.wav"), tags);
    EXPECT_EQ(tags.title, "Shown Name");

    // An INFO title wins; a DISP of another clipboard format is not text.
    ReadRiffInfoTags(Wave(dir, {Chunk("DISP", disp), Info({Chunk("INAM", Text("Info"))})}, "c.wav"), tags);
    // INFO's title replaces the DISP title even when DISP comes first. A DISP of type 8 gives no
    // tag, and with nothing else in the file the call returns 0.
    EXPECT_EQ(tags.title, "Info");
    Bytes picture;
    PutLE32(picture, 8);
    PutText(picture, "notatext");
    EXPECT_EQ(ReadRiffInfoTags(Wave(dir, {Chunk("DISP", picture)}, "d.wav"), tags), 0);
}

TEST(RiffInfo, OddChunkWithPadByteIsWalked)
{
    TempDir dir;
    const Bytes odd(3, 0x7F);  // its pad byte follows
    // The 3-byte junk chunk is followed by its pad byte, so the LIST is found only if the walk
    // steps over that byte.
    const std::string path = Wave(dir, {Chunk("junk", odd), Info({Chunk("INAM", Text("After Pad"))})});
    TagSet tags;
    ASSERT_EQ(ReadRiffInfoTags(path, tags), 1);
    EXPECT_EQ(tags.title, "After Pad");
}

TEST(RiffInfo, NothingFound)
{
    TempDir dir;
    TagSet tags;
    // A WAVE without INFO or DISP returns 0 and leaves tags empty. A missing file, a RIFF of form
    // AVI and a two-byte file also return 0.
    EXPECT_EQ(ReadRiffInfoTags(Wave(dir, {FmtAndData()}), tags), 0);
    EXPECT_TRUE(tags.Empty());
    EXPECT_EQ(ReadRiffInfoTags(dir.File("missing.wav"), tags), 0);
    WriteBytes(dir.File("x.wav"), {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '});
    EXPECT_EQ(ReadRiffInfoTags(dir.File("x.wav"), tags), 0);
    WriteBytes(dir.File("y.wav"), {'R', 'I'});
    EXPECT_EQ(ReadRiffInfoTags(dir.File("y.wav"), tags), 0);
}

TEST(RiffInfo, LaterInfoListReplacesEarlier)
{
    TempDir dir;
    // The second INFO list replaces the whole first one, so the artist it lacks ends up empty.
    const std::string path =
        Wave(dir, {Info({Chunk("INAM", Text("First")), Chunk("IART", Text("Gone"))}), Info({Chunk("INAM", Text("Second"))})});
    TagSet tags;
    ASSERT_EQ(ReadRiffInfoTags(path, tags), 1);
    EXPECT_EQ(tags.title, "Second");
    EXPECT_EQ(tags.artist, "");
}

// Sizes that lie: each is read safely and what can be read is kept.
TEST(RiffInfo, MalformedSizes)
{
    TempDir dir;
    struct Case {
        const char* name;
        Bytes info;     // body of the LIST chunk after "INFO", written raw
        uint32_t listSize;
        const char* wantTitle;
    };
    // Builds a subchunk with any size field and no terminator or pad, so the size can disagree
    // with the bytes that follow.
    auto sub = [](const char* id, uint32_t size, const std::string& text) {
        Bytes b;
        PutText(b, id);
        PutLE32(b, size);
        PutText(b, text);
        return b;
    };
    // A list or text size past the end of the file is cut to the bytes that are there. A list size
    // of 0 yields nothing, and a skipped ISFT with a huge size ends the walk with no title.
    const Case cases[] = {
        {"huge list", sub("INAM", 5, "Huge"), 0xFFFFFFF0u, "Huge"},
        {"zero list", sub("INAM", 5, "Zero"), 0, ""},
        {"list past end", sub("INAM", 5, "Past"), 4000, "Past"},
        {"huge text", sub("INAM", 0xFFFFFFFFu, "Cut"), 0, "Cut"},
        {"zero text", sub("INAM", 0, "") , 0, ""},
        {"text past end", sub("INAM", 400, "Short"), 0, "Short"},
        {"huge skipped", sub("ISFT", 0x7FFFFFFFu, "x"), 0, ""},
    };
    for (const Case& c : cases) {
        Bytes list;
        PutText(list, "LIST");
        // A listSize of 0 here means the true size: "INFO" plus the info bytes.
        PutLE32(list, c.listSize ? c.listSize : static_cast<uint32_t>(c.info.size() + 4));
        // For the zero-list case the four size bytes just written are dropped and replaced by 0.
        if (std::string(c.name) == "zero list") {
            list.resize(4);
            PutLE32(list, 0);
        }
        PutText(list, "INFO");
        list.insert(list.end(), c.info.begin(), c.info.end());
        Bytes body;
        PutText(body, "WAVE");
        body.insert(body.end(), list.begin(), list.end());
        Bytes file;
        PutText(file, "RIFF");
        // The RIFF size also points past the end, so the walk must be bounded by the file itself.
        PutLE32(file, 0xFFFFFFFFu);
        file.insert(file.end(), body.begin(), body.end());
        const std::string path = dir.File(std::string(c.name) + ".wav");
        WriteBytes(path, file);
        TagSet tags;
        ReadRiffInfoTags(path, tags);
        EXPECT_EQ(tags.title, c.wantTitle) << c.name;
    }
}

TEST(RiffInfo, HugeChunkSizesEndTheWalk)
{
    TempDir dir;
    Bytes huge;
    PutText(huge, "data");
    PutLE32(huge, 0xFFFFFFFFu);
    huge.push_back(1);
    // The data chunk's size runs past the end; the INFO read before it is kept and the call
    // returns 1.
    const std::string path = Wave(dir, {Info({Chunk("INAM", Text("Before"))}), huge});
    TagSet tags;
    EXPECT_EQ(ReadRiffInfoTags(path, tags), 1);
    EXPECT_EQ(tags.title, "Before");

    Bytes disp;
    PutText(disp, "DISP");
    PutLE32(disp, 0xFFFFFFFFu);
    PutLE32(disp, 1);
    PutText(disp, "Clipped");
    // A DISP whose size runs past the end is cut to the file, and its unterminated text still
    // becomes the title.
    EXPECT_EQ(ReadRiffInfoTags(Wave(dir, {disp}, "disp.wav"), tags), 1);
    EXPECT_EQ(tags.title, "Clipped");
}

}  // namespace
