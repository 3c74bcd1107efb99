/*
 * Gathers a source's tags and cover picture into a TagSet, mostly through TagLib.
 * ReadSourceDetails opens the file read-only and turns its tag properties into Fields, which map
 * upper-cased keys to their non-empty values. It picks a picture through the PictureOf functions.
 * A FLAC file that yields no fields is read again by ReadFlacBlocks, and a picture that is still
 * missing is looked for beside the file by ReadCoverBeside. Merge then writes the Fields into the
 * TagSet, which may already hold texts. Its result, together with any picture found, tells the
 * caller whether anything changed.
 */
#include "readers/SourceTags.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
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
#include <taglib/tbytevector.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "readers/SourceType.h"

namespace fs = std::filesystem;

namespace {

using Fields = std::map<std::string, std::vector<std::string>>;

// Pictures larger than this are not carried: no cover is that large.
constexpr uintmax_t kMaxCoverBytes = 32u << 20;

// Copies the bytes out of TagLib's vector into a standard one.
std::vector<uint8_t> Bytes(const TagLib::ByteVector& v)
{
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(v.data()),
                                reinterpret_cast<const uint8_t*>(v.data()) + v.size());
}

// The argument true asks TagLib for UTF-8 rather than Latin-1.
std::string Utf8(const TagLib::String& s) { return s.to8Bit(true); }

// Empty values are dropped, and a key left with no values is left out entirely. Keys are
// upper-cased, so "Artist" and "ARTIST" land in one entry, with the later one in the map's order
// winning.
Fields FieldsOf(const TagLib::PropertyMap& map)
{
    Fields fields;
    for (auto it = map.begin(); it != map.end(); ++it) {
        std::vector<std::string> values;
        for (const TagLib::String& v : it->second)
            if (!v.isEmpty())
                values.push_back(Utf8(v));
        if (!values.empty())
            fields[Utf8(it->first.upper())] = std::move(values);
    }
    return fields;
}

// ------------------------------------------------------------------ pictures

void TakePicture(CoverArt& cover, const TagLib::String& mime, const TagLib::ByteVector& data)
{
    // An empty or oversized picture leaves cover exactly as it was, so an earlier or later source
    // can still fill it.
    if (data.isEmpty() || data.size() > kMaxCoverBytes)
        return;
    // The picture's MIME type is copied from the tag, converted to UTF-8.
    cover.mimeType = Utf8(mime);
    cover.data = Bytes(data);
}

// Example: APIC frames in the order back, front, front pick the first front cover. With no front
// cover at all, the first picture is kept.
void PictureOfId3v2(TagLib::ID3v2::Tag* tag, CoverArt& cover)
{
    if (!tag)
        return;
    TagLib::ID3v2::AttachedPictureFrame* chosen = nullptr;
    // Frames that fail the cast to an attached picture are skipped.
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!picture)
            continue;
        if (!chosen || (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover &&
                        chosen->type() != TagLib::ID3v2::AttachedPictureFrame::FrontCover))
            chosen = picture;
    }
    if (chosen)
        TakePicture(cover, chosen->mimeType(), chosen->picture());
}

// Uses the same choice as the ID3v2 frames: the first picture, replaced once by the first front
// cover.
void PictureOfFlacList(const TagLib::List<TagLib::FLAC::Picture*>& pictures, CoverArt& cover)
{
    TagLib::FLAC::Picture* chosen = nullptr;
    for (TagLib::FLAC::Picture* picture : pictures) {
        if (!chosen || (picture->type() == TagLib::FLAC::Picture::FrontCover &&
                        chosen->type() != TagLib::FLAC::Picture::FrontCover))
            chosen = picture;
    }
    if (chosen)
        TakePicture(cover, chosen->mimeType(), chosen->data());
}

// Only the first covr entry is used. Its format code is turned into a MIME type, and an unknown
// format leaves the type empty.
void PictureOfMp4(TagLib::MP4::Tag* tag, CoverArt& cover)
{
    if (!tag || !tag->contains("covr"))
        return;
    const TagLib::MP4::CoverArtList list = tag->item("covr").toCoverArtList();
    if (list.isEmpty())
        return;
    const TagLib::MP4::CoverArt& art = list.front();
    const char* mime = "";
    switch (art.format()) {
    case TagLib::MP4::CoverArt::JPEG: mime = "image/jpeg"; break;
    case TagLib::MP4::CoverArt::PNG: mime = "image/png"; break;
    case TagLib::MP4::CoverArt::BMP: mime = "image/bmp"; break;
    case TagLib::MP4::CoverArt::GIF: mime = "image/gif"; break;
    default: break;
    }
    TakePicture(cover, mime, art.data());
}

// Pictures that fail to parse are skipped. Among the valid ones, the first front cover wins, else
// the first picture.
void PictureOfAsf(TagLib::ASF::Tag* tag, CoverArt& cover)
{
    if (!tag || !tag->contains("WM/Picture"))
        return;
    bool found = false;
    TagLib::ASF::Picture chosen;
    for (const TagLib::ASF::Attribute& attribute : tag->attribute("WM/Picture")) {
        const TagLib::ASF::Picture picture = attribute.toPicture();
        if (!picture.isValid())
            continue;
        if (!found || (picture.type() == TagLib::ASF::Picture::FrontCover &&
                       chosen.type() != TagLib::ASF::Picture::FrontCover)) {
            chosen = picture;
            found = true;
        }
    }
    if (found)
        TakePicture(cover, chosen.mimeType(), chosen.picture());
}

// The picture of any file TagLib opened, by its kind.
void PictureOf(TagLib::File* file, CoverArt& cover)
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        PictureOfId3v2(mpeg->ID3v2Tag(), cover);
    else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file))
        PictureOfFlacList(flac->pictureList(), cover);
    else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
        PictureOfFlacList(vorbis->tag() ? vorbis->tag()->pictureList() : TagLib::List<TagLib::FLAC::Picture*>(), cover);
    else if (auto* oggFlac = dynamic_cast<TagLib::Ogg::FLAC::File*>(file))
        PictureOfFlacList(oggFlac->tag() ? oggFlac->tag()->pictureList() : TagLib::List<TagLib::FLAC::Picture*>(),
                          cover);
    else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file))
        PictureOfMp4(mp4->tag(), cover);
    else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file))
        PictureOfAsf(asf->tag(), cover);
    else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        PictureOfId3v2(wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr, cover);
    else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
        PictureOfId3v2(aiff->hasID3v2Tag() ? aiff->tag() : nullptr, cover);
}

// A WAVE file's own fields: its ID3v2 tag, then RIFF INFO texts as they
// are written (the general view of a WAVE file gives the year only).
Fields WaveFields(TagLib::RIFF::WAV::File& wav)
{
    // ID3v2 fields come first. An INFO text only fills a key the ID3v2 tag did not set, so "INAM"
    // is ignored when TITLE already exists.
    Fields fields = wav.hasID3v2Tag() ? FieldsOf(wav.ID3v2Tag()->properties()) : Fields();
    if (!wav.hasInfoTag())
        return fields;
    static const std::pair<const char*, const char*> kInfo[] = {
        {"INAM", "TITLE"}, {"IART", "ARTIST"}, {"IPRD", "ALBUM"},     {"ICRD", "DATE"},
        {"IGNR", "GENRE"}, {"ICMT", "COMMENT"}, {"ITRK", "TRACKNUMBER"}, {"ICOP", "COPYRIGHT"},
    };
    for (const auto& [id, key] : kInfo) {
        const std::string text = Utf8(wav.InfoTag()->fieldText(id));
        if (!text.empty() && !fields.count(key))
            fields[key] = {text};
    }
    return fields;
}

// ------------------------------------------------------------------ merging

const std::vector<std::string>* Find(const Fields& fields, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        auto it = fields.find(key);
        if (it != fields.end() && !it->second.empty())
            return &it->second;
    }
    return nullptr;
}

// Number and total of a "3/12" text.
void SplitNumber(const std::string& text, std::string& number, std::string& total)
{
    const size_t slash = text.find('/');
    number = text.substr(0, slash);
    if (slash != std::string::npos && total.empty())
        total = text.substr(slash + 1);
}

// Returns whether any TagSet text was changed. Slots already filled by another reader keep a
// single new value out and give way only to several values.
bool Merge(const Fields& fields, TagSet& tags)
{
    bool added = false;
    // Setting an empty value, or the same value again, changes nothing and does not count as
    // added.
    auto set = [&added](std::string& slot, const std::string& value) {
        if (!value.empty() && slot != value) {
            slot = value;
            added = true;
        }
    };
    struct Slot {
        std::initializer_list<const char*> keys;
        std::string TagSet::*text;
    };
    const Slot kSlots[] = {
        {{"TITLE"}, &TagSet::title},         {{"ARTIST"}, &TagSet::artist},
        {{"ALBUM"}, &TagSet::album},         {{"GENRE"}, &TagSet::genre},
        {{"COMMENT", "DESCRIPTION"}, &TagSet::comment}, {{"COMPOSER"}, &TagSet::composer},
        {{"COPYRIGHT"}, &TagSet::copyright},
    };
    for (const Slot& s : kSlots) {
        const std::vector<std::string>* values = Find(fields, s.keys);
        if (!values)
            continue;
        if (values->size() > 1) {
            // All values are also kept in tags.several, under the slot's first key, so DESCRIPTION
            // values are filed under "COMMENT".
            tags.several[*s.keys.begin()] = *values;
            set(tags.*s.text, JoinTagValues(*values));
        } else if ((tags.*s.text).empty()) {
            set(tags.*s.text, values->front());
        }
    }
    // The date as written, not only its year.
    if (const auto* date = Find(fields, {"DATE", "YEAR"}))
        set(tags.year, date->front());
    // The album artist is always overwritten when a field gives one, and several values are
    // joined.
    if (const auto* v = Find(fields, {"ALBUMARTIST", "ALBUM ARTIST"}))
        set(tags.albumArtist, JoinTagValues(*v));
    // Several values are recorded only from the ALBUMARTIST key, not from "ALBUM ARTIST".
    if (tags.albumArtist.empty() || !tags.several.count("ALBUMARTIST")) {
        if (const auto* v = Find(fields, {"ALBUMARTIST"}); v && v->size() > 1)
            tags.several["ALBUMARTIST"] = *v;
    }

    std::string number;
    std::string total;
    if (const auto* v = Find(fields, {"TRACKTOTAL", "TOTALTRACKS"}))
        total = v->front();
    if (const auto* v = Find(fields, {"TRACKNUMBER"})) {
        SplitNumber(v->front(), number, total);
        // An existing track text is replaced only when it is empty or still holds a "n/total"
        // pair.
        if (tags.track.empty() || tags.track.find('/') != std::string::npos)
            set(tags.track, number);
    }
    // A "5/10" left in track from elsewhere is split here: track becomes "5", and the total
    // becomes "10" unless one is already known. This direct assignment by itself does not mark the
    // tags as added.
    if (tags.track.find('/') != std::string::npos) {
        SplitNumber(std::string(tags.track), number, total);
        tags.track = number;
    }
    set(tags.trackTotal, total);

    number.clear();
    total.clear();
    if (const auto* v = Find(fields, {"DISCTOTAL", "TOTALDISCS"}))
        total = v->front();
    if (const auto* v = Find(fields, {"DISCNUMBER"})) {
        // Unlike the track number, a disc number from the fields always replaces the existing one.
        SplitNumber(v->front(), number, total);
        set(tags.discNumber, number);
    }
    set(tags.discTotal, total);
    return added;
}

// Big-endian 24-bit value, as used for FLAC block lengths: bytes 00 01 00 give 256.
uint32_t Be24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }

}  // namespace

// Reads a FLAC file's metadata blocks directly when TagLib would not open it. Vorbis comment
// blocks are merged into fields key by key, with later blocks winning. When a cover is wanted, the
// first picture block that TakePicture accepts fills it. Returns true when comments were found or
// the cover is filled.
bool ReadFlacBlocks(const std::string& path, Fields& fields, CoverArt* cover)
{
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f)
        return false;
    uint8_t head[4];
    if (std::fread(head, 1, 4, f.get()) != 4)
        return false;
    // A leading ID3v2 tag is passed over.
    if (std::memcmp(head, "ID3", 3) == 0) {
        uint8_t rest[6];
        if (std::fread(rest, 1, 6, f.get()) != 6)
            return false;
        // The ID3v2 size is synchsafe, with 7 bits per byte. Size bytes 00 00 02 01 give 2 << 7 |
        // 1 = 257, so the FLAC marker is looked for at offset 10 + 257 = 267.
        const long size = (long(rest[2] & 0x7f) << 21) | (long(rest[3] & 0x7f) << 14) | (long(rest[4] & 0x7f) << 7) |
                          long(rest[5] & 0x7f);
        // Flag bit 0x10 marks a 10-byte footer, which is skipped as well.
        if (std::fseek(f.get(), 10 + size + ((rest[1] & 0x10) ? 10 : 0), SEEK_SET) != 0 ||
            std::fread(head, 1, 4, f.get()) != 4)
            return false;
    }
    if (std::memcmp(head, "fLaC", 4) != 0)
        return false;
    bool found = false;
    // Stops after 1024 blocks even when no block is marked last.
    for (int blocks = 0; blocks < 1024; ++blocks) {
        uint8_t header[4];
        if (std::fread(header, 1, 4, f.get()) != 4)
            break;
        // The header's top bit marks the last block, the low 7 bits give the type, and the next
        // three bytes give the length.
        const int type = header[0] & 0x7f;
        const uint32_t length = Be24(header + 1);
        const bool last = header[0] & 0x80;
        // Picture blocks are read only while the cover is still empty. Once it is filled, later
        // picture blocks are skipped over.
        if (type == 4 || (type == 6 && cover && cover->Empty())) {
            std::vector<char> body(length);
            if (std::fread(body.data(), 1, length, f.get()) != length)
                break;
            const TagLib::ByteVector data(body.data(), length);
            if (type == 4) {
                // A FLAC Vorbis comment has no framing bit; the parser does not ask for one.
                TagLib::Ogg::XiphComment comment(data);
                for (auto& [key, values] : FieldsOf(comment.properties()))
                    fields[key] = values;
                found = true;
            } else {
                TagLib::FLAC::Picture picture;
                if (picture.parse(data) &&
                    (cover->Empty() || picture.type() == TagLib::FLAC::Picture::FrontCover))
                    TakePicture(*cover, picture.mimeType(), picture.data());
            }
        } else if (std::fseek(f.get(), long(length), SEEK_CUR) != 0) {
            break;
        }
        if (last)
            break;
    }
    // A file that is FLAC but has neither comments nor an accepted picture reports false.
    return found || (cover && !cover->Empty());
}

// Looks for a picture file beside the source. File names are compared without case, so
// "Folder.JPG" matches folder.jpg. The names are tried in the order cover, folder, front. The
// first file that is regular, between 1 byte and the cover limit in size, and fully readable is
// taken as JPEG.
bool ReadCoverBeside(const std::string& path, CoverArt& cover)
{
    static const char* const kNames[] = {"cover.jpg", "folder.jpg", "front.jpg"};
    std::error_code ec;
    const fs::path folder = fs::path(path).parent_path();
    // When two names differ only in case, the first one the directory listing gives is kept.
    std::map<std::string, fs::path> present;
    // A path with no folder part is looked up in the current directory. A listing error ends the
    // listing, and the names seen so far still count.
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (present.count(name) == 0)
            present[name] = it->path();
    }
    for (const char* name : kNames) {
        auto it = present.find(name);
        if (it == present.end() || !fs::is_regular_file(it->second, ec))
            continue;
        const uintmax_t size = fs::file_size(it->second, ec);
        if (ec || size == 0 || size > kMaxCoverBytes)
            continue;
        std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(it->second.c_str(), "rb"), std::fclose);
        if (!f)
            continue;
        std::vector<uint8_t> data(size);
        if (std::fread(data.data(), 1, data.size(), f.get()) != data.size())
            continue;
        // The type is set from the file name alone; the bytes are not checked.
        cover.mimeType = "image/jpeg";
        cover.data = std::move(data);
        return true;
    }
    return false;
}

// Fills tags from the file's own tags and, when cover is set, also fills the picture. Returns
// whether anything was added or changed. When cover is false, no picture is looked for, not even
// beside the file.
bool ReadSourceDetails(const std::string& path, int32_t sourceType, bool cover, TagSet& tags)
{
    // A tracker module's texts are its own (the library reports them); a
    // file name ending does not tell its layout, so no tag parser is asked.
    if (sourceType == kSourceTracker || sourceType == kSourceMidi)
        return cover && ReadCoverBeside(path, tags.cover);

    Fields fields;
    CoverArt picture;
    try {
        // The stream is opened read-only.
        TagLib::FileStream stream(path.c_str(), true);
        if (stream.isOpen()) {
            // false: TagLib is not asked to read the audio properties, only the tags.
            TagLib::FileRef ref(&stream, false);
            if (!ref.isNull() && ref.file() && ref.file()->isValid()) {
                fields = FieldsOf(ref.file()->properties());
                // For WAVE files, the general fields are replaced by WaveFields so that the INFO
                // texts appear as written.
                if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(ref.file()))
                    fields = WaveFields(*wav);
                if (cover)
                    PictureOf(ref.file(), picture);
            } else {
                // Raw AAC and the like: only a leading ID3v2 tag is read (a
                // file that does not begin with one is not searched for tags).
                stream.seek(0);
                const bool leadingTag = stream.readBlock(3) == TagLib::ByteVector("ID3", 3);
                stream.seek(0);
                // The ID3v2 tag is read through an MPEG view of the same stream, rewound to the
                // start, again without audio properties.
                TagLib::MPEG::File mpeg(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
                if (leadingTag && mpeg.isOpen() && mpeg.hasID3v2Tag()) {
                    fields = FieldsOf(mpeg.ID3v2Tag()->properties());
                    if (cover)
                        PictureOfId3v2(mpeg.ID3v2Tag(), picture);
                }
            }
        }
    } catch (...) {
        // An exception anywhere in TagLib drops every field and picture collected so far, so the
        // fallbacks below start empty.
        fields.clear();
        picture = CoverArt();
    }
    // A FLAC file TagLib refuses (a block of a type it does not know) is
    // read block by block.
    if (fields.empty() && sourceType == kSourceFlac)
        ReadFlacBlocks(path, fields, cover ? &picture : nullptr);

    // Merge runs even on empty fields. It can then still split a "n/total" track number already
    // present in tags.
    bool added = Merge(fields, tags);
    if (cover) {
        // A picture beside the file is used only when none was embedded.
        if (picture.Empty())
            ReadCoverBeside(path, picture);
        if (!picture.Empty()) {
            tags.cover = std::move(picture);
            // A found picture always counts as added, even when it equals the one already held.
            added = true;
        }
    }
    return added;
}
