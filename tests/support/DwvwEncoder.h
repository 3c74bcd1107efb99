#pragma once

// A reference DWVW encoder for the tests (no DWVW writer exists in the tools
// at hand): samples of the given width (values in -2^(width-1)..2^(width-1)-1)
// to the packed bit stream, zero-padded to a whole byte.

#include <cstdint>
#include <vector>

namespace testsupport {

std::vector<uint8_t> DwvwEncode(const std::vector<int32_t>& samples, int width);

}  // namespace testsupport
