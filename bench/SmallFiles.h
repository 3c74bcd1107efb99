#pragma once

// A temporary folder of small 16-bit mono WAVE files (0.02 s each) for the
// add-loop benchmarks, written once per process and removed at exit.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

namespace benchfiles {

// The paths of the first count files, creating them when needed.
std::vector<std::string> SmallWavFiles(size_t count);

// Bytes of heap in use now (allocator statistics).
size_t HeapInUse();

// The file counts of an add-loop benchmark (1,000 to 10,000, one iteration
// each, complexity fitted to O(N)); use with ->Apply(FileCounts).
void FileCounts(benchmark::internal::Benchmark* b);

// Reports the files handled per second and, when given, the heap grown per file.
void ReportPerFile(benchmark::State& state, size_t files, double heapPerFile = -1);

}  // namespace benchfiles
