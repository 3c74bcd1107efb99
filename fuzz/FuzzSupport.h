#pragma once

// Shared by the fuzz harnesses: a scratch file that holds the current input
// for parsers that take a path. One file per process, rewritten per input,
// on tmpfs when there is one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/AudioReader.h"

namespace fuzzsupport {

// Writes the input to the process's scratch file (with the given name
// suffix, so readers that look at the extension see the one they expect)
// and returns its path. Aborts when the file cannot be written: a harness
// that silently skipped its input would fuzz nothing.
const std::string& WriteScratch(const uint8_t* data, size_t size, const char* suffix = "");

// Reads up to maxBlocks blocks from an open reader into the planes its
// output needs; aborts when a block claims more than kMaxBlockFrames frames
// or, with positionWithinTotal, when the position ends beyond the total.
inline void ReadBlocks(CAudioReader& reader, int maxBlocks, bool positionWithinTotal)
{
    static int16_t left[kMaxBlockFrames], right[kMaxBlockFrames];
    for (int block = 0; block < maxBlocks; ++block) {
        const int32_t frames = reader.Read(left, reader.GetOutputChannels() == 2 ? right : nullptr);
        if (frames > kMaxBlockFrames)
            std::abort();
        if (frames <= 0)
            break;
    }
    if (positionWithinTotal && reader.GetPosition() > reader.GetTotal())
        std::abort();
}

}  // namespace fuzzsupport
