#pragma once

// Start-up of the media library for the program and transonia-cli.

#include <cstddef>

// The largest single block the media library may allocate. Without a bound
// it allocates (and zeroes) whatever size a file declares: a 272-byte WAVE
// file whose LIST chunk claims 4 GB cost 1.4 GB of memory. Every real file
// fits well within it: the largest blocks real files need are the sample
// index of a long MP4 (24 bytes a frame: 36 hours of 44.1 kHz AAC in
// 128 MiB), embedded cover pictures and the packets of uncompressed video
// frames (a 4K frame of 16-bit RGBA is 66 MB).
inline constexpr size_t kMaxMediaAllocation = size_t(128) << 20;

// Silences the library's own log and sets its allocation bound
// (kMaxMediaAllocation). Its lines ("[mp3 @ 0x...] ...") would reach the
// terminal behind the program's back; readers and writers show no messages,
// and what goes wrong reaches the user as a status text.
void StartMediaLibrary();
