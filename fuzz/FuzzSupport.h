#pragma once

// Shared by the fuzz harnesses: a scratch file that holds the current input
// for parsers that take a path. One file per process, rewritten per input,
// on tmpfs when there is one.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// Writes the input to the process's scratch file (with the given name
// suffix, so readers that look at the extension see the one they expect)
// and returns its path. Aborts when the file cannot be written: a harness
// that silently skipped its input would fuzz nothing.
const std::string& WriteScratch(const uint8_t* data, size_t size, const char* suffix = "");

}  // namespace fuzzsupport
