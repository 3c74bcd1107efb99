#pragma once

#include <cstdint>

// One PCM stream as the format converter sees it.
struct AudioFormat {
    int32_t channels = -1;       // 1 or 2
    int32_t sampleRate = -1;     // Hz
    int32_t bitsPerSample = -1;  // 8 or 16
};
