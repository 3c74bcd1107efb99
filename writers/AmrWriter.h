#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/AudioWriter.h"

struct AmrNbEncoder;
struct AmrWbEncoder;
struct Settings;

// The record CAmrWriter::SetCodecParams takes.
struct AmrWriterParams {
    int32_t narrowBand = 1;      // non-zero: AMR-NB (8000 Hz), 0: AMR-WB (16000 Hz)
    int32_t dtx = 0;             // discontinuous transmission
    int32_t narrowBandMode = 6;  // 0..7 ("4.75 kbps" .. "12.2 kbps")
    int32_t wideBandMode = 6;    // 0..8 (6.60 .. 23.85 kbit/s)
};

// The record of the "amr" row (id 5500: band by AMRType, AMRDTX, AMRMode,
// AMRWBMode) or, when awbRow is set, of the "awb" row (id 5600: always
// wide-band, AWBDTX, AMRMode, AWBMode).
AmrWriterParams AmrParamsFromSettings(const Settings& settings, bool awbRow);
// The rate the writer takes: 8000 Hz narrow-band, 16000 Hz wide-band.
int32_t AmrSampleRate(const AmrWriterParams& params);

// Writes ".amr" / ".awb" files through the amrnb and amrwb modules. Takes mono
// 16-bit PCM at 8000 Hz (narrow-band) or 16000 Hz (wide-band) and cuts it into
// 20 ms frames; a partial frame waits in the frame buffer for the next Write
// and is padded with silence at Close. AMR files carry no tags.
class CAmrWriter : public CAudioWriter {
public:
    CAmrWriter();
    ~CAmrWriter() override;

    void SetOutputPath(const std::string& path) override;
    void SetCodecParams(const void* record) override;
    int32_t Open() override;
    // Returns 0 when a frame could not be stored (for example a full disk),
    // and for every later call.
    int32_t Write(const int16_t* left, const int16_t* right, int32_t frames) override;
    void Close() override;

    static constexpr int32_t kFrameBufferSamples = 1024;

    // For tests: samples waiting in the frame buffer.
    int32_t Buffered() const { return m_buffered; }
    int32_t FrameSize() const { return m_frameSize; }

private:
    void Reset();
    // Encodes one whole frame; false when it could not be stored.
    bool EncodeFrame(const int16_t* samples);

    std::string m_path;
    int32_t m_narrowBand = 1;
    int16_t m_frame[kFrameBufferSamples] = {};
    int32_t m_buffered = 0;
    int32_t m_dtx = 0;
    int32_t m_nbMode = 6;
    int32_t m_wbMode = 6;
    AmrNbEncoder* m_nb = nullptr;
    AmrWbEncoder* m_wb = nullptr;
    int32_t m_frameSize = 0;
    bool m_failed = false;
};
