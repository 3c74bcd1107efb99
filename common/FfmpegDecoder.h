#pragma once

// A file decoder on libavformat/libavcodec: opens a path, picks the best audio
// stream and delivers it as interleaved PCM at the stream's own rate and
// channel count, signed 16-bit (or unsigned 8-bit for 8-bit sources when the
// caller accepts that). The decoded length is exact, so progress and end tests
// can trust it: PCM WAVE/AIFF take it from the header, MP3, FLAC and WavPack
// from their packets (each frame states its samples; damaged frames are made
// up with silence), everything else is decoded once at Open to count. Encoder delay and padding that the
// container announces (MP3 LAME/Xing tags, MP4 edit lists) are removed by the
// decoder itself, so MP3 and AAC come out gapless.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/FfmpegHandles.h"

class CFfmpegDecoder {
public:
    // Open flags.
    static constexpr int32_t kAllowEightBit = 1;  // deliver unsigned 8-bit for 8-bit sources
    static constexpr int32_t kNoLengthCount = 2;  // skip the counting pass (length may be an estimate)

    CFfmpegDecoder();
    ~CFfmpegDecoder();
    CFfmpegDecoder(const CFfmpegDecoder&) = delete;
    CFfmpegDecoder& operator=(const CFfmpegDecoder&) = delete;

    // 1 on success, 0 on failure (not a media file, no audio stream, no
    // decoder, or not one frame decodable). Closes a decoder that is open.
    int32_t Open(const std::string& path, int32_t flags = 0);
    void Close();
    bool IsOpen() const { return m_format != nullptr; }
    // After a failed Open: whether the file had an audio stream at all.
    bool FoundAudioStream() const { return m_foundAudio; }

    int32_t SampleRate() const { return m_rate; }
    int32_t Channels() const { return m_channels; }
    int32_t BytesPerSample() const { return m_bytesPerSample; }  // 1 or 2
    int32_t FrameBytes() const { return m_channels * m_bytesPerSample; }
    // Frames the whole stream decodes to (exact unless kNoLengthCount was given
    // and the container does not state the length).
    int64_t TotalFrames() const { return m_totalFrames; }
    bool LengthExact() const { return m_lengthExact; }
    int64_t FramesRead() const { return m_framesRead; }
    // Size of the source file in bytes, -1 when unknown.
    int64_t FileSize() const { return m_fileSize; }
    // Container short name as the library spells it ("mp3", "mov,mp4,m4a,3gp,3g2,mj2", ...).
    std::string FormatName() const;
    std::string CodecName() const;
    // Bits per second of the audio stream (the container's when the stream has none); 0 unknown.
    int64_t BitRate() const;
    // Container metadata followed by the stream's, keys as the library reports them.
    std::vector<std::pair<std::string, std::string>> Metadata() const;

    // Decodes up to maxFrames frames of interleaved PCM into buffer (room for
    // maxFrames * FrameBytes() bytes). Returns frames delivered, 0 at the end.
    int32_t Read(uint8_t* buffer, int32_t maxFrames);

private:
    bool OpenStream(const std::string& path, int32_t flags);
    bool DecodeMore();
    bool ConvertFrame(AVFrame* frame);
    bool ConfigureConverter(const AVFrame* frame);
    void ReleaseHandles();

    ff::InputContext m_format;
    ff::CodecContext m_codec;
    ff::Frame m_frame;
    ff::Packet m_packet;
    ff::Swr m_swr;
    int m_stream = -1;
    bool m_foundAudio = false;
    bool m_inputEnded = false;
    bool m_decoderDrained = false;
    int m_failures = 0;

    // Converter input as last configured.
    int m_inRate = 0;
    int m_inFormat = -1;
    AVChannelLayout m_inLayout{};
    // Delivered format.
    AVChannelLayout m_outLayout{};
    AVSampleFormat m_outFormat = AV_SAMPLE_FMT_S16;
    int32_t m_rate = 0;
    int32_t m_channels = 0;
    int32_t m_bytesPerSample = 0;

    // Decoded bytes not yet delivered: a frame that is already in the
    // delivered format is held and read in place (m_held), anything else is
    // converted into m_converted, which only ever grows.
    ff::Frame m_held;
    std::vector<uint8_t> m_converted;
    const uint8_t* m_pending = nullptr;
    size_t m_pendingSize = 0;
    size_t m_pendingPos = 0;

    int64_t m_totalFrames = 0;
    bool m_lengthExact = false;
    bool m_holdLength = false;  // Read pads or stops to deliver exactly m_totalFrames
    int64_t m_framesRead = 0;
    int64_t m_fileSize = -1;
};
