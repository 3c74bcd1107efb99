#pragma once

// AMR storage-format helpers for the tests: walking the frames of a file and
// decoding it with the opencore libraries directly, as the reference for the
// program's own reader.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Frame types of an "#!AMR\n" or "#!AMR-WB\n" file, in order (RFC 4867 frame
// sizes); empty when the magic is missing.
std::vector<int> AmrFrameTypes(const std::string& path);

// The whole file decoded frame by frame with opencore-amrnb / opencore-amrwb.
std::vector<int16_t> OpencoreDecode(const std::string& path);

}  // namespace testsupport
