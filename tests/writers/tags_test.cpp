// Tags end to end: transonia-cli converts tagged sources of every kind into
// every target that has a tag place; TagLib reads the targets back.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

using TagLib::String;
using TagLib::StringList;

// The bytes are taken as UTF-8; TagLib's String built from a plain char pointer reads Latin-1
// unless told otherwise.
String U(const char* s) { return String(s, String::UTF8); }

// Picture bytes as a source holds them; not a decodable image, which
// nothing on the way needs: the bytes must arrive unchanged.
std::vector<uint8_t> CoverBytes()
{
    // 11 fixed leading bytes, 700 generated ones and 2 fixed trailing ones make 713 bytes in all.
    // Only byte equality is ever checked.
    std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    for (int i = 0; i < 700; ++i)
        b.push_back(static_cast<uint8_t>((i * 37 + 11) & 0xFF));
    b.push_back(0xFF);
    b.push_back(0xD9);
    return b;
}

TagLib::ByteVector Bv(const std::vector<uint8_t>& b)
{
    return TagLib::ByteVector(reinterpret_cast<const char*>(b.data()), static_cast<unsigned>(b.size()));
}

std::vector<uint8_t> FromBv(const TagLib::ByteVector& v)
{
    // This converts back to plain bytes so read covers can be compared with CoverBytes.
    return std::vector<uint8_t>(v.data(), v.data() + v.size());
}

// The fields every fixture carries (as far as its format has a place).
TagLib::PropertyMap FullFields(bool separateTotals)
{
    // With separateTotals, the totals go into TRACKTOTAL and DISCTOTAL. The FLAC and Vorbis
    // sources use that form; the others store "3/12" and "1/2" in the number fields.
    TagLib::PropertyMap m;
    m.insert("TITLE", StringList(U("Title \xC3\xBC")));
    StringList artists;
    // There are two separate artist values, so formats with multi-value fields can keep them
    // apart.
    artists.append("piman");
    artists.append("jzig");
    m.insert("ARTIST", artists);
    m.insert("ALBUM", StringList("Album"));
    m.insert("DATE", StringList("2011-05-03"));
    m.insert("GENRE", StringList("Jazz"));
    m.insert("COMMENT", StringList("Said"));
    m.insert("COMPOSER", StringList("Writer"));
    m.insert("COPYRIGHT", StringList("Owner"));
    m.insert("ALBUMARTIST", StringList("Various"));
    if (separateTotals) {
        m.insert("TRACKNUMBER", StringList("3"));
        m.insert("TRACKTOTAL", StringList("12"));
        m.insert("DISCNUMBER", StringList("1"));
        m.insert("DISCTOTAL", StringList("2"));
    } else {
        m.insert("TRACKNUMBER", StringList("3/12"));
        m.insert("DISCNUMBER", StringList("1/2"));
    }
    return m;
}

TagLib::ID3v2::AttachedPictureFrame* Apic()
{
    auto* f = new TagLib::ID3v2::AttachedPictureFrame;
    f->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    f->setMimeType("image/jpeg");
    f->setPicture(Bv(CoverBytes()));
    return f;
}

TagLib::FLAC::Picture* FlacPicture()
{
    auto* p = new TagLib::FLAC::Picture;
    p->setType(TagLib::FLAC::Picture::FrontCover);
    p->setMimeType("image/jpeg");
    p->setData(Bv(CoverBytes()));
    return p;
}

void TagId3(TagLib::ID3v2::Tag* tag)
{
    // ID3 sources (MP3, AAC and AIFF) get the combined number/total form plus a front-cover APIC
    // frame.
    tag->setProperties(FullFields(false));
    tag->addFrame(Apic());
}

// What a source kind holds: the fields beyond the first three are optional.
struct SourceKind {
    // The file name also names the folder the file lives in, via TestNameOf.
    const char* file;       // in its own folder
    const char* encode;     // ffmpeg arguments
    // When false, the artists arrive as one joined value, "...; ...".
    bool severalArtists;    // keeps the two artists apart
    bool composer;
    // This covers both the ALBUMARTIST field and the disc number with its total.
    bool albumArtistAndDisc;
    bool trackTotal;
};

// The order matters: later tests pick the MP3 by index 0, the FLAC by 1 and the WAV by 5.
const SourceKind kSources[] = {
    {"mp3.mp3", "-c:a libmp3lame -b:a 64k", true, true, true, true},
    {"flac.flac", "-c:a flac", true, true, true, true},
    {"ogg.ogg", "-c:a libvorbis", true, true, true, true},
    {"m4a.m4a", "-c:a aac -b:a 64k", true, true, true, true},
    {"wma.wma", "-c:a wmav2 -b:a 64k", false, true, true, true},  // "3/12" as the track text
    {"wav.wav", "-c:a pcm_s16le", false, false, false, false},   // RIFF INFO, cover.jpg beside
    {"aiff.aiff", "-c:a pcm_s16be", true, true, true, true},      // ID3 chunk
    {"aac.aac", "-c:a aac -b:a 64k -f adts -write_id3v2 1", true, true, true, true},
};

// The dispatch uses the extension including its dot. An unknown kind returns false, which fails
// the suite setup.
bool TagSource(const std::string& path, const std::string& kind)
{
    if (kind == ".mp3" || kind == ".aac") {
        // false means TagLib skips reading audio properties; only tags are written.
        TagLib::MPEG::File f(path.c_str(), false);
        TagId3(f.ID3v2Tag(true));
        // This saves only an ID3v2.4 tag and strips any other tag kinds.
        return f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
    }
    if (kind == ".aiff") {
        TagLib::RIFF::AIFF::File f(path.c_str(), false);
        TagId3(f.tag());
        return f.save();
    }
    if (kind == ".flac") {
        TagLib::FLAC::File f(path.c_str(), false);
        f.xiphComment(true)->setProperties(FullFields(true));
        f.addPicture(FlacPicture());
        return f.save();
    }
    if (kind == ".ogg") {
        TagLib::Ogg::Vorbis::File f(path.c_str(), false);
        f.tag()->setProperties(FullFields(true));
        f.tag()->addPicture(FlacPicture());
        return f.save();
    }
    if (kind == ".m4a") {
        TagLib::MP4::File f(path.c_str(), false);
        f.tag()->setProperties(FullFields(false));
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, Bv(CoverBytes())));
        f.tag()->setItem("covr", covers);
        return f.save();
    }
    if (kind == ".wma") {
        TagLib::ASF::File f(path.c_str(), false);
        TagLib::PropertyMap m = FullFields(false);
        // The ASF source replaces the two artists with one joined string, matching severalArtists
        // = false.
        m.replace("ARTIST", StringList("piman; jzig"));
        f.tag()->setProperties(m);
        TagLib::ASF::Picture p;
        p.setType(TagLib::ASF::Picture::FrontCover);
        p.setMimeType("image/jpeg");
        p.setPicture(Bv(CoverBytes()));
        f.tag()->setAttribute("WM/Picture", TagLib::ASF::Attribute(p));
        return f.save();
    }
    // The WAV source gets only RIFF INFO fields: there is no composer, album artist, disc or
    // total, which matches its false flags. Its cover is a cover.jpg file beside it.
    if (kind == ".wav") {
        TagLib::RIFF::WAV::File f(path.c_str(), false);
        TagLib::RIFF::Info::Tag* info = f.InfoTag();
        info->setFieldText("INAM", U("Title \xC3\xBC"));
        info->setFieldText("IART", "piman; jzig");
        info->setFieldText("IPRD", "Album");
        info->setFieldText("ICRD", "2011-05-03");
        info->setFieldText("IGNR", "Jazz");
        info->setFieldText("ICMT", "Said");
        info->setFieldText("ICOP", "Owner");
        // The track number is stored without a total.
        info->setFieldText("ITRK", "3");
        WriteBytes(fs::path(path).parent_path() / "cover.jpg", CoverBytes());
        return f.save(TagLib::RIFF::WAV::File::Info);
    }
    return false;
}

// A target of the table: catalogue id, extension, extra options.
struct Target {
    // This is the catalogue id passed to the CLI's -f option.
    const char* format;
    const char* ext;
    const char* options;
    // When false, a field's several values arrive joined into one.
    bool several;      // keeps several values of one field
    bool separateTotals;
    // When false, no track total is expected in the target.
    bool totals;       // has a place for the track total
};

// Read chooses TagLib's reader by ext. mp3 and aac go through MPEG, flac and ogg through their own
// readers, wma/wmv/asf through ASF, and every other extension through MP4.
const Target kTargets[] = {
    {"1000", "mp3", "", true, false, true},
    {"6000", "aac", "", true, false, true},
    {"6500", "m4a", "", true, false, true},
    {"6200", "m4a", "", true, false, true},
    {"6700", "m4b", "", true, false, true},
    {"6800", "m4r", "", true, false, true},
    {"6600", "mp4", "", true, false, true},
    {"8100", "mov", "", true, false, true},
    {"8350", "3gp", "", true, false, true},
    {"8300", "3g2", "--codec 0x15002", true, false, true},
    {"3200", "flac", "", true, true, true},
    {"4000", "ogg", "", true, true, true},
    {"7100", "wma", "", false, false, false},
    {"7200", "wmv", "", false, false, false},
    {"7300", "asf", "", false, false, false},
};

// Every tag field and the picture of a target, read through TagLib.
struct ReadBack {
    TagLib::PropertyMap fields;
    std::vector<uint8_t> cover;
    std::string coverMime;
};

// If several front covers are present, the last one wins.
void FrontOfFlacList(const TagLib::List<TagLib::FLAC::Picture*>& list, ReadBack& r)
{
    for (TagLib::FLAC::Picture* p : list)
        if (p->type() == TagLib::FLAC::Picture::FrontCover) {
            r.cover = FromBv(p->data());
            r.coverMime = p->mimeType().to8Bit();
        }
}

// A null tag leaves r unchanged. Only APIC frames of the front-cover type count, and later ones
// overwrite earlier ones.
void FrontOfId3(TagLib::ID3v2::Tag* tag, ReadBack& r)
{
    if (!tag)
        return;
    for (TagLib::ID3v2::Frame* f : tag->frameList("APIC")) {
        auto* p = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(f);
        if (p && p->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) {
            r.cover = FromBv(p->picture());
            r.coverMime = p->mimeType().to8Bit();
        }
    }
}

ReadBack Read(const std::string& path, const std::string& ext)
{
    ReadBack r;
    if (ext == "mp3" || ext == "aac") {
        TagLib::MPEG::File f(path.c_str(), false);
        // An MPEG file without an ID3v2 tag leaves the fields and cover empty, so every later
        // field check fails.
        if (f.ID3v2Tag()) {
            r.fields = f.ID3v2Tag()->properties();
            FrontOfId3(f.ID3v2Tag(), r);
        }
    } else if (ext == "flac") {
        TagLib::FLAC::File f(path.c_str(), false);
        r.fields = f.properties();
        FrontOfFlacList(f.pictureList(), r);
    } else if (ext == "ogg") {
        TagLib::Ogg::Vorbis::File f(path.c_str(), false);
        r.fields = f.properties();
        // For Vorbis the pictures come from the Xiph comment, not from the file.
        FrontOfFlacList(f.tag()->pictureList(), r);
    } else if (ext == "wma" || ext == "wmv" || ext == "asf") {
        TagLib::ASF::File f(path.c_str(), false);
        r.fields = f.properties();
        for (const TagLib::ASF::Attribute& a : f.tag()->attribute("WM/Picture")) {
            const TagLib::ASF::Picture p = a.toPicture();
            if (p.type() == TagLib::ASF::Picture::FrontCover) {
                r.cover = FromBv(p.picture());
                r.coverMime = p.mimeType().to8Bit();
            }
        }
    } else {
        // MP4 cover art carries a format code rather than a MIME string, so JPEG maps to
        // "image/jpeg" and any other format to "?".
        TagLib::MP4::File f(path.c_str(), false);
        r.fields = f.properties();
        if (f.tag() && f.tag()->contains("covr")) {
            const TagLib::MP4::CoverArtList list = f.tag()->item("covr").toCoverArtList();
            if (!list.isEmpty()) {
                r.cover = FromBv(list.front().data());
                r.coverMime = list.front().format() == TagLib::MP4::CoverArt::JPEG ? "image/jpeg" : "?";
            }
        }
    }
    return r;
}

// "3/12" or "3" plus a separate total, as number and total.
std::pair<std::string, std::string> NumberAndTotal(const TagLib::PropertyMap& m, const char* key,
                                                   const char* totalKey)
{
    // Examples: "3/12" gives {"3","12"}; "3" with TRACKTOTAL "12" gives {"3","12"}; "3" alone
    // gives {"3",""}; a missing key gives {"",""}. Without a slash, substr(0, npos) keeps the
    // whole text.
    if (!m.contains(key) || m[key].isEmpty())
        return {};
    const std::string text = m[key].front().to8Bit(true);
    const size_t slash = text.find('/');
    std::string total = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    if (total.empty() && m.contains(totalKey) && !m[totalKey].isEmpty())
        total = m[totalKey].front().to8Bit(true);
    return {text.substr(0, slash), total};
}

// This returns every value of the key as UTF-8, or an empty vector when the key is absent.
std::vector<std::string> Values(const TagLib::PropertyMap& m, const char* key)
{
    std::vector<std::string> out;
    if (m.contains(key))
        for (const String& s : m[key])
            out.push_back(s.to8Bit(true));
    return out;
}

class TagsEndToEnd : public ::testing::Test {
protected:
    // Builds all sources once for the suite: a 0.3 s stereo 440 Hz sine at 44100 Hz per kind,
    // encoded by ffmpeg and then tagged by TagSource. Each source sits in its own folder, so the
    // WAV's cover.jpg lies beside the WAV only.
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        for (const SourceKind& k : kSources) {
            const fs::path folder = s_dir->Path() / TestNameOf(k.file);
            fs::create_directories(folder);
            const std::string path = (folder / k.file).string();
            ASSERT_EQ(testsupport::Run("ffmpeg -v error -nostdin -y -f lavfi -i sine=f=440:d=0.3:r=44100 -ac 2 " +
                          std::string(k.encode) + " " + Quote(path)),
                      0)
                << k.file;
            ASSERT_TRUE(TagSource(path, fs::path(k.file).extension().string())) << k.file;
        }
    }
    static void TearDownTestSuite()
    {
        // This deletes the shared source folder after the last test in the suite.
        delete s_dir;
        s_dir = nullptr;
    }

    static std::string SourcePath(const SourceKind& k)
    {
        // This rebuilds the path that SetUpTestSuite created for the kind.
        return (s_dir->Path() / TestNameOf(k.file) / k.file).string();
    }

    // Converts every source into out with the given options; 0 = all converted.
    int Convert(const std::string& format, const std::string& options, const std::string& out,
                const std::vector<std::string>& sources)
    {
        // The configuration variable points at this test's own m_config, so settings never carry
        // over between tests.
        std::string line = "TRANSONIA_CONFIG_DIR=" + Quote(m_config.Path().string()) + " " + Quote(CliPath()) +
                           " -f " + format + " -o " + Quote(out) + " " + options;
        for (const std::string& s : sources)
            line += " " + Quote(s);
        std::string output;
        // stderr is merged into the output so a failed run shows its messages next to the EXPECT
        // failure.
        const int status = testsupport::Run(line + " 2>&1", &output);
        EXPECT_EQ(status, 0) << output;
        return status;
    }

    // This is shared by every test in the suite and lives from SetUpTestSuite to
    // TearDownTestSuite.
    static TempDir* s_dir;
    TempDir m_config;
    // Each test gets fresh output and config folders.
    TempDir m_out;
};

TempDir* TagsEndToEnd::s_dir = nullptr;

TEST_F(TagsEndToEnd, EveryFieldAndTheCoverReachEveryTaggedTarget)
{
    std::vector<std::string> sources;
    for (const SourceKind& k : kSources)
        sources.push_back(SourcePath(k));
    const std::vector<uint8_t> cover = CoverBytes();

    // n numbers the output folders, one per target.
    int n = 0;
    for (const Target& t : kTargets) {
        const std::string out = (m_out.Path() / std::to_string(n++)).string();
        // Convert has already recorded a failure, so this target's files are not checked.
        if (Convert(t.format, std::string("--tags source ") + t.options, out, sources) != 0)
            continue;
        for (const SourceKind& k : kSources) {
            const std::string stem = fs::path(k.file).stem().string();
            // Each output is named by the source's stem plus the target's extension; for example,
            // flac.flac becomes out/flac.mp3.
            const std::string target = out + "/" + stem + "." + t.ext;
            SCOPED_TRACE(std::string(k.file) + " -> " + t.format + " " + t.options + " ." + t.ext);
            ASSERT_TRUE(fs::exists(target));
            ReadBack r = Read(target, t.ext);
            const TagLib::PropertyMap& m = r.fields;

            EXPECT_EQ(Values(m, "TITLE"), std::vector<std::string>{"Title \xC3\xBC"});
            // The artists stay separate only when both the source and the target keep several
            // values; otherwise one joined value is expected.
            const std::vector<std::string> artists = k.severalArtists && t.several
                                                         ? std::vector<std::string>{"piman", "jzig"}
                                                         : std::vector<std::string>{"piman; jzig"};
            EXPECT_EQ(Values(m, "ARTIST"), artists);
            EXPECT_EQ(Values(m, "ALBUM"), std::vector<std::string>{"Album"});
            EXPECT_EQ(Values(m, "DATE"), std::vector<std::string>{"2011-05-03"});
            EXPECT_EQ(Values(m, "GENRE"), std::vector<std::string>{"Jazz"});
            EXPECT_EQ(Values(m, "COMMENT"), std::vector<std::string>{"Said"});
            EXPECT_EQ(Values(m, "COPYRIGHT"), std::vector<std::string>{"Owner"});
            if (k.composer) {
                EXPECT_EQ(Values(m, "COMPOSER"), std::vector<std::string>{"Writer"});
            }
            const auto track = NumberAndTotal(m, "TRACKNUMBER", "TRACKTOTAL");
            EXPECT_EQ(track.first, "3");
            // A total of "12" is expected only if the source carries one and the target has a
            // place for it.
            EXPECT_EQ(track.second, k.trackTotal && t.totals ? "12" : "");
            // The album artist and disc are checked only for sources that carry them.
            if (k.albumArtistAndDisc) {
                EXPECT_EQ(Values(m, "ALBUMARTIST"), std::vector<std::string>{"Various"});
                const auto disc = NumberAndTotal(m, "DISCNUMBER", "DISCTOTAL");
                EXPECT_EQ(disc.first, "1");
                EXPECT_EQ(disc.second, "2");
            }
            EXPECT_EQ(r.cover, cover);
            EXPECT_EQ(r.coverMime, "image/jpeg");
            // The audio is untouched by the tag: it still decodes whole.
            if (&k == &kSources[0]) {
                const Decoded d = FfmpegDecode(target);
                // At least 0.25 s of the 0.3 s source must decode.
                EXPECT_GE(d.Frames(), size_t(0.25 * d.rate));
            }
        }
    }
}

}  // namespace

namespace {

TEST_F(TagsEndToEnd, TheCommentLandsWherePlayersReadIt)
{
    const std::string source = SourcePath(kSources[5]);  // the WAV: its own tags play no part
    int n = 0;
    for (const Target& t : kTargets) {
        SCOPED_TRACE(std::string(t.format) + " " + t.options);
        const std::string out = (m_out.Path() / std::to_string(n++)).string();
        // The comment and title come from the CLI options, not from the source.
        if (Convert(t.format, std::string("--comment Com --title T ") + t.options, out, {source}) != 0)
            continue;
        const std::string target = out + "/wav." + t.ext;
        const ReadBack r = Read(target, t.ext);
        EXPECT_EQ(Values(r.fields, "COMMENT"), std::vector<std::string>{"Com"});
        EXPECT_EQ(Values(r.fields, "TITLE"), std::vector<std::string>{"T"});
        if (t.ext == std::string("mp3") || t.ext == std::string("aac")) {
            // A COMM frame, and no user-defined text standing in for it.
            TagLib::MPEG::File f(target.c_str(), false);
            ASSERT_TRUE(f.ID3v2Tag());
            EXPECT_EQ(f.ID3v2Tag()->comment(), "Com");
            // There must be exactly one COMM frame.
            EXPECT_EQ(f.ID3v2Tag()->frameList("COMM").size(), 1u);
            // Every TXXX frame's description, compared in upper case, must differ from "COMMENT".
            for (TagLib::ID3v2::Frame* frame : f.ID3v2Tag()->frameList("TXXX"))
                EXPECT_NE(dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame)->description().upper(),
                          "COMMENT");
        }
        if (t.ext == std::string("wma") || t.ext == std::string("wmv") || t.ext == std::string("asf")) {
            // The content description's Description, not only an attribute.
            TagLib::ASF::File f(target.c_str(), false);
            EXPECT_EQ(f.tag()->comment(), "Com");
            // The ASF tag must hold no separate "Description" attribute beside the comment.
            EXPECT_FALSE(f.tag()->contains("Description"));
        }
        if (t.ext == std::string("ogg") || t.ext == std::string("flac")) {
            EXPECT_FALSE(r.fields.contains("DESCRIPTION"));  // one comment, not two
        }
    }
    // The muxers' own comment places: Matroska tags and AVI INFO, which
    // TagLib does not read, and Ogg FLAC, whose comment the muxer writes.
    for (const auto& [format, ext] : {std::pair<const char*, const char*>{"1400", "mka"}, {"8000", "avi"}}) {
        // n continues from the loop above, so these folders do not collide with earlier ones.
        const std::string out = (m_out.Path() / std::to_string(n++)).string();
        if (Convert(format, "--comment Com --title T", out, {source}) == 0) {
            EXPECT_EQ(FfProbeTag(out + "/wav." + ext, "comment"), "Com") << ext;
        }
    }
    const std::string out = (m_out.Path() / std::to_string(n++)).string();
    // This is catalogue 4000 again, now with a codec option, read back as Ogg FLAC.
    if (Convert("4000", "--codec 0x1500e --comment Com --title T", out, {source}) == 0) {
        TagLib::Ogg::FLAC::File f((out + "/wav.ogg").c_str(), false);
        // The ASSERT ends the test here if TagLib cannot parse the file as Ogg FLAC.
        ASSERT_TRUE(f.isValid() && f.tag());
        EXPECT_EQ(f.tag()->comment(), "Com");
        EXPECT_EQ(f.tag()->title(), "T");
    }
}

TEST_F(TagsEndToEnd, NoCoverWhenTheOptionIsOffAndTheFirstEntrysCoverForAMerge)
{
    const std::string mp3 = SourcePath(kSources[0]);
    const std::string flac = SourcePath(kSources[1]);
    const std::string out = m_out.Path().string();
    // --no-cover keeps the text fields but must leave no picture.
    ASSERT_EQ(Convert("1000", "--tags source --no-cover", out + "/a", {flac}), 0);
    ReadBack r = Read(out + "/a/flac.mp3", "mp3");
    EXPECT_EQ(Values(r.fields, "TITLE"), std::vector<std::string>{"Title \xC3\xBC"});
    EXPECT_TRUE(r.cover.empty());

    // A merge: the texts as before (none from the sources), the cover of
    // the first entry. The WAV's cover is its folder's cover.jpg.
    std::vector<uint8_t> other = CoverBytes();
    // Flipping byte 20, inside the generated run, makes this cover distinguishable from the
    // default one.
    other[20] ^= 0xFF;
    const fs::path wavFolder = fs::path(SourcePath(kSources[5])).parent_path();
    WriteBytes((wavFolder / "cover.jpg").string(), other);
    // The WAV comes first, so its folder's cover.jpg is the first entry's cover. The merged file
    // is out/m.flac.
    ASSERT_EQ(Convert("3200", "--tags source --merge " + Quote(out + "/m.flac"), out, {SourcePath(kSources[5]), mp3}),
              0);
    WriteBytes((wavFolder / "cover.jpg").string(), CoverBytes());
    r = Read(out + "/m.flac", "flac");
    EXPECT_EQ(r.cover, other);
    // No text fields from the sources reach the merged file.
    EXPECT_FALSE(r.fields.contains("TITLE"));
}

}  // namespace

namespace {

// Matroska: the fields as tags, the cover as an attachment with the source's bytes.
TEST_F(TagsEndToEnd, MatroskaTakesTheFieldsAndTheCoverAsAnAttachment)
{
    const std::string out = m_out.Path().string();
    // The FLAC source is the input here, and the target is catalogue 1400.
    ASSERT_EQ(Convert("1400", "--tags source", out, {SourcePath(kSources[1])}), 0);  // the FLAC source
    const std::string target = out + "/flac.mka";
    EXPECT_EQ(FfProbeTag(target, "title"), "Title \xC3\xBC");
    EXPECT_EQ(FfProbeTag(target, "album_artist"), "Various");
    EXPECT_EQ(FfProbeTag(target, "comment"), "Said");
    EXPECT_EQ(FfProbeTag(target, "date"), "2011-05-03");
    const std::string picture = out + "/attached.jpg";
    // The demuxer shows an image attachment as a picture stream; its one
    // packet is the attachment's bytes.
    ASSERT_EQ(testsupport::Run("ffmpeg -v quiet -nostdin -y -i " + Quote(target) + " -map 0:v -c copy -f image2 " +
                               Quote(picture)),
              0);
    // The attachment must hold the source's cover bytes exactly.
    EXPECT_EQ(ReadBytes(picture), CoverBytes());
    const Decoded d = FfmpegDecode(target);
    // The audio must still decode to at least 0.25 s.
    EXPECT_GE(d.Frames(), size_t(0.25 * d.rate));
}

}  // namespace
