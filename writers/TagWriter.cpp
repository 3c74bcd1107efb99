/*
 * Writes a TagSet into a finished output file, choosing the method by TagPlace. For the TagLib
 * formats, FieldsOf turns the TagSet into property names and values, Merged lays them over the
 * file's current properties, extra fields and the cover are added, and the file is saved in place.
 * Matroska instead gets its packets copied with FFmpeg into a pending sibling file carrying the
 * new metadata, which is then renamed over the original. TagPlaceOf picks the place from a
 * catalogue row and codec, and WriteTargetTags turns any exception into a false result.
 */
#include "writers/TagWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include "common/FfmpegHandles.h"
#include "common/PendingFile.h"
#include "writers/OutputCatalogue.h"

namespace {

using TagLib::String;
using TagLib::StringList;

// Every TagSet text is treated as UTF-8 when handed to TagLib.
String Text(const std::string& s) { return String(s, String::UTF8); }

// Empty values are dropped, so a list of only empty texts yields an empty list, which FieldsOf
// treats as having no several-valued field.
StringList TextList(const std::vector<std::string>& values)
{
    StringList list;
    for (const std::string& v : values)
        if (!v.empty())
            list.append(Text(v));
    return list;
}

// A number and a total as one text: "3/12", "3", or "" without a number.
std::string NumberOfTotal(const std::string& number, const std::string& total)
{
    // The number must read as positive through TrackNumberFromText; ("0", "12") gives "", and a
    // total that does not read as positive is left off, so ("3", "") gives "3".
    const int n = TrackNumberFromText(number);
    if (n <= 0)
        return {};
    const int t = TrackNumberFromText(total);
    return t > 0 ? std::to_string(n) + "/" + std::to_string(t) : std::to_string(n);
}

// The total of a "3/12" text when no total is given apart.
std::string TotalOf(const std::string& number, const std::string& total)
{
    // A separate total wins: ("3/12", "10") gives "10", ("3/12", "") gives "12", and ("3", "")
    // gives "".
    if (!total.empty())
        return total;
    const size_t slash = number.find('/');
    return slash == std::string::npos ? std::string() : number.substr(slash + 1);
}

// The fields of a TagSet as property names and values. Places that hold
// several values per field get them apart; the others get the joined text.
// Numbers: separate totals for Vorbis comments, "n/total" elsewhere.
TagLib::PropertyMap FieldsOf(const TagSet& tags, bool several, bool separateTotals)
{
    // Pairs each property name with a pointer to the TagSet member holding its single joined text,
    // so one loop covers all nine texts.
    struct Text9 {
        const char* key;
        std::string TagSet::*text;
    };
    static const Text9 kTexts[] = {
        {"TITLE", &TagSet::title},     {"ARTIST", &TagSet::artist},     {"ALBUM", &TagSet::album},
        {"DATE", &TagSet::year},       {"GENRE", &TagSet::genre},       {"COMMENT", &TagSet::comment},
        {"COMPOSER", &TagSet::composer}, {"COPYRIGHT", &TagSet::copyright}, {"ALBUMARTIST", &TagSet::albumArtist},
    };
    TagLib::PropertyMap map;
    for (const Text9& t : kTexts) {
        // The several-valued form is used only when asked for and when at least one of its values
        // is non-empty; otherwise the joined text is used, and an empty text adds no key at all.
        auto it = tags.several.find(t.key);
        if (several && it != tags.several.end() && !TextList(it->second).isEmpty())
            map.insert(t.key, TextList(it->second));
        else if (!(tags.*t.text).empty())
            map.insert(t.key, StringList(Text(tags.*t.text)));
    }
    // Builds the number and total keys for track and disc alike; the total comes from TotalOf, so
    // a "3/12" number can supply it.
    auto number = [&](const char* key, const char* totalKey, const std::string& n, const std::string& total) {
        const std::string t = TotalOf(n, total);
        // With separate totals, track "3" and total "12" give TRACKNUMBER "3" and TRACKTOTAL "12";
        // otherwise they give TRACKNUMBER "3/12".
        if (separateTotals) {
            const int value = TrackNumberFromText(n);
            if (value > 0)
                map.insert(key, StringList(Text(std::to_string(value))));
            // The total is written whenever it reads as positive, even when the number itself does
            // not.
            if (TrackNumberFromText(t) > 0)
                map.insert(totalKey, StringList(Text(std::to_string(TrackNumberFromText(t)))));
        } else {
            const std::string text = NumberOfTotal(n, t);
            if (!text.empty())
                map.insert(key, StringList(Text(text)));
        }
    };
    number("TRACKNUMBER", "TRACKTOTAL", tags.track, tags.trackTotal);
    number("DISCNUMBER", "DISCTOTAL", tags.discNumber, tags.discTotal);
    return map;
}

// Fields of ours replace those of the same name; the rest stay.
TagLib::PropertyMap Merged(TagLib::PropertyMap current, const TagLib::PropertyMap& ours)
{
    // PropertyMap::replace sets a key's whole value list, so current {TITLE: a, ENCODER: x} with
    // ours {TITLE: b} gives {TITLE: b, ENCODER: x}. Because FieldsOf never adds empty fields,
    // fields we have no text for keep what the muxer wrote.
    for (auto it = ours.begin(); it != ours.end(); ++it)
        current.replace(it->first, it->second);
    return current;
}

TagLib::ByteVector Bytes(const std::vector<uint8_t>& data)
{
    // The byte count is narrowed to unsigned int, the size type of TagLib::ByteVector.
    return TagLib::ByteVector(reinterpret_cast<const char*>(data.data()), static_cast<unsigned int>(data.size()));
}

// ------------------------------------------------------------------ ID3v2

bool IsCommentText(TagLib::ID3v2::Frame* frame)
{
    // Matches a TXXX frame whose description is "comment" in any letter case, since it is compared
    // after upper().
    auto* txxx = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
    return txxx && txxx->description().upper() == "COMMENT";
}

bool WriteId3v2(TagLib::MPEG::File& file, const TagSet& tags)
{
    if (!file.isOpen())
        return false;
    // Passing true creates an ID3v2 tag when the file has none yet.
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    TagLib::PropertyMap ours = FieldsOf(tags, true, false);
    // The muxer stores a comment as a user-defined text "comment", which
    // players do not show: it gives way to a COMM frame.
    if (ours.contains("COMMENT")) {
        // Frames are collected first and removed afterwards, so the frame lists being walked are
        // not changed during the walk. Existing COMM frames go too, leaving only the comment set
        // below.
        TagLib::ID3v2::FrameList stale;
        for (TagLib::ID3v2::Frame* frame : tag->frameList("TXXX"))
            if (IsCommentText(frame))
                stale.append(frame);
        for (TagLib::ID3v2::Frame* frame : tag->frameList("COMM"))
            stale.append(frame);
        for (TagLib::ID3v2::Frame* frame : stale)
            tag->removeFrame(frame);
    }
    // Extra fields go in after the comment cleanup under their own names; a name equal to a
    // standard key overrides FieldsOf's value.
    for (const auto& [key, value] : tags.extra)
        if (!value.empty())
            ours.replace(Text(key), StringList(Text(value)));
    tag->setProperties(Merged(tag->properties(), ours));

    if (!tags.cover.Empty()) {
        // Every attached picture is removed, so the file ends up with exactly one, the front
        // cover; the tag takes ownership of the new frame.
        tag->removeFrames("APIC");
        auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setMimeType(Text(tags.cover.mimeType));
        picture->setPicture(Bytes(tags.cover.data));
        tag->addFrame(picture);
    }
    // Saves only the ID3v2 tag, as version 2.4, without stripping other tags the file may carry.
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                     TagLib::File::DoNotDuplicate);
}

// ------------------------------------------------------------------ Vorbis comments

void WriteXiph(TagLib::Ogg::XiphComment* tag, const TagSet& tags)
{
    // Vorbis comments get several values kept apart and totals as their own fields (TRACKTOTAL,
    // DISCTOTAL).
    TagLib::PropertyMap ours = FieldsOf(tags, true, true);
    // The muxer's comment field: one comment, under the name players read.
    if (ours.contains("COMMENT"))
        tag->removeFields("DESCRIPTION");
    for (const auto& [key, value] : tags.extra)
        if (!value.empty())
            ours.replace(Text(key), StringList(Text(value)));
    // Like ID3v2, extras are applied after FieldsOf, and fields not named by ours stay as they
    // were.
    tag->setProperties(Merged(tag->properties(), ours));
}

TagLib::FLAC::Picture* FlacPicture(const CoverArt& cover)
{
    // Returned unowned; each caller hands it to a TagLib addPicture call, which takes ownership.
    auto* picture = new TagLib::FLAC::Picture;
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType(Text(cover.mimeType));
    picture->setData(Bytes(cover.data));
    return picture;
}

bool WriteFlac(const std::string& path, const TagSet& tags)
{
    // The false argument skips reading audio properties, which tag writing does not need.
    TagLib::FLAC::File file(path.c_str(), false);
    if (!file.isOpen() || !file.isValid())
        return false;
    // Passing true creates the Vorbis comment block when the file lacks one.
    WriteXiph(file.xiphComment(true), tags);
    if (!tags.cover.Empty()) {
        // Removes the file's PICTURE metadata blocks so only the new front cover remains.
        file.removePictures();
        file.addPicture(FlacPicture(tags.cover));
    }
    return file.save();
}

bool WriteOggVorbis(const std::string& path, const TagSet& tags)
{
    TagLib::Ogg::Vorbis::File file(path.c_str(), false);
    // A missing Xiph comment makes this fail, unlike FLAC, where one is created.
    if (!file.isOpen() || !file.isValid() || !file.tag())
        return false;
    TagLib::Ogg::XiphComment* tag = file.tag();
    WriteXiph(tag, tags);
    if (!tags.cover.Empty()) {
        // Ogg Vorbis keeps pictures inside the comment itself, encoded in the same FLAC picture
        // form used above.
        tag->removeAllPictures();
        tag->addPicture(FlacPicture(tags.cover));
    }
    return file.save();
}

// ------------------------------------------------------------------ MP4

TagLib::MP4::CoverArt::Format Mp4PictureFormat(const std::string& mime)
{
    // "image/jpg" is accepted alongside "image/jpeg"; any other type, an empty one included, is
    // stored as Unknown with its bytes unchanged.
    if (mime == "image/jpeg" || mime == "image/jpg")
        return TagLib::MP4::CoverArt::JPEG;
    if (mime == "image/png")
        return TagLib::MP4::CoverArt::PNG;
    if (mime == "image/bmp")
        return TagLib::MP4::CoverArt::BMP;
    if (mime == "image/gif")
        return TagLib::MP4::CoverArt::GIF;
    return TagLib::MP4::CoverArt::Unknown;
}

bool WriteMp4(const std::string& path, const TagSet& tags)
{
    TagLib::MP4::File file(path.c_str(), false);
    if (!file.isOpen() || !file.isValid() || !file.tag())
        return false;
    TagLib::MP4::Tag* tag = file.tag();
    // MP4 keeps several values apart and stores track and disc as "n/total" texts.
    tag->setProperties(Merged(tag->properties(), FieldsOf(tags, true, false)));
    // Free-named fields: the iTunes convention for names MP4 has no atom for.
    for (const auto& [key, value] : tags.extra)
        if (!value.empty())
            tag->setItem("----:com.apple.iTunes:" + Text(key), TagLib::MP4::Item(StringList(Text(value))));
    if (!tags.cover.Empty()) {
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(Mp4PictureFormat(tags.cover.mimeType), Bytes(tags.cover.data)));
        // setItem replaces the whole "covr" list, so earlier covers go and only this one remains.
        tag->setItem("covr", TagLib::MP4::Item(covers));
    }
    return file.save();
}

// ------------------------------------------------------------------ ASF

bool WriteAsf(const std::string& path, const TagSet& tags)
{
    TagLib::ASF::File file(path.c_str(), false);
    if (!file.isOpen() || !file.isValid() || !file.tag())
        return false;
    TagLib::ASF::Tag* tag = file.tag();
    // One value per text; the five texts of the content description go
    // there, where every player looks.
    const TagLib::PropertyMap fields = FieldsOf(tags, false, false);
    auto value = [&fields](const char* key) {
        // Only called after a contains check, so the empty String fallback is never what gets
        // written.
        return fields.contains(key) ? fields[key].front() : String();
    };
    if (fields.contains("TITLE"))
        tag->setTitle(value("TITLE"));
    if (fields.contains("ARTIST"))
        tag->setArtist(value("ARTIST"));
    if (fields.contains("COPYRIGHT"))
        tag->setCopyright(value("COPYRIGHT"));
    if (fields.contains("COMMENT")) {
        tag->setComment(value("COMMENT"));
        // WmaWriter's WriteAttributes also puts the comment in a "Description" attribute; that
        // copy is dropped so only the content-description comment remains.
        tag->removeItem("Description");  // the writer's copy outside the content description
    }
    static const std::pair<const char*, const char*> kAttributes[] = {
        {"ALBUM", "WM/AlbumTitle"},       {"DATE", "WM/Year"},          {"GENRE", "WM/Genre"},
        {"TRACKNUMBER", "WM/TrackNumber"}, {"COMPOSER", "WM/Composer"}, {"ALBUMARTIST", "WM/AlbumArtist"},
        {"DISCNUMBER", "WM/PartOfSet"},
    };
    for (const auto& [key, name] : kAttributes) {
        if (!fields.contains(key))
            continue;
        // The track goes in as a DWORD read from tags.track, not as the "n/total" text FieldsOf
        // produced; DISCNUMBER, by contrast, stores that text in WM/PartOfSet.
        if (std::strcmp(key, "TRACKNUMBER") == 0) {
            // A number, as the Windows Media writer stores it.
            tag->setAttribute(name, TagLib::ASF::Attribute(
                                        static_cast<unsigned int>(TrackNumberFromText(tags.track))));
        } else {
            tag->setAttribute(name, TagLib::ASF::Attribute(value(key)));
        }
    }
    for (const auto& [key, text] : tags.extra)
        if (!text.empty())
            tag->setAttribute(Text(key), TagLib::ASF::Attribute(Text(text)));
    if (!tags.cover.Empty()) {
        TagLib::ASF::Picture picture;
        picture.setType(TagLib::ASF::Picture::FrontCover);
        picture.setMimeType(Text(tags.cover.mimeType));
        picture.setPicture(Bytes(tags.cover.data));
        // setAttribute replaces any WM/Picture already present, so one picture remains.
        tag->setAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
    }
    return file.save();
}

// ------------------------------------------------------------------ Matroska

// The finished file's packets are copied into a new file beside it, with
// the fields as Matroska tags and the cover as an attachment; the new file
// then replaces the old one.
bool WriteMatroska(const std::string& path, const TagSet& tags)
{
    AVFormatContext* rawIn = nullptr;
    if (avformat_open_input(&rawIn, path.c_str(), nullptr, nullptr) < 0)
        return false;
    ff::InputContext in(rawIn);
    if (avformat_find_stream_info(in.get(), nullptr) < 0)
        return false;

    AVFormatContext* rawOut = nullptr;
    // The output format is Matroska whatever the input was; the output path is given only as a
    // name here and not opened until later.
    if (avformat_alloc_output_context2(&rawOut, nullptr, "matroska", path.c_str()) < 0)
        return false;
    ff::OutputContext out(rawOut);
    // Output streams are created in input order, so a packet's stream_index is valid for both
    // contexts and is used unchanged below.
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* s = avformat_new_stream(out.get(), nullptr);
        if (!s || avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar) < 0)
            return false;
        // A zero codec tag lets the Matroska muxer choose its own codec identifier instead of
        // keeping the input container's.
        s->codecpar->codec_tag = 0;
        s->time_base = in->streams[i]->time_base;
    }

    // The input's global metadata is copied first, so fields we do not set survive the copy.
    av_dict_copy(&out->metadata, in->metadata, 0);
    const TagLib::PropertyMap fields = FieldsOf(tags, true, false);
    static const std::pair<const char*, const char*> kKeys[] = {
        {"TITLE", "title"},     {"ARTIST", "artist"},       {"ALBUM", "album"},      {"DATE", "date"},
        {"GENRE", "genre"},     {"COMMENT", "comment"},     {"COMPOSER", "composer"}, {"COPYRIGHT", "copyright"},
        {"ALBUMARTIST", "album_artist"}, {"TRACKNUMBER", "track"}, {"DISCNUMBER", "disc"},
    };
    for (const auto& [property, key] : kKeys) {
        if (!fields.contains(property))
            continue;
        // The key is cleared first, then each value is added with AV_DICT_MULTIKEY, so several
        // values become repeated entries and replace the old ones.
        av_dict_set(&out->metadata, key, nullptr, 0);
        for (const String& value : fields[property])
            av_dict_set(&out->metadata, key, value.to8Bit(true).c_str(), AV_DICT_MULTIKEY);
    }
    for (const auto& [key, value] : tags.extra)
        if (!value.empty())
            av_dict_set(&out->metadata, key.c_str(), value.c_str(), 0);

    if (!tags.cover.Empty()) {
        // The attachment stream comes after all copied streams, so its index is in->nb_streams and
        // the packet loop never addresses it.
        AVStream* a = avformat_new_stream(out.get(), nullptr);
        if (!a)
            return false;
        // Only "image/png" gives a PNG attachment; every other type, an empty one included, is
        // stored as MJPEG with a .jpg name.
        const bool png = tags.cover.mimeType == "image/png";
        a->codecpar->codec_type = AVMEDIA_TYPE_ATTACHMENT;
        a->codecpar->codec_id = png ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG;
        // The image travels as extradata; av_mallocz zeroes the buffer, including the padding
        // FFmpeg requires after extradata.
        a->codecpar->extradata =
            static_cast<uint8_t*>(av_mallocz(tags.cover.data.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!a->codecpar->extradata)
            return false;
        std::memcpy(a->codecpar->extradata, tags.cover.data.data(), tags.cover.data.size());
        a->codecpar->extradata_size = static_cast<int>(tags.cover.data.size());
        av_dict_set(&a->metadata, "filename", png ? "cover.png" : "cover.jpg", 0);
        av_dict_set(&a->metadata, "mimetype",
                    tags.cover.mimeType.empty() ? "image/jpeg" : tags.cover.mimeType.c_str(), 0);
    }

    // The copy is created exclusively, with the finished file's mode, and
    // listed as pending, so that a forced end removes it as it does the target.
    struct stat finished {};
    // The finished file's mode is read so the copy can take it on.
    if (::stat(path.c_str(), &finished) != 0)
        return false;
    // The XXXXXX suffix is a name template handed to CreatePendingFile along with the path.
    std::string copy = path + ".tags-XXXXXX";
    const int fd = CreatePendingFile(copy, 0, "tags-copy-created");
    if (fd < 0)
        return false;
    ::fchmod(fd, finished.st_mode & 07777);
    ::close(fd);
    // The file descriptor was only needed to create the copy; FFmpeg reopens it by name for
    // writing.
    if (avio_open(&out->pb, copy.c_str(), AVIO_FLAG_WRITE) < 0) {
        RemovePendingFile(copy);
        return false;
    }
    bool ok = avformat_write_header(out.get(), nullptr) >= 0;
    // One packet is reused for every read and unreferenced after each, so only one packet's data
    // is held at a time.
    ff::Packet packet(av_packet_alloc());
    ok = ok && packet;
    while (ok && av_read_frame(in.get(), packet.get()) >= 0) {
        const int index = packet->stream_index;
        // Packets with an index outside the input's streams are skipped but still unreferenced.
        if (index >= 0 && unsigned(index) < in->nb_streams) {
            // Timestamps are rescaled because the muxer may change a stream's time base in
            // write_header.
            av_packet_rescale_ts(packet.get(), in->streams[index]->time_base, out->streams[index]->time_base);
            // Input byte positions mean nothing in the new file, so they are cleared.
            packet->pos = -1;
            ok = av_interleaved_write_frame(out.get(), packet.get()) >= 0;
        }
        av_packet_unref(packet.get());
    }
    // Write errors that av_write_trailer does not report can still be left in pb->error, so both
    // are checked.
    ok = ok && av_write_trailer(out.get()) >= 0 && out->pb->error >= 0;
    // avio_closep comes first in the expression so the copy is closed even when writing already
    // failed.
    ok = avio_closep(&out->pb) >= 0 && ok;
    // The original file is replaced only after a complete write; on any failure the copy is
    // removed and the original is left untouched.
    if (!ok || !RenamePendingFile(copy, path)) {
        RemovePendingFile(copy);
        return false;
    }
    return true;
}

}  // namespace

TagPlace TagPlaceOf(const OutputFormatEntry& row, int32_t codec)
{
    // The row's format decides first; a format without tags gives None whatever writer or codec it
    // uses.
    if (!FormatCarriesTags(row.formatId))
        return TagPlace::None;
    // Windows Media writer output is always ASF, whatever container the row names.
    if (row.writer == WriterKind::WindowsMedia)
        return TagPlace::Asf;
    if (row.writer != WriterKind::Media || !row.container)
        return TagPlace::None;
    const std::string container = row.container;
    if (container == "mp3")
        return TagPlace::Mpeg;
    if (container == "adts")
        return TagPlace::Adts;
    if (container == "ipod" || container == "mp4" || container == "mov" || container == "3gp" || container == "3g2")
        return TagPlace::Mp4;
    if (container == "flac")
        return TagPlace::Flac;
    if (container == "matroska")
        return TagPlace::Matroska;
    // Ogg holding FLAC gets None; only an Ogg with another codec is treated as Vorbis.
    if (container == "ogg")
        return codec == codec::kFlac ? TagPlace::None : TagPlace::OggVorbis;
    return TagPlace::None;
}

// Every place but None can take a cover.
bool TagPlaceHoldsCover(TagPlace place) { return place != TagPlace::None; }

bool HasTargetTags(const TagSet& tags)
{
    // True when TagSet::Empty reports content or when any of these further fields, the extras or
    // the cover holds something.
    return !tags.Empty() || !tags.albumArtist.empty() || !tags.discNumber.empty() || !tags.discTotal.empty() ||
           !tags.trackTotal.empty() || !tags.extra.empty() || !tags.cover.Empty();
}

bool WriteTargetTags(const std::string& path, TagPlace place, const TagSet& tags)
{
    // With nothing to write or no place, the file is not opened and the call counts as success.
    if (place == TagPlace::None || !HasTargetTags(tags))
        return true;
    // TagLib, FFmpeg wrappers and allocations may throw; any exception becomes a false result for
    // the caller.
    try {
        switch (place) {
        case TagPlace::Mpeg:
        case TagPlace::Adts: {
            // Raw AAC is framed differently from MPEG audio, but its leading
            // ID3v2 tag is read and written the same way.
            TagLib::MPEG::File file(path.c_str(), false);
            // The file stays open only within this scope; WriteId3v2 saves it before it is
            // destroyed.
            return WriteId3v2(file, tags);
        }
        case TagPlace::Mp4:
            return WriteMp4(path, tags);
        case TagPlace::Flac:
            return WriteFlac(path, tags);
        case TagPlace::OggVorbis:
            return WriteOggVorbis(path, tags);
        case TagPlace::Asf:
            return WriteAsf(path, tags);
        case TagPlace::Matroska:
            return WriteMatroska(path, tags);
        case TagPlace::None:
            break;
        }
    } catch (...) {
        return false;
    }
    // Reached only through TagPlace::None, which the first check already handled.
    return true;
}
