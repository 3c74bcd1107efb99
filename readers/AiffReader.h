#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/FfmpegHandles.h"
#include "audio/AudioReader.h"
#include "readers/codecs/Dwvw.h"
#include "readers/codecs/Ima4.h"

// Reads AIFF and AIFF-C files (".aif", ".aiff", ".aifc", ".afc") with the
// program's own chunk parser: linear PCM of 1 to 32 bits in either byte
// order, 32- and 64-bit float, G.711 mu-law and A-law, unsigned 8-bit, Apple
// IMA4 (stereo), GSM 06.10 and DWVW. More than two channels are folded to
// stereo. Tags come from an "ID3 " chunk. Progress unit: bytes of the file
// (position is the offset reached in the sample data).
class CAiffReader : public CAudioReader {
public:
    CAiffReader();
    ~CAiffReader() override;

    void Close() override;
    int32_t Open(const std::string& path, int32_t preferredRate) override;
    int32_t Read(int16_t* left, int16_t* right) override;
    int32_t GetTags(TagSet& tags) override;

    // Why the last Open refused the file (for tests and diagnostics).
    enum class Refusal {
        None,
        CannotOpen,
        NotAiff,         // no FORM/AIFF/AIFC header
        Malformed,       // COMM or SSND missing or inconsistent
        BadSampleRate,   // zero, negative, not finite or beyond 32 bits
        Unsupported,     // compression type or sample size not handled
    };
    Refusal LastRefusal() const { return m_refusal; }

    enum class Format { PcmBig, PcmLittle, MuLaw, ALaw, Float32, Float64, Unsigned8, Ima4, Gsm, Dwvw };

    // Largest work buffer: a block is limited to what fits.
    static constexpr size_t kWorkBufferBytes = 8u << 20;

private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    bool WalkChunks();
    std::string ReadTextChunk(uint32_t size);
    bool ParseComm(uint32_t size, bool aifc);
    bool ParseSsnd(uint32_t size, int64_t bodyStart);
    void ReadId3Chunk(uint64_t bytes);
    bool Prepare();

    int32_t ReadFrames(int16_t* left, int16_t* right);
    int32_t ReadIma4(int16_t* left, int16_t* right);
    int32_t ReadGsm(int16_t* left, int16_t* right);
    int32_t ReadDwvw(int16_t* left, int16_t* right);
    // Hands one decoded frame of m_decodedChannels samples to the planes.
    void PutFrame(const int16_t* frame, int32_t index, int16_t* left, int16_t* right) const;
    int16_t DecodeSample(const uint8_t* p) const;
    // Reads up to count sample-data bytes; advances the position.
    size_t ReadData(uint8_t* buffer, size_t count);

    std::unique_ptr<std::FILE, FileCloser> m_file;
    Refusal m_refusal = Refusal::None;
    std::vector<uint8_t> m_buffer;  // grows to what a block needs, never beyond kWorkBufferBytes

    // COMM
    bool m_haveComm = false;
    int32_t m_commChannels = 0;
    uint32_t m_commFrames = 0;
    bool m_framesKnown = false;  // COMM's count was neither 0 nor 0xFFFFFFFF
    int32_t m_sampleBits = 0;
    double m_rate = 0;
    Format m_format = Format::PcmBig;
    bool m_formatSupported = true;

    // SSND
    bool m_haveSsnd = false;
    int64_t m_dataStart = 0;
    int64_t m_dataBytes = 0;
    int64_t m_dataLeft = 0;
    int64_t m_fileSize = 0;

    // Block layout
    int32_t m_codedBytes = 0;       // bytes per coded sample (PCM, float, G.711, raw)
    int32_t m_frameBytes = 0;       // bytes per coded frame
    int32_t m_decodedChannels = 0;  // min(channels, 8)
    int32_t m_blockFrames = 0;      // frames per Read

    // Codecs
    Ima4Channel m_ima[2];
    ff::CodecContext m_gsm;
    ff::Frame m_gsmFrame;
    ff::Packet m_gsmPacket;
    DwvwState m_dwvw;
    std::vector<int32_t> m_dwvwSamples;
    size_t m_dwvwIn = 0;     // read index in m_buffer
    size_t m_dwvwFill = 0;   // bytes in m_buffer
    int64_t m_dwvwSamplesLeft = 0;  // samples still to deliver when the count is known

    TagSet m_tags;
};
