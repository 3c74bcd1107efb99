#pragma once

#include <cstdint>
#include <string>

#include "audio/TagSet.h"

// Reads the descriptive texts of a RIFF WAVE file: its "LIST" chunk of type
// "INFO" and a plain-text "DISP" chunk. Empties all nine texts first, fills
// what it finds and returns 1 when anything was found, else 0 (also for a
// missing file or one that is not RIFF/WAVE). The texts are the file's bytes.
int32_t ReadRiffInfoTags(const std::string& path, TagSet& tags);
