#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "audio/AudioReader.h"

// Ogg Vorbis through libvorbisfile. Progress is counted in compressed bytes
// (ov_raw_tell against ov_raw_total). More than two channels are folded to
// stereo: six in the Vorbis 5.1 order, other counts by FoldToStereo.
class COggReader : public CAudioReader {
public:
    COggReader();
    ~COggReader() override;

    void Close() override;
    int32_t Open(const std::string& path, int32_t preferredRate) override;
    int32_t Read(int16_t* left, int16_t* right) override;
    int64_t GetPosition() override;
    int32_t GetTags(TagSet& tags) override;

    // The Vorbis stream version and the encoder's vendor text.
    int32_t GetVersion() const { return m_version; }
    const std::string& GetVendor() const { return m_vendor; }

private:
    // One ov_read call into buffer, repeated while the stream reports a hole
    // or a recoverable error; bytes read, 0 at the end. *link receives the
    // chained-stream link the bytes came from.
    long ReadBytes(char* buffer, int length, int* link);

    OggVorbis_File m_file{};
    bool m_open = false;
    std::vector<std::string> m_comments;
    std::string m_vendor;
    int32_t m_version = 0;
    std::vector<int16_t> m_interleave;  // 4096 bytes
};
