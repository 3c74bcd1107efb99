#pragma once

// Ogg Vorbis files written with libvorbisenc, with exactly the comments a
// test wants (repeated keys, odd cases and lengths included).

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Encodes interleaved 16-bit samples (frames x channels) at the given rate
// with the given "KEY=value" comments. False when the encoder refuses.
bool WriteOggVorbis(const std::string& path, const std::vector<int16_t>& interleaved, int channels, int rate,
                    const std::vector<std::string>& comments);

}  // namespace testsupport
