#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/AudioReader.h"

struct AmrNbDecoder;
struct AmrWbDecoder;

// Reads AMR narrow-band (".amr", 8000 Hz) and wide-band (".awb", 16000 Hz)
// files in the storage format that begins with a magic line; decoding is done
// by the amrnb and amrwb modules. Delivers mono 16-bit samples. Progress unit:
// bytes of the file (the decoder's file position against the file size);
// the duration is counted from the stored frames (20 ms each), the bit rate
// is unknown (0).
class CAmrReader : public CAudioReader {
public:
    CAmrReader();
    ~CAmrReader() override;

    void Close() override;
    int32_t Open(const std::string& path, int32_t preferredRate) override;
    int32_t Read(int16_t* left, int16_t* right) override;

    // Samples of the last decoded frame kept for the next Read.
    static constexpr int32_t kCarrySamples = 1024;

private:
    struct NbQuit {
        void operator()(AmrNbDecoder* d) const;
    };
    struct WbQuit {
        void operator()(AmrWbDecoder* d) const;
    };

    // Decodes the next frame of the open band; samples valid until the next call.
    int DecodeFrame(const int16_t** samples);

    bool m_wideBand = false;
    std::unique_ptr<AmrNbDecoder, NbQuit> m_nb;
    std::unique_ptr<AmrWbDecoder, WbQuit> m_wb;
    int16_t m_carry[kCarrySamples] = {};
    int32_t m_carryCount = 0;
};
