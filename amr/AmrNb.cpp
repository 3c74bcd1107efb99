/*
 * Wraps the opencore AMR-NB codec around the storage helpers. A decoder reads one stored frame per
 * call and returns 160 samples. An encoder turns each 160-sample block into a stored frame and
 * appends it after the magic. Each handle owns its open file and its codec state: the destructor
 * frees the state and the File member closes the file. Calls run init, then decode or encode any
 * number of times, then quit; quit reports whether any encode failed.
 */
#include "amr/AmrNb.h"

#include <new>

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include "amr/AmrStorage.h"

using namespace amrstorage;

struct AmrNbDecoder {
    File file;
    void* state = nullptr;
    // Byte offset just past the last frame read, counted from the start of the file with the magic
    // included, so it starts at 6 for the narrow-band magic.
    int64_t position = 0;
    uint8_t frame[kMaxFrameBytes] = {};
    int16_t samples[kAmrNbFrameSamples] = {};

    ~AmrNbDecoder()
    {
        if (state)
            Decoder_Interface_exit(state);
    }
};

struct AmrNbEncoder {
    File file;
    void* state = nullptr;
    Mode mode = MR122;
    // Stays true once any frame fails, so a later successful frame cannot hide an earlier loss
    // from quit.
    bool failed = false;

    ~AmrNbEncoder()
    {
        if (state)
            Encoder_Interface_exit(state);
    }
};

AmrNbDecoder* amrnbdec_init(const char* path)
{
    File file = OpenWithMagic(path, kNbMagic, kNbMagicBytes);
    if (!file)
        return nullptr;
    auto* decoder = new (std::nothrow) AmrNbDecoder;
    if (!decoder)
        return nullptr;
    decoder->file = std::move(file);
    decoder->position = static_cast<int64_t>(kNbMagicBytes);
    decoder->state = Decoder_Interface_init();
    if (!decoder->state) {
        // Deleting here also closes the file the decoder already owns, so no handle is returned
        // half-built.
        delete decoder;
        return nullptr;
    }
    return decoder;
}

int amrnbdec_decode(AmrNbDecoder* decoder, const int16_t** samples, int64_t* position)
{
    if (!decoder || !samples || !position)
        return 0;
    const size_t size = ReadFrame(decoder->file.get(), decoder->frame, NbFrameBytes);
    if (size == 0)
        return 0;
    // Reserved and foreign frame types (9..14) carry nothing for this
    // decoder: treat them as "no data" so it conceals the gap.
    const unsigned type = (decoder->frame[0] >> 3) & 0x0F;
    // Example: a first byte of 0x4C has type 9 and the quality bit set; it becomes (15 << 3) |
    // 0x04 = 0x7C, a no-data frame that keeps its quality bit.
    if (type >= 9 && type <= 14)
        decoder->frame[0] = static_cast<uint8_t>((kNoDataFrameType << 3) | (decoder->frame[0] & 0x04));
    Decoder_Interface_Decode(decoder->state, decoder->frame, decoder->samples, 0);
    decoder->position += static_cast<int64_t>(size);
    *samples = decoder->samples;
    *position = decoder->position;
    // The count is 160 for every frame that was read whole, including no-data frames the codec had
    // to fill in.
    return kAmrNbFrameSamples;
}

void amrnbdec_quit(AmrNbDecoder* decoder) { delete decoder; }

AmrNbEncoder* amrnbenc_init(const char* path, int dtx, int mode)
{
    // The mode is checked before the file is created, so a bad mode leaves any existing file at
    // path untouched.
    if (mode < 0 || mode >= kAmrNbModes)
        return nullptr;
    File file = CreateWithMagic(path, kNbMagic, kNbMagicBytes);
    if (!file)
        return nullptr;
    auto* encoder = new (std::nothrow) AmrNbEncoder;
    if (!encoder)
        return nullptr;
    encoder->file = std::move(file);
    encoder->mode = static_cast<Mode>(mode);
    // Narrow-band DTX is fixed for the encoder's whole life here, not chosen per frame.
    encoder->state = Encoder_Interface_init(dtx ? 1 : 0);
    if (!encoder->state) {
        delete encoder;
        return nullptr;
    }
    return encoder;
}

int amrnbenc_encode(AmrNbEncoder* encoder, const int16_t* samples)
{
    if (!encoder || !samples)
        return -1;
    uint8_t frame[kMaxFrameBytes];
    const int bytes = Encoder_Interface_Encode(encoder->state, encoder->mode, samples, frame, 0);
    // A zero or negative byte count and a short write both mark the encoder failed and return -1.
    if (bytes <= 0 || !WriteAll(encoder->file.get(), frame, static_cast<size_t>(bytes))) {
        encoder->failed = true;
        return -1;
    }
    return bytes;
}

int amrnbenc_quit(AmrNbEncoder* encoder)
{
    if (!encoder)
        return 0;
    // Finish is called before the flag is read, so the file is closed even when a frame failed.
    const bool ok = Finish(std::move(encoder->file)) && !encoder->failed;
    delete encoder;
    return ok ? 1 : 0;
}
