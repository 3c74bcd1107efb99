#pragma once

// Shared by the playback-library harnesses: the library started once per
// process as the programs start it, and one source run through the BASS
// reader (open, tags, the first blocks) under a name with the given
// extension, which decides how the reader opens it.

#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

void RunBassReader(const uint8_t* data, size_t size, const char* extension, int maxBlocks);

}  // namespace fuzzsupport
