#pragma once

#include <cstdint>
#include <string>

#include "audio/TagSet.h"

struct OutputFormatEntry;

// Tags go into a target after its media writer has finished and closed it:
// the muxers store some fields where few players look (an MP3 comment as a
// user-defined text frame, a Windows Media comment outside the content
// description) and have no place for the rest (album artist, disc numbers,
// several values of one field, pictures). TagLib rewrites the tag in place.

// Where a finished target keeps its tags.
enum class TagPlace {
    None,       // no tag, or only what the muxer writes (AVI INFO; Ogg FLAC:
                // TagLib 1.13 rewrites its comment block without the
                // last-block flag, which breaks the stream for FLAC decoders)
    Mpeg,       // MPEG audio with a leading ID3v2.4 tag
    Adts,       // raw AAC with a leading ID3v2.4 tag
    Mp4,        // MP4/M4A/M4B/M4R/MOV/3GP/3G2 "ilst" atoms
    Flac,       // FLAC Vorbis comment and PICTURE blocks
    OggVorbis,  // Vorbis comment of an Ogg Vorbis stream
    Asf,        // WMA/WMV/ASF content description and attributes
    Matroska,   // Matroska tags and the cover as an attachment, written by
                // copying the finished file's packets into a new one (TagLib
                // has no Matroska support)
};

// The tag place of a catalogue row written with codec (the row's chosen
// codec; Ogg holds Vorbis or FLAC). Rows whose format carries no tags give None.
TagPlace TagPlaceOf(const OutputFormatEntry& row, int32_t codec);

// Whether a target of this place can hold a picture.
bool TagPlaceHoldsCover(TagPlace place);

// Writes tags into the finished file at path:
// - the nine texts, album artist, disc number and total, track total;
//   a field of TagSet::several keeps its values apart where the place holds
//   several (ID3v2.4, Vorbis comments, MP4) and is joined with "; " elsewhere;
// - every TagSet::extra field under its own name (ID3v2 TXXX, a Vorbis comment
//   field, an MP4 "----:com.apple.iTunes:" item, an ASF attribute);
// - the cover as the front cover, bytes untouched, replacing any picture;
// - the comment where players read it (ID3v2 COMM, Vorbis COMMENT, MP4 ©cmt,
//   the ASF content description), replacing the muxer's own comment field.
// Fields with an empty text are left as the muxer wrote them. Returns false
// when the file could not be opened or saved; None does nothing and succeeds.
bool WriteTargetTags(const std::string& path, TagPlace place, const TagSet& tags);

// Whether WriteTargetTags has anything to write.
bool HasTargetTags(const TagSet& tags);
