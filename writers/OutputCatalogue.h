#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioWriter.h"

struct Settings;
class WmaFormatList;

// Codec identifiers as the catalogue and the settings store them (the media
// library's published numbers). writers/MediaCodecs maps them to the
// library's codecs by name.
namespace codec {
inline constexpr int32_t kPcmS16le = 0x10000;
inline constexpr int32_t kPcmS16be = 0x10001;
inline constexpr int32_t kPcmS8 = 0x10004;
inline constexpr int32_t kPcmU8 = 0x10005;
inline constexpr int32_t kPcmMulaw = 0x10006;
inline constexpr int32_t kPcmAlaw = 0x10007;
inline constexpr int32_t kPcmS32le = 0x10008;
inline constexpr int32_t kPcmS32be = 0x10009;
inline constexpr int32_t kPcmU16le = 0x1000a;
inline constexpr int32_t kPcmU16be = 0x1000b;
inline constexpr int32_t kPcmS24le = 0x1000c;
inline constexpr int32_t kPcmS24be = 0x1000d;
inline constexpr int32_t kPcmF32be = 0x10014;
inline constexpr int32_t kPcmF32le = 0x10015;
inline constexpr int32_t kPcmF64be = 0x10016;
inline constexpr int32_t kPcmF64le = 0x10017;
inline constexpr int32_t kAdpcmImaQt = 0x11000;
inline constexpr int32_t kAdpcmImaWav = 0x11001;
inline constexpr int32_t kAdpcmMs = 0x11006;
inline constexpr int32_t kAdpcmG726 = 0x1100b;
inline constexpr int32_t kAdpcmSwf = 0x1100d;
inline constexpr int32_t kAdpcmYamaha = 0x1100e;
inline constexpr int32_t kAmrNb = 0x12000;
inline constexpr int32_t kMp2 = 0x15000;
inline constexpr int32_t kMp3 = 0x15001;
inline constexpr int32_t kAac = 0x15002;
inline constexpr int32_t kAc3 = 0x15003;
inline constexpr int32_t kVorbis = 0x15005;
inline constexpr int32_t kFlac = 0x1500e;
inline constexpr int32_t kAlac = 0x15012;
inline constexpr int32_t kGsm = 0x15014;
inline constexpr int32_t kGsmMs = 0x15020;
}  // namespace codec

// One codec the user may choose for a format, with what it allows. Value
// lists end with -1 (not a value); a codec without a bit-rate choice has none.
struct CodecOption {
    int32_t codec;
    const char* codecName;
    const int32_t* sampleRates;
    const int32_t* bitRates;
    int32_t channelMask;  // bit 0: mono allowed, bit 1: stereo allowed
    int32_t reserved;
};

// The 33 codec options, in the order of the table they come from.
extern const CodecOption* const kAllCodecOptions[];
extern const int kCodecOptionCount;

enum class WriterKind { Media, Amr, AmrWideBand, WindowsMedia };

// Format ids that carry no tags: MMF, WAV, FLV, AU, AIFF, AMR, AWB, SWF, VOC.
bool FormatCarriesTags(int32_t formatId);

// One row of the output format catalogue.
struct OutputFormatEntry {
    int32_t formatId = 0;
    int32_t autoParams = 0;   // 1: rate, bit rate and channels chosen from the source
    int32_t codec = 0;        // one of the codec options' codecs
    int32_t sampleRate = 0;   // Hz, 0 = the source's
    int32_t bitRate = 0;      // bit/s (bits per sample for G.726), 0 = automatic
    int32_t channels = 0;     // 0 = the source's
    const char* displayName = nullptr;  // none: the extension upper-cased
    const char* pageTitle = nullptr;    // none: the extension upper-cased
    const char* extension = "";         // without the dot
    const char* settingsKey = nullptr;  // none: the extension
    const char* container = nullptr;    // muxer short name for the media-library writer
    std::vector<const CodecOption*> codecOptions;  // in display order
    WriterKind writer = WriterKind::Media;

    std::string ShownName() const;
    std::string PageTitle() const;
    // Upper-cased stem of the five persisted per-format values.
    std::string SettingsPrefix() const;
};

using OutputCatalogue = std::vector<OutputFormatEntry>;

// Appends the 30 rows, in their fixed order, with their initial values.
void BuildOutputCatalogue(OutputCatalogue& list);
// The row with this format id, or none.
OutputFormatEntry* FindOutputFormat(OutputCatalogue& list, int32_t formatId);
const OutputFormatEntry* FindOutputFormat(const OutputCatalogue& list, int32_t formatId);

// The list member nearest to value (a tie goes to the lesser); value itself
// when there is no list.
int32_t NearestAllowedValue(int32_t value, const int32_t* list);

struct AutoBitRate {
    int32_t bitRate;
    int32_t roundedSampleRate;  // the upper bound of the rate band, 48000 above 44100
};
AutoBitRate ChooseAutoBitRate(int32_t sampleRate, int32_t channels);

struct WmaAutoParams {
    int32_t sampleRate;
    int32_t bitRate;
};
WmaAutoParams ChooseWmaAutoParams(int32_t sampleRate, int32_t channels);

// Channel count fitted to an option's mask: 2 becomes 1 when stereo is not
// allowed, 1 becomes 2 when mono is not; other counts pass.
int32_t FitChannels(int32_t channels, int32_t mask);
// Highest rate in Hz that a lossless codec (FLAC, ALAC, PCM) keeps as the
// source has it when the row is on Auto; 0 for the other codecs.
int32_t LosslessRateLimit(int32_t codecId);

// The row's codec option whose codec equals the row's codec; none when the
// row has no options or the stored codec is foreign.
const CodecOption* FindCodecOption(const OutputFormatEntry& row);

// Output parameters of a media-library row for one source, by the auto rule
// or from the row's own values.
struct MediaOutputParams {
    int32_t sampleRate;
    int32_t channels;
    int32_t bitRate;
};
MediaOutputParams ResolveMediaOutput(const OutputFormatEntry& row, const CodecOption& option, int32_t sourceRate,
                                     int32_t sourceChannels);

// What CreateWriterForFormat needs besides the row.
struct WriterContext {
    const Settings* settings = nullptr;  // AMR, AWB, WMA and tag options
    const WmaFormatList* wmaFormats = nullptr;  // the Windows Media formats to choose from
};

struct CreatedWriter {
    std::unique_ptr<CAudioWriter> writer;  // none on failure
    int32_t sampleRate = 0;                // what the writer expects from the converter
    int32_t channels = 0;
};

// Creates, parameterises and opens the writer for a row (the merge run).
// A writer that fails to open is destroyed and the file at path removed.
CreatedWriter CreateWriterForFormat(const OutputFormatEntry& row, const WriterContext& context,
                                    const std::string& path, int32_t sourceRate, int32_t sourceChannels);
