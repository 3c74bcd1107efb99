#pragma once

#include <cstdint>
#include <string>

#include "audio/TagSet.h"

class CAudioReader;
struct ID3Settings;
struct Settings;

// The custom tags of the options: title (already chosen: the custom title or
// the file name) and track number (0 = none) as given.
TagSet CustomTags(const ID3Settings& id3, const std::string& title, int32_t track);

// The tags copied from a source: the reader's nine texts; for a WAVE file
// the RIFF INFO fields the reader did not give; then what the file's tag
// holds beyond them (see ReadSourceDetails), the cover only when the options
// carry cover art. Returns non-zero when anything was found.
int32_t SourceTags(const Settings& settings, CAudioReader& reader, const std::string& path, int32_t sourceType,
                   TagSet& tags);

// The tags of a merged target: the custom tags as the merge writer got them
// (no title from a file name, no track); with tags from the sources, only
// the cover of the first entry, when the options carry cover art.
TagSet MergeTags(const Settings& settings, const std::string& firstPath, int32_t firstType);
