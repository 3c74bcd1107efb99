#pragma once

#include <cstdint>
#include <string>

#include "audio/TagSet.h"

// What a source holds beyond what its reader reports as the nine texts,
// read through TagLib from the file itself (opened read-only):
// - album artist, disc number and total, track total;
// - the date as the source writes it ("2011-05-03", not only the year);
// - fields with several values (two ARTIST comments): kept in
//   TagSet::several and shown joined with "; " in the slot text;
// - a slot the reader left empty that the file's tag has (an ADTS file's
//   leading ID3v2 tag, a DESCRIPTION comment, a FLAC file whose metadata
//   TagLib refuses, read block by block instead);
// - with cover set, the front cover (ID3v2 APIC, FLAC/Vorbis picture, MP4
//   covr, ASF WM/Picture), else cover.jpg, folder.jpg or front.jpg beside
//   the source.
// Returns true when it added anything. Never fails the conversion: a file
// TagLib cannot read adds nothing.
bool ReadSourceDetails(const std::string& path, int32_t sourceType, bool cover, TagSet& tags);

// The first of cover.jpg, folder.jpg and front.jpg (any letter case) in the
// folder of path; false when there is none.
bool ReadCoverBeside(const std::string& path, CoverArt& cover);

// The Vorbis comment and front picture of a FLAC file walked block by
// block: a file with a block TagLib does not know is still read.
// properties receives the comment fields as "KEY" -> values.
bool ReadFlacBlocks(const std::string& path, std::map<std::string, std::vector<std::string>>& fields,
                    CoverArt* cover);
