#pragma once

// The playback-library layer: the handful of operations the BASS reader and
// the program's set-up use, each with the results they rely on. Nothing is
// ever played; every channel is a decoding channel that hands out
// interleaved PCM on request.
//
//   streams          MP3, WAVE, FLAC, WavPack, ADX, AAC, MP4 (AAC, ALAC),
//                    Ogg Vorbis, AIFF     -> libavformat/libavcodec
//   tracker modules  MOD, XM, IT, S3M, MTM, UMX, MO3 -> libopenmpt
//   MIDI             SMF 0/1/2, RMID      -> FluidSynth, rendered offline
//   tags             ID3v1/v2, APE, Vorbis comments, MP4 atoms, RIFF INFO -> TagLib
//
// Handles are non-zero 32-bit numbers; 0 means failure. Byte counts and
// positions are of the decoded PCM. Every call is meant for one thread (the
// program's), but the handle table is guarded all the same.

#include <cstdint>

using BassHandle = uint32_t;  // channel, font or add-on; 0 = none
using BassBool = int32_t;     // non-zero = success

// Version reported by BASS_GetVersion: 2.4 in the high 16 bits.
inline constexpr uint32_t kBassVersion = 0x02040000;

// BASS_SetConfig options.
inline constexpr uint32_t kBassConfigUpdatePeriod = 1;  // ms between playback updates; 0 = never

// Channel creation flags.
inline constexpr uint32_t kBassDecodeOnly = 0x200000;  // a decoding channel (the only kind there is)
inline constexpr uint32_t kBassMusicPrescan = 0x20000;  // tracker module: compute the exact length
inline constexpr uint32_t kBassMusicRamp = 0x200;  // tracker module: volume ramping against clicks

// Length and position modes.
inline constexpr uint32_t kBassPosByte = 0;
// BASS_StreamGetFilePosition modes.
inline constexpr uint32_t kBassFilePosEnd = 2;  // size of the source file

// BASS_ChannelGetInfo flag: samples are unsigned 8-bit.
inline constexpr uint32_t kBassSample8Bits = 1;

// All ones: "unknown" for 64-bit answers, "end or error" for BASS_ChannelGetData.
inline constexpr uint64_t kBassUnknown64 = ~uint64_t(0);
inline constexpr uint32_t kBassEndOfData = ~uint32_t(0);

struct BassChannelInfo {
    uint32_t rate = 0;      // Hz
    uint32_t channels = 0;  // interleaved channels delivered
    uint32_t flags = 0;     // kBassSample8Bits
    uint32_t kind = 0;      // one of the kinds below
};

inline constexpr uint32_t kBassKindStream = 1;
inline constexpr uint32_t kBassKindMusic = 2;
inline constexpr uint32_t kBassKindMidi = 3;

// One entry of a MIDI font list.
struct BassMidiFont {
    BassHandle font = 0;
    int32_t preset = -1;  // -1 = every preset of the font
    int32_t bank = 0;
};

uint32_t BASS_GetVersion();
BassBool BASS_SetConfig(uint32_t option, uint32_t value);
// device 0 = no sound output, which is the only device there is.
BassBool BASS_Init(int32_t device, uint32_t rate, uint32_t flags, void* window, const void* classId);
BassBool BASS_Free();

// Add-ons: the six names the program ships with are known and built in;
// loading one returns its handle (from its file name alone, the file need not
// exist). Any other name fails.
BassHandle BASS_PluginLoad(const char* path, uint32_t flags);
BassBool BASS_PluginFree(BassHandle plugin);  // 0 = all

// Channels from files (inMemory must be 0; offset and length 0 = the whole file).
BassHandle BASS_StreamCreateFile(BassBool inMemory, const void* path, uint64_t offset, uint64_t length,
                                 uint32_t flags);
// rate: rendering rate; 0 = the rate given to BASS_Init.
BassHandle BASS_MusicLoad(BassBool inMemory, const void* path, uint64_t offset, uint32_t length, uint32_t flags,
                          uint32_t rate);
BassHandle BASS_MIDI_StreamCreateFile(BassBool inMemory, const void* path, uint64_t offset, uint64_t length,
                                      uint32_t flags, uint32_t rate);

uint64_t BASS_ChannelGetLength(BassHandle channel, uint32_t mode);
double BASS_ChannelBytes2Seconds(BassHandle channel, uint64_t bytes);
BassBool BASS_ChannelGetInfo(BassHandle channel, BassChannelInfo* info);
uint64_t BASS_StreamGetFilePosition(BassHandle channel, uint32_t mode);
// Interleaved PCM, whole frames only (length is rounded down to them).
// Returns the bytes delivered, or kBassEndOfData at the end or on error.
uint32_t BASS_ChannelGetData(BassHandle channel, void* buffer, uint32_t length);
uint64_t BASS_ChannelGetPosition(BassHandle channel, uint32_t mode);
BassBool BASS_StreamFree(BassHandle stream);  // streams and MIDI streams
BassBool BASS_MusicFree(BassHandle music);    // tracker modules

// A SoundFont 2 file; 0 when it is missing or not a SoundFont.
BassHandle BASS_MIDI_FontInit(const void* path, uint32_t flags);
// stream 0: the default fonts of every MIDI stream created afterwards.
BassBool BASS_MIDI_StreamSetFonts(BassHandle stream, const BassMidiFont* fonts, uint32_t count);

// Tags of the channel's file through a format text: %TITL %ARTI %ALBM %GNRE
// %YEAR %CMNT %TRCK %COMP %COPY stand for the fields, "%%" for "%", every
// other character for itself. UTF-8. "" when the file has none of the
// fields (or the channel is unknown). The text stays valid until the next call.
const char* TAGS_Read(BassHandle channel, const char* format);
