/*
 * Wide-band twin of the narrow-band module, built on the opencore AMR-WB decoder and the
 * vo-amrwbenc encoder. It uses the same handle layout, the same init, decode or encode, quit
 * order, and the same storage helpers with the wide-band magic and size table. The differences are
 * in the codec calls: DTX is passed with every frame instead of at init, reserved types span
 * 10..13, and frames hold 320 samples.
 */
#include "amr/AmrWb.h"

#include <new>

#include <opencore-amrwb/dec_if.h>
#include <vo-amrwbenc/enc_if.h>

#include "amr/AmrStorage.h"

using namespace amrstorage;

struct AmrWbDecoder {
    File file;
    void* state = nullptr;
    // Starts after the 9-byte wide-band magic, so it is a true byte offset into the file.
    int64_t position = 0;
    uint8_t frame[kMaxFrameBytes] = {};
    int16_t samples[kAmrWbFrameSamples] = {};

    ~AmrWbDecoder()
    {
        if (state)
            D_IF_exit(state);
    }
};

struct AmrWbEncoder {
    File file;
    void* state = nullptr;
    // Default is the highest of the nine modes; init always overwrites it with the checked value.
    int mode = 8;
    // Kept as 0 or 1 because E_IF_encode takes the DTX switch with each frame.
    int dtx = 0;
    bool failed = false;

    ~AmrWbEncoder()
    {
        if (state)
            E_IF_exit(state);
    }
};

AmrWbDecoder* amrwbdec_init(const char* path)
{
    File file = OpenWithMagic(path, kWbMagic, kWbMagicBytes);
    if (!file)
        return nullptr;
    auto* decoder = new (std::nothrow) AmrWbDecoder;
    if (!decoder)
        return nullptr;
    decoder->file = std::move(file);
    decoder->position = static_cast<int64_t>(kWbMagicBytes);
    decoder->state = D_IF_init();
    if (!decoder->state) {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

int amrwbdec_decode(AmrWbDecoder* decoder, const int16_t** samples, int64_t* position)
{
    if (!decoder || !samples || !position)
        return 0;
    const size_t size = ReadFrame(decoder->file.get(), decoder->frame, WbFrameBytes);
    if (size == 0)
        return 0;
    // Reserved frame types (10..13) carry nothing: treat them as "no data"
    // so the decoder conceals the gap.
    const unsigned type = (decoder->frame[0] >> 3) & 0x0F;
    // Types 14 and 15 pass through unchanged. Example: 0x50 is type 10 with the quality bit clear,
    // so it becomes 0x78, a plain no-data frame.
    if (type >= 10 && type <= 13)
        decoder->frame[0] = static_cast<uint8_t>((kNoDataFrameType << 3) | (decoder->frame[0] & 0x04));
    D_IF_decode(decoder->state, decoder->frame, decoder->samples, 0);
    decoder->position += static_cast<int64_t>(size);
    *samples = decoder->samples;
    *position = decoder->position;
    return kAmrWbFrameSamples;
}

void amrwbdec_quit(AmrWbDecoder* decoder) { delete decoder; }

AmrWbEncoder* amrwbenc_init(const char* path, int dtx, int mode)
{
    // Checked before CreateWithMagic so an out-of-range mode never truncates the file at path.
    if (mode < 0 || mode >= kAmrWbModes)
        return nullptr;
    File file = CreateWithMagic(path, kWbMagic, kWbMagicBytes);
    if (!file)
        return nullptr;
    auto* encoder = new (std::nothrow) AmrWbEncoder;
    if (!encoder)
        return nullptr;
    encoder->file = std::move(file);
    encoder->mode = mode;
    encoder->dtx = dtx ? 1 : 0;
    encoder->state = E_IF_init();
    if (!encoder->state) {
        delete encoder;
        return nullptr;
    }
    return encoder;
}

int amrwbenc_encode(AmrWbEncoder* encoder, const int16_t* samples)
{
    if (!encoder || !samples)
        return -1;
    // Sized at twice the largest stored frame, well above the 61 bytes of the biggest wide-band
    // frame.
    uint8_t frame[kMaxFrameBytes * 2];
    const int bytes = E_IF_encode(encoder->state, encoder->mode, samples, frame, encoder->dtx);
    if (bytes <= 0 || !WriteAll(encoder->file.get(), frame, static_cast<size_t>(bytes))) {
        encoder->failed = true;
        return -1;
    }
    return bytes;
}

int amrwbenc_quit(AmrWbEncoder* encoder)
{
    if (!encoder)
        return 0;
    // The file is closed first in every case; the result is 1 only if closing succeeded and no
    // frame ever failed.
    const bool ok = Finish(std::move(encoder->file)) && !encoder->failed;
    delete encoder;
    return ok ? 1 : 0;
}
