#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/FfmpegHandles.h"
#include "audio/AudioWriter.h"

struct MediaCodecInfo;

// What SetCodecParams of the media-library writer takes: the muxer's short
// name ("adts", "ipod", "wav", ...) and the stored codec identifier.
struct MediaWriterParams {
    std::string container;
    int32_t codec = 0;
};

// Writes one audio stream with one encoder of the media library into one of
// its containers. Takes planar 16-bit PCM and converts it to whatever sample
// layout the encoder wants; AMR-NB is encoded with opencore-amrnb.
class CMediaWriter : public CAudioWriter {
public:
    CMediaWriter();
    ~CMediaWriter() override;

    void SetTags(const std::string& title, const std::string& artist, const std::string& album,
                 const std::string& genre, const std::string& year, const std::string& comment,
                 const std::string& composer, const std::string& copyright, int32_t track) override;
    void SetOutputPath(const std::string& path) override;
    void SetSampleRate(int32_t rate) override;
    void SetChannels(int32_t count) override;
    void SetBitRate(int32_t bitsPerSecond) override;
    void SetCodecParams(const void* record) override;  // const MediaWriterParams*
    int32_t Open() override;
    int32_t Write(const int16_t* left, const int16_t* right, int32_t frames) override;
    void Close() override;

    // What Open decided, for tests and diagnostics (valid while open).
    int64_t CodecBitRate() const;
    int32_t FrameSize() const;          // encoder frame in sample frames; 0 = any size
    bool GlobalHeader() const;
    int32_t StoredBitRate() const { return m_bitRate; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;

    std::string m_container;
    int32_t m_codec = 0;
    std::string m_path;
    int32_t m_sampleRate = 0;
    int32_t m_bitRate = 0;
    int32_t m_channels = 0;
    std::string m_title, m_artist, m_album, m_genre, m_year, m_comment, m_composer, m_copyright, m_track;
};
