#pragma once

// A temporary folder of small 16-bit mono WAVE files (0.02 s each) for the
// add-loop benchmarks, written once per process and removed at exit.

#include <cstddef>
#include <string>
#include <vector>

namespace benchfiles {

// The paths of the first count files, creating them when needed.
std::vector<std::string> SmallWavFiles(size_t count);

// Bytes of heap in use now (allocator statistics).
size_t HeapInUse();

}  // namespace benchfiles
