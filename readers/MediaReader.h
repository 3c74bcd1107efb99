#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/FfmpegHandles.h"
#include "audio/AudioReader.h"
#include "readers/codecs/FoldSixToStereo.h"

// The generic reader: any file the media library can demultiplex and whose
// first audio stream it can decode (audio tracks of video files included;
// packets of other streams are dropped unread). Delivers 16-bit samples,
// folding more than two channels to stereo.
//
// Progress unit: bytes of the file (total = file size, position = the
// demuxer's byte position).
class CMediaReader : public CAudioReader {
public:
    CMediaReader() = default;
    ~CMediaReader() override;

    void Close() override;
    int32_t Open(const std::string& path, int32_t preferredRate) override;
    int32_t Read(int16_t* left, int16_t* right) override;
    int32_t HasAudio() override;
    int32_t GetTags(TagSet& tags) override;

private:
    enum class SampleKind { U8, S16, S32, S64, Float, Double };

    bool DecodeMore();
    int32_t Deliver(int16_t* left, int16_t* right, int32_t at);

    ff::InputContext m_input;
    ff::CodecContext m_decoder;
    ff::Packet m_packet;
    ff::Frame m_frame;
    int m_stream = -1;
    bool m_inputEnded = false;   // no more packets: the decoder is being drained
    bool m_decoderEnded = false; // the decoder has given its last frame

    // The decoded frame not yet delivered: m_windowStart .. m_frame->nb_samples.
    int m_windowStart = 0;
    bool m_haveWindow = false;

    SampleKind m_kind = SampleKind::S16;
    bool m_planar = false;
    int m_bytesPerSample = 2;
    SixChannelPositions m_six{};
};

// The light twin used when files are added to the list: reports the first
// audio stream's format and the duration without opening a decoder. It opens
// files without any audio stream too (HasAudio then answers 0).
class CMediaProbeReader : public CAudioReader {
public:
    CMediaProbeReader() = default;
    ~CMediaProbeReader() override;

    void Close() override;
    int32_t Open(const std::string& path, int32_t preferredRate) override;
    int32_t Read(int16_t* left, int16_t* right) override;
    int32_t HasAudio() override;

private:
    ff::InputContext m_input;
    int m_stream = -1;
};
