#pragma once

// The AMR single-file storage format (RFC 4867, section 5): a magic line,
// then frames one after another, each a table-of-contents byte (frame type in
// bits 3-6, quality bit 2) followed by the frame's speech bits. Shared by the
// narrow-band and wide-band modules.

#include <cstdint>
#include <cstdio>
#include <memory>

namespace amrstorage {

inline constexpr char kNbMagic[] = "#!AMR\n";
inline constexpr char kWbMagic[] = "#!AMR-WB\n";
inline constexpr size_t kNbMagicBytes = sizeof kNbMagic - 1;
inline constexpr size_t kWbMagicBytes = sizeof kWbMagic - 1;

// Largest frame of either band, table-of-contents byte included, with room
// to spare for decoders that read whole words.
inline constexpr size_t kMaxFrameBytes = 64;
inline constexpr int kNoDataFrameType = 15;

// Bytes of a stored frame, table-of-contents byte included, by frame type.
// Types without speech bits (reserved, lost, no data) are one byte.
int NbFrameBytes(unsigned frameType);
int WbFrameBytes(unsigned frameType);

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens path for reading and checks that it starts with magic (magicBytes
// long); the file is left positioned after the magic. Null when it cannot be
// opened or the magic differs.
File OpenWithMagic(const char* path, const char* magic, size_t magicBytes);

// Creates (or truncates) path for writing, unbuffered so that a failed write
// (a full disk) is seen by the very call that wrote, and writes the magic.
// Null on any failure.
File CreateWithMagic(const char* path, const char* magic, size_t magicBytes);

// Reads the next stored frame into frame (kMaxFrameBytes): its first byte is
// the table-of-contents byte. Returns the frame's byte count, 0 at the end of
// the file or when the last frame is cut short. frameBytes gives the size of
// a frame by its type.
size_t ReadFrame(std::FILE* file, uint8_t* frame, int (*frameBytes)(unsigned));

// Writes bytes; false when they could not all be written.
bool WriteAll(std::FILE* file, const uint8_t* bytes, size_t count);

// Closes the file and reports whether everything reached it.
bool Finish(File file);

}  // namespace amrstorage
