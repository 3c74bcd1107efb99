#pragma once

// Reader of Sun/NeXT audio files (".au", ".snd"): linear PCM of 8, 16, 24
// and 32 bits, 32- and 64-bit IEEE floating point, G.711 mu-law and A-law,
// and G.721 / G.723 ADPCM, in either byte order. Delivers 16-bit planar
// blocks of at most 1152 frames; more than two channels are folded to two.

#include <cstdint>
#include <memory>
#include <string>

#include "audio/AudioReader.h"
#include "readers/codecs/G72x.h"

class CAuReader : public CAudioReader {
public:
    // Why the last Open failed: a malformed file, or a well-formed one this
    // reader cannot decode.
    enum class OpenError {
        None,
        CannotOpen,           // missing, unreadable, or not seekable
        ShortHeader,          // fewer than 24 header bytes
        BadMagic,             // none of the four AU magics
        BadDataOffset,        // data offset below 24
        NoEncoding,           // no encoding code of 27 or less near offset 12
        UnsupportedEncoding,  // an encoding code this reader has no decoder for
        TooManyChannels,      // a frame larger than the work buffer, or G.72x with more than 2 channels
    };

    // One work buffer per reader object, reused for every file and block.
    static constexpr int32_t kWorkBufferSize = 8 * 1024 * 1024;

    CAuReader();
    ~CAuReader() override;

    void Close() override;
    int32_t Open(const std::string& path, int32_t preferredRate) override;
    int32_t Read(int16_t* left, int16_t* right) override;

    OpenError LastError() const { return m_lastError; }
    // Frames per block: 1152, fewer only for frames so wide that 1152 of
    // them would not fit the work buffer.
    int32_t BlockFrames() const { return m_blockFrames; }

    // Arithmetic rules for G.721/G.723 data, taking effect at the next Open.
    // Standard (the default) decodes as ITU-T G.726 prescribes; Ffmpeg
    // matches files written by FFmpeg's G.726 encoder.
    void SetG72xRules(G72xRules rules) { m_g72xRules = rules; }

private:
    using BlockDecoder = int32_t (CAuReader::*)(int16_t*, int16_t*);

    template <typename Codec>
    int32_t ReadPcm(int16_t* left, int16_t* right);
    int32_t ReadAdpcm(int16_t* left, int16_t* right);
    // Takes the next request of at most `wanted` bytes off the remaining
    // data (advancing the position by what was requested) and reads it into
    // the work buffer; returns the bytes actually read, 0 at the end.
    size_t ReadBlockBytes(size_t wanted);
    int32_t Fail(OpenError error);

    int m_file = -1;
    std::unique_ptr<uint8_t[]> m_buffer;
    int32_t m_bufferSize = kWorkBufferSize;

    uint32_t m_dataOffset = 0;
    int32_t m_codedBits = 0;        // bits per coded sample
    int32_t m_encoding = 0;
    int32_t m_bigEndian = 0;
    BlockDecoder m_decoder = nullptr;   // per encoding (and byte order); G.711 expands by table
    int32_t m_decodedChannels = 0;  // min(channels, 8)
    int32_t m_skipBytes = 0;        // bytes of channels past the eighth, per frame
    int32_t m_blockFrames = 0;

    // G.721 / G.723 part.
    G72xState m_adpcm{};
    G72xCodeDecoder m_codeDecoder = nullptr;
    int32_t m_codeBits = 0;
    uint32_t m_bitAccumulator = 0;
    int32_t m_bitCount = 0;
    G72xRules m_g72xRules = G72xRules::Standard;

    OpenError m_lastError = OpenError::None;
};
