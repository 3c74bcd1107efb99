#pragma once

#include <cstdint>

// The stored codec identifiers are the media library's published numbers of
// an older generation; several differ from the current library's (its FLAC
// is 0x1500c, ours 0x1500e). Each stored number is therefore tied to the
// library's codec by name, and to the encoder that writes it.
struct MediaCodecInfo {
    int32_t id;               // stored identifier
    const char* codecName;    // the library's codec name
    const char* encoderName;  // the library's encoder; null: encoded by our own code (AMR-NB)
};

// The entry for a stored identifier, or null when the writer does not know it.
const MediaCodecInfo* FindMediaCodec(int32_t id);
