/*
 * Maps each stored codec identifier to the media library's codec name and to the encoder that
 * writes it. The lookup is a linear search over one fixed table.
 */
#include "writers/MediaCodecs.h"

#include "writers/OutputCatalogue.h"

namespace {

// The codec and encoder names can differ, for example "adpcm_g726" is written by "g726". A null
// encoder name marks AMR-NB, which CMediaWriter::Open encodes itself.
const MediaCodecInfo kMediaCodecs[] = {
    {codec::kPcmS16le, "pcm_s16le", "pcm_s16le"},
    {codec::kPcmS16be, "pcm_s16be", "pcm_s16be"},
    {codec::kPcmS8, "pcm_s8", "pcm_s8"},
    {codec::kPcmU8, "pcm_u8", "pcm_u8"},
    {codec::kPcmMulaw, "pcm_mulaw", "pcm_mulaw"},
    {codec::kPcmAlaw, "pcm_alaw", "pcm_alaw"},
    {codec::kPcmS32le, "pcm_s32le", "pcm_s32le"},
    {codec::kPcmS32be, "pcm_s32be", "pcm_s32be"},
    {codec::kPcmS24le, "pcm_s24le", "pcm_s24le"},
    {codec::kPcmS24be, "pcm_s24be", "pcm_s24be"},
    {codec::kPcmF32be, "pcm_f32be", "pcm_f32be"},
    {codec::kPcmF32le, "pcm_f32le", "pcm_f32le"},
    {codec::kPcmF64be, "pcm_f64be", "pcm_f64be"},
    {codec::kPcmF64le, "pcm_f64le", "pcm_f64le"},
    {codec::kAdpcmImaQt, "adpcm_ima_qt", "adpcm_ima_qt"},
    {codec::kAdpcmImaWav, "adpcm_ima_wav", "adpcm_ima_wav"},
    {codec::kAdpcmMs, "adpcm_ms", "adpcm_ms"},
    {codec::kAdpcmG726, "adpcm_g726", "g726"},
    {codec::kAdpcmSwf, "adpcm_swf", "adpcm_swf"},
    {codec::kAdpcmYamaha, "adpcm_yamaha", "adpcm_yamaha"},
    {codec::kAmrNb, "amr_nb", nullptr},
    {codec::kMp2, "mp2", "mp2"},
    {codec::kMp3, "mp3", "libmp3lame"},
    {codec::kAac, "aac", "aac"},
    {codec::kAc3, "ac3", "ac3"},
    {codec::kVorbis, "vorbis", "libvorbis"},
    {codec::kFlac, "flac", "flac"},
    {codec::kAlac, "alac", "alac"},
    {codec::kGsm, "gsm", "libgsm"},
    {codec::kGsmMs, "gsm_ms", "libgsm_ms"},
};

}  // namespace

const MediaCodecInfo* FindMediaCodec(int32_t id)
{
    for (const MediaCodecInfo& c : kMediaCodecs) {
        if (c.id == id)
            return &c;
    }
    // An unknown identifier yields null, and CMediaWriter::Open then fails.
    return nullptr;
}
