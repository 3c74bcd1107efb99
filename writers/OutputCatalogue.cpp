/*
 * Builds the table of output formats, each served by one writer kind, and turns a chosen row into
 * an opened writer. BuildOutputCatalogue appends rows made by Media or Other. Media rows point at
 * the static CodecOption constants, which hold each codec's allowed sample rates, bit rates and
 * channel mask. CreateWriterForFormat branches on the row's writer kind. For media rows it finds
 * the row's codec option, then ResolveMediaOutput sets rate, channels and bit rate through
 * FitChannels, LosslessRateLimit, NearestAllowedValue and ChooseAutoBitRate. It then applies ID3
 * tags from the settings, sets the path and opens the writer, removing the file if Open fails.
 */
#include "writers/OutputCatalogue.h"

#include <cctype>
#include <filesystem>

#include "settings/Settings.h"
#include "writers/AmrWriter.h"
#include "writers/MediaWriter.h"
#include "writers/WmaFormatList.h"
#include "writers/WmaWriter.h"

namespace {

// Allowed values; each list ends with -1.
const int32_t kR8k[] = {8000, -1};
// Every value list here is ascending, which NearestAllowedValue relies on: it stops at the first
// member above the value and compares it with the one before.
const int32_t kR44k[] = {44100, -1};
const int32_t kRAc3[] = {32000, 44100, 48000, -1};
const int32_t kRAac[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, -1};
const int32_t kRMp3[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, -1};
const int32_t kRMp2[] = {16000, 22050, 24000, 32000, 44100, 48000, -1};
const int32_t kRFlash[] = {11025, 22050, 44100, -1};
const int32_t kRPcm[] = {6000, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, -1};
const int32_t kRFlac[] = {8000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, -1};
const int32_t kRMmf[] = {4000, 8000, 11025, 22050, 44100, -1};

const int32_t kBAc3[] = {32000,  40000,  48000,  56000,  64000,  80000,  96000,  112000, 128000, 160000,
                         192000, 224000, 256000, 320000, 384000, 448000, 512000, 576000, 640000, -1};
const int32_t kBAac[] = {16000,  24000,  32000,  40000,  48000,  56000,  64000,  80000,  96000,
                         112000, 128000, 144000, 160000, 192000, 224000, 256000, 320000, -1};
const int32_t kBMpeg[] = {8000,   16000,  24000,  32000,  40000,  48000,  56000,  64000,  80000,  96000,
                          112000, 128000, 144000, 160000, 192000, 224000, 256000, 320000, -1};
const int32_t kBVorbis[] = {8000,   16000,  24000,  32000,  40000,  48000,  56000,  64000,  80000,  96000,  112000,
                            128000, 144000, 160000, 192000, 224000, 256000, 320000, 400000, 480000, -1};
const int32_t kBAmr[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200, -1};
// G.726 stores bits per sample rather than bit/s, so its list holds 2 to 5.
const int32_t kBG726[] = {2, 3, 4, 5, -1};

using namespace codec;

// Fields are codec id, shown name, rate list, bit-rate list, channel mask and a reserved zero.
// Mask 1 allows mono only, 2 stereo only, 3 both, so this AMR-NB option makes FitChannels turn 2
// channels into 1.
const CodecOption kOptAmrNb = {kAmrNb, "Adaptive Multi-Rate (AMR) Narrow-Band", kR8k, kBAmr, 1, 0};
const CodecOption kOptAlac = {kAlac, "ALAC (Apple Lossless Audio Codec)", kRMp3, nullptr, 2, 0};
const CodecOption kOptAc3 = {kAc3, "ATSC A/52A (AC-3)", kRAc3, kBAc3, 3, 0};
const CodecOption kOptAac = {kAac, "AAC (Advanced Audio Codec)", kRAac, kBAac, 3, 0};
// The Flash variants reuse the codec ids of kOptAac and kOptMp3 with narrower rate lists.
// FindCodecOption matches by codec id alone, so each row lists at most one option of each pair.
const CodecOption kOptAacFlash = {kAac, "AAC (Advanced Audio Codec)", kR44k, kBAac, 2, 0};
const CodecOption kOptAdpcmFlash = {kAdpcmSwf, "ADPCM", kRFlash, nullptr, 3, 0};
const CodecOption kOptMp2 = {kMp2, "MP2 (MPEG audio layer 2)", kRMp2, kBMpeg, 3, 0};
const CodecOption kOptMp3 = {kMp3, "LAME MP3 (MPEG audio layer 3)", kRMp3, kBMpeg, 3, 0};
const CodecOption kOptMp3Flash = {kMp3, "LAME MP3 (MPEG audio layer 3)", kRFlash, kBMpeg, 3, 0};
const CodecOption kOptVorbis = {kVorbis, "Vorbis OGG Encoder", kRMp3, kBVorbis, 3, 0};
const CodecOption kOptFlac = {kFlac, "FLAC (Free Lossless Audio Codec)", kRFlac, nullptr, 3, 0};
const CodecOption kOptU8 = {kPcmU8, "PCM 8-bit", kRPcm, nullptr, 3, 0};
const CodecOption kOptS16le = {kPcmS16le, "PCM 16-bit", kRPcm, nullptr, 3, 0};
const CodecOption kOptS24le = {kPcmS24le, "PCM 24-bit", kRPcm, nullptr, 3, 0};
const CodecOption kOptS32le = {kPcmS32le, "PCM 32-bit", kRPcm, nullptr, 3, 0};
const CodecOption kOptF32le = {kPcmF32le, "PCM 32-bit Float", kRPcm, nullptr, 3, 0};
const CodecOption kOptF64le = {kPcmF64le, "PCM 64-bit Float", kRPcm, nullptr, 3, 0};
const CodecOption kOptAlaw = {kPcmAlaw, "CCITT a-Law (8-bit)", kRPcm, nullptr, 3, 0};
const CodecOption kOptUlaw = {kPcmMulaw, "CCITT mu-Law (8-bit)", kRPcm, nullptr, 3, 0};
const CodecOption kOptMsAdpcm = {kAdpcmMs, "Microsoft ADPCM (4-bit)", kRPcm, nullptr, 3, 0};
const CodecOption kOptImaWav = {kAdpcmImaWav, "IMA ADPCM (4-bit)", kRPcm, nullptr, 3, 0};
const CodecOption kOptG726 = {kAdpcmG726, "G.726 ADPCM", kRPcm, kBG726, 1, 0};
const CodecOption kOptYamaha = {kAdpcmYamaha, "Yamaha ADPCM (4-bit)", kRPcm, nullptr, 3, 0};
// Same codec as kOptYamaha but mono only with its own rate list; only the MMF row uses it, so an
// auto MMF output of a stereo source becomes mono.
const CodecOption kOptYamahaMmf = {kAdpcmYamaha, "Yamaha ADPCM (4-bit)", kRMmf, nullptr, 1, 0};
const CodecOption kOptS8 = {kPcmS8, "PCM 8-bit", kRPcm, nullptr, 3, 0};
const CodecOption kOptS16be = {kPcmS16be, "PCM 16-bit", kRPcm, nullptr, 3, 0};
const CodecOption kOptS24be = {kPcmS24be, "PCM 24-bit", kRPcm, nullptr, 3, 0};
const CodecOption kOptS32be = {kPcmS32be, "PCM 32-bit", kRPcm, nullptr, 3, 0};
const CodecOption kOptF32be = {kPcmF32be, "PCM 32-bit Float", kRPcm, nullptr, 3, 0};
const CodecOption kOptF64be = {kPcmF64be, "PCM 64-bit Float", kRPcm, nullptr, 3, 0};
const CodecOption kOptImaQt = {kAdpcmImaQt, "IMA ADPCM (4-bit)", kRPcm, nullptr, 3, 0};
const CodecOption kOptMsGsm = {kGsmMs, "Microsoft GSM", kR8k, nullptr, 1, 0};
const CodecOption kOptGsm = {kGsm, "GSM", kR8k, nullptr, 1, 0};

// Rows built here leave pageTitle and settingsKey null, so those fall back to the upper-cased
// extension unless the caller sets them.
OutputFormatEntry Media(int32_t id, const char* shown, const char* ext, const char* container, int32_t codecId,
                        int32_t autoParams, int32_t rate, int32_t bitRate, int32_t channels,
                        std::vector<const CodecOption*> options)
{
    OutputFormatEntry e;
    e.formatId = id;
    e.autoParams = autoParams;
    e.codec = codecId;
    e.sampleRate = rate;
    e.bitRate = bitRate;
    e.channels = channels;
    e.displayName = shown;
    e.extension = ext;
    e.container = container;
    e.codecOptions = std::move(options);
    e.writer = WriterKind::Media;
    return e;
}

// Rows for the dedicated AMR, AMR-WB and Windows Media writers carry no container, codec, options
// or stored values. CreateWriterForFormat takes their parameters from the settings instead.
OutputFormatEntry Other(int32_t id, const char* shown, const char* ext, WriterKind writer)
{
    OutputFormatEntry e;
    e.formatId = id;
    e.displayName = shown;
    e.extension = ext;
    e.writer = writer;
    return e;
}

// A null string yields an empty result. Each char goes through unsigned char because std::toupper
// is undefined for negative values other than EOF.
std::string Upper(const char* s)
{
    std::string out = s ? s : "";
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// The count below is derived from this array's size, so adding an option here needs no second
// edit; the entries add up to 33.
const CodecOption* const kAllCodecOptions[] = {
    &kOptAmrNb, &kOptAlac,  &kOptAc3,   &kOptAac,     &kOptAacFlash, &kOptAdpcmFlash, &kOptMp2,  &kOptMp3,
    &kOptMp3Flash, &kOptVorbis, &kOptFlac, &kOptU8,   &kOptS16le,    &kOptS24le,      &kOptS32le, &kOptF32le,
    &kOptF64le, &kOptAlaw,  &kOptUlaw,  &kOptMsAdpcm, &kOptImaWav,   &kOptG726,       &kOptYamaha, &kOptYamahaMmf,
    &kOptS8,    &kOptS16be, &kOptS24be, &kOptS32be,   &kOptF32be,    &kOptF64be,      &kOptImaQt, &kOptMsGsm,
    &kOptGsm,
};
const int kCodecOptionCount = static_cast<int>(sizeof kAllCodecOptions / sizeof kAllCodecOptions[0]);

// The listed ids are MMF, WAV, FLV, AU, AIFF, AMR, AWB, SWF and VOC. Any other id, including one
// not in the catalogue, counts as carrying tags.
bool FormatCarriesTags(int32_t formatId)
{
    switch (formatId) {
    case 1500: case 2000: case 3650: case 5000: case 5100: case 5500: case 5600: case 8200: case 8400:
        return false;
    default:
        return true;
    }
}

// Example: the AAC row has no display name, so "aac" is shown as "AAC".
std::string OutputFormatEntry::ShownName() const
{
    return displayName ? displayName : Upper(extension);
}

std::string OutputFormatEntry::PageTitle() const
{
    return pageTitle ? pageTitle : Upper(extension);
}

// The settings key is upper-cased as well. The three m4a rows thus get distinct prefixes:
// "AACDEVICE" for 6100, "ALAC" for 6200 and "M4A" for 6500.
std::string OutputFormatEntry::SettingsPrefix() const
{
    return Upper(settingsKey ? settingsKey : extension);
}

// Rows are appended in extension order, not id order. FindOutputFormat searches linearly, so the
// order does not affect lookups.
void BuildOutputCatalogue(OutputCatalogue& list)
{
    // AU offers these big-endian PCM and G.711 options. AIFF gets a copy with QuickTime IMA ADPCM
    // and GSM added.
    const auto pcmBe = std::vector<const CodecOption*>{&kOptS8, &kOptS16be, &kOptS24be, &kOptS32be,
                                                       &kOptF32be, &kOptF64be, &kOptAlaw, &kOptUlaw};
    auto aiff = pcmBe;
    aiff.push_back(&kOptImaQt);
    aiff.push_back(&kOptGsm);

    // 3G2 and 3GP are the only media rows with autoParams 0 besides VOC, so their fixed 8000 Hz,
    // 10200 bit/s mono values are used. 10200 is in kBAmr and stays. With AAC as codec, 10200 lies
    // below kBAac's first member and becomes 16000.
    list.push_back(Media(8300, "3G2 (audio track)", "3g2", "3g2", kAmrNb, 0, 8000, 10200, 1, {&kOptAmrNb, &kOptAac}));
    list.push_back(Media(8350, "3GP (audio track)", "3gp", "3gp", kAmrNb, 0, 8000, 10200, 1, {&kOptAmrNb, &kOptAac}));
    list.push_back(Media(6000, nullptr, "aac", "adts", kAac, 1, 44100, 128000, 2, {&kOptAac}));
    {
        auto row = Media(6100, "AAC for iPod/iPhone/iPad/iTunes/DSi", "m4a", "ipod", kAac, 1, 44100, 128000, 2,
                         {&kOptAac});
        row.pageTitle = "AAC for iPod/DSi";
        row.settingsKey = "AACDevice";
        list.push_back(row);
    }
    list.push_back(Media(3400, nullptr, "ac3", "ac3", kAc3, 1, 44100, 128000, 2, {&kOptAc3}));
    list.push_back(Media(5100, nullptr, "aiff", "aiff", kPcmS16be, 1, 44100, 128000, 2, aiff));
    {
        // Bit rate 0 here and on MMF and VOC: their single options have no bit-rate list, so no
        // rate is ever chosen for them.
        auto row = Media(6200, "ALAC (Apple Lossless)", "m4a", "ipod", kAlac, 1, 44100, 0, 2, {&kOptAlac});
        row.pageTitle = "ALAC";
        row.settingsKey = "ALAC";
        list.push_back(row);
    }
    list.push_back(Other(5500, nullptr, "amr", WriterKind::Amr));
    list.push_back(Other(7300, "ASF (audio track)", "asf", WriterKind::WindowsMedia));
    list.push_back(Media(5000, nullptr, "au", "au", kPcmS16be, 1, 44100, 128000, 2, pcmBe));
    list.push_back(Media(8000, "AVI (audio track)", "avi", "avi", kMp3, 1, 44100, 128000, 2,
                         {&kOptAc3, &kOptMp2, &kOptMp3, &kOptS16le, &kOptMsAdpcm, &kOptImaWav}));
    list.push_back(Other(5600, nullptr, "awb", WriterKind::AmrWideBand));
    list.push_back(Media(3200, nullptr, "flac", "flac", kFlac, 1, 44100, 128000, 2, {&kOptFlac}));
    list.push_back(Media(3650, "FLV (audio track)", "flv", "flv", kMp3, 1, 44100, 128000, 2,
                         {&kOptMp3Flash, &kOptAacFlash, &kOptAdpcmFlash}));
    list.push_back(Media(6500, "M4A (MPEG-4 audio)", "m4a", "ipod", kAac, 1, 44100, 128000, 2, {&kOptAac, &kOptAlac}));
    list.push_back(
        Media(6700, "M4B (MPEG-4 audiobook)", "m4b", "ipod", kAac, 1, 44100, 128000, 2, {&kOptAac, &kOptAlac}));
    list.push_back(
        Media(6800, "M4R (iPhone ringtone)", "m4r", "ipod", kAac, 1, 44100, 128000, 2, {&kOptAac, &kOptAlac}));
    list.push_back(Media(1400, nullptr, "mka", "matroska", kMp2, 1, 44100, 128000, 2,
                         {&kOptAac, &kOptAc3, &kOptMp2, &kOptMp3}));
    list.push_back(Media(1500, nullptr, "mmf", "mmf", kAdpcmYamaha, 1, 44100, 0, 2, {&kOptYamahaMmf}));
    list.push_back(
        Media(8100, "MOV (audio track)", "mov", "mov", kAac, 1, 44100, 128000, 2, {&kOptAac, &kOptAc3, &kOptMp3}));
    list.push_back(Media(1100, nullptr, "mp2", "mp2", kMp2, 1, 44100, 128000, 2, {&kOptMp2}));
    list.push_back(Media(1000, nullptr, "mp3", "mp3", kMp3, 1, 44100, 128000, 2, {&kOptMp3}));
    list.push_back(Media(6600, "MP4 (audio track)", "mp4", "mp4", kAac, 1, 44100, 128000, 2, {&kOptAac}));
    list.push_back(Media(1200, nullptr, "mpa", "mpeg", kMp2, 1, 44100, 128000, 2, {&kOptMp2, &kOptMp3}));
    list.push_back(Media(4000, nullptr, "ogg", "ogg", kVorbis, 1, 44100, 128000, 2, {&kOptVorbis, &kOptFlac}));
    list.push_back(Media(8200, "SWF (audio track)", "swf", "swf", kMp3, 1, 44100, 128000, 2, {&kOptMp3Flash}));
    // VOC is fixed at 22050 Hz mono. 22050 is in kRPcm, and with no bit-rate list the stored 0
    // passes through NearestAllowedValue unchanged.
    list.push_back(Media(8400, nullptr, "voc", "voc", kPcmU8, 0, 22050, 0, 1, {&kOptU8, &kOptS16le, &kOptAlaw, &kOptUlaw}));
    // WAV is the only row offering MP3, whose rates follow kRMp3, and Microsoft GSM, which allows
    // only 8000 Hz mono.
    list.push_back(Media(2000, nullptr, "wav", "wav", kPcmS16le, 1, 44100, 128000, 2,
                         {&kOptU8, &kOptS16le, &kOptS24le, &kOptS32le, &kOptF32le, &kOptF64le, &kOptAlaw, &kOptUlaw,
                          &kOptMsAdpcm, &kOptImaWav, &kOptG726, &kOptYamaha, &kOptMsGsm, &kOptMp3}));
    list.push_back(Other(7100, nullptr, "wma", WriterKind::WindowsMedia));
    list.push_back(Other(7200, "WMV (audio track)", "wmv", WriterKind::WindowsMedia));
}

// Returns the first match, so a duplicated id would hide later rows. The pointer is invalidated if
// the vector later reallocates on push_back.
OutputFormatEntry* FindOutputFormat(OutputCatalogue& list, int32_t formatId)
{
    for (auto& row : list) {
        if (row.formatId == formatId)
            return &row;
    }
    return nullptr;
}

const OutputFormatEntry* FindOutputFormat(const OutputCatalogue& list, int32_t formatId)
{
    for (const auto& row : list) {
        if (row.formatId == formatId)
            return &row;
    }
    return nullptr;
}

// An exact member is returned as is; otherwise the first larger member competes with its
// predecessor. Below the first member gives the first; above all gives the largest. Examples in
// kRAac: 22000 becomes 22050 (50 versus 6000 away), 100000 becomes 48000. In kBMpeg, 12000 ties
// between 8000 and 16000 and takes 8000, because the comparison is strict.
int32_t NearestAllowedValue(int32_t value, const int32_t* list)
{
    if (!list || list[0] == -1)
        return value;
    int32_t last = list[0];
    for (const int32_t* p = list; *p != -1; ++p) {
        if (*p == value)
            return value;
        if (*p > value) {
            if (p == list)
                return *p;
            const int32_t lesser = p[-1];
            // Differences in 64 bits: a hostile stored value must not overflow.
            return static_cast<int64_t>(*p) - value < static_cast<int64_t>(value) - lesser ? *p : lesser;
        }
        last = *p;
    }
    // Reached only when every member is below value, so last holds the largest member.
    return last;
}

// The first band whose upper bound is at or above the rate wins; only a count of exactly 1 uses
// the mono column. Example: 22050 Hz stereo falls in the 24000 band and gives 64000 bit/s. 96000
// Hz mono gives 128000 with rounded rate 48000.
AutoBitRate ChooseAutoBitRate(int32_t sampleRate, int32_t channels)
{
    struct Band { int32_t upTo, mono, other; };
    static const Band kBands[] = {
        {12000, 24000, 48000}, {16000, 32000, 56000}, {24000, 48000, 64000},
        {32000, 64000, 96000}, {44100, 96000, 128000},
    };
    const bool mono = channels == 1;
    for (const Band& b : kBands) {
        if (sampleRate <= b.upTo)
            return {mono ? b.mono : b.other, b.upTo};
    }
    return {mono ? 128000 : 192000, 48000};
}

// Mono never goes above 44100 Hz / 48000 bit/s, while stereo above 44100 gets 48000 Hz / 192000.
// Any count other than 1 follows the stereo rows. Example: stereo at 22050 Hz gives 44100 Hz,
// 64000 bit/s.
WmaAutoParams ChooseWmaAutoParams(int32_t sampleRate, int32_t channels)
{
    if (channels == 1) {
        if (sampleRate <= 12000)
            return {22050, 20000};
        if (sampleRate <= 16000)
            return {44100, 32000};
        return {44100, 48000};
    }
    if (sampleRate <= 12000)
        return {22050, 32000};
    if (sampleRate <= 16000)
        return {44100, 48000};
    if (sampleRate <= 24000)
        return {44100, 64000};
    if (sampleRate <= 32000)
        return {44100, 96000};
    if (sampleRate <= 44100)
        return {44100, 128000};
    return {48000, 192000};
}

// Counts other than 1 and 2 pass untouched even if the mask allows neither, and with mask 3
// nothing changes.
int32_t FitChannels(int32_t channels, int32_t mask)
{
    if (!(mask & 2) && channels == 2)
        return 1;
    if (!(mask & 1) && channels == 1)
        return 2;
    return channels;
}

// Null entries are skipped; the first option with the row's codec wins.
const CodecOption* FindCodecOption(const OutputFormatEntry& row)
{
    for (const CodecOption* option : row.codecOptions) {
        if (option && option->codec == row.codec)
            return option;
    }
    return nullptr;
}

// Returning 0 makes ResolveMediaOutput's range test fail for every lossy codec, so their rates
// always snap to the option's list.
int32_t LosslessRateLimit(int32_t codecId)
{
    switch (codecId) {
    case kFlac:
        return 655350;  // the most a FLAC stream header can state
    case kAlac:
    case kPcmS8: case kPcmU8: case kPcmS16le: case kPcmS16be: case kPcmS24le: case kPcmS24be:
    case kPcmS32le: case kPcmS32be: case kPcmF32le: case kPcmF32be: case kPcmF64le: case kPcmF64be:
        return 768000;
    default:
        return 0;
    }
}

// Auto example: FLAC with a 176400 Hz source keeps 176400, which is not in kRFlac but is under the
// limit. MP3 at 22050 stereo keeps the rate and gets 64000 bit/s. Channels are fitted first, so
// the bit-rate band uses the fitted count. In manual mode a stored bit rate passes through
// unchanged when the option has no list.
MediaOutputParams ResolveMediaOutput(const OutputFormatEntry& row, const CodecOption& option, int32_t sourceRate,
                                     int32_t sourceChannels)
{
    MediaOutputParams out{};
    if (row.autoParams) {
        out.channels = FitChannels(sourceChannels, option.channelMask);
        // A lossless codec never resamples on its own: it keeps any rate its
        // container can store. The option's list bounds the rates offered
        // for a choice by hand only.
        const int32_t limit = LosslessRateLimit(option.codec);
        out.sampleRate = sourceRate >= 1 && sourceRate <= limit ? sourceRate
                                                                 : NearestAllowedValue(sourceRate, option.sampleRates);
        out.bitRate = option.bitRates
                          ? NearestAllowedValue(ChooseAutoBitRate(out.sampleRate, out.channels).bitRate, option.bitRates)
                          : 0;
        return out;
    }
    // A source rate of 0 or less falls below every list's first member and so becomes that member.
    out.sampleRate = NearestAllowedValue(row.sampleRate ? row.sampleRate : sourceRate, option.sampleRates);
    out.channels = FitChannels(row.channels ? row.channels : sourceChannels, option.channelMask);
    int32_t bitRate = row.bitRate;
    if (!bitRate)
        bitRate = option.bitRates ? ChooseAutoBitRate(out.sampleRate, out.channels).bitRate : 0;
    out.bitRate = NearestAllowedValue(bitRate, option.bitRates);
    return out;
}

// Every failure returns a CreatedWriter with no writer and zero rate and channels. Early returns
// happen before any file is opened, so only an Open failure removes a file.
CreatedWriter CreateWriterForFormat(const OutputFormatEntry& row, const WriterContext& context,
                                    const std::string& path, int32_t sourceRate, int32_t sourceChannels)
{
    CreatedWriter created;
    std::unique_ptr<CAudioWriter> writer;
    switch (row.writer) {
    case WriterKind::Amr:
    case WriterKind::AmrWideBand: {
        // With no settings in the context, default-constructed ones supply the AMR parameters, so
        // AMR and AWB rows still produce a writer, always mono.
        const Settings defaults;
        const AmrWriterParams params =
            AmrParamsFromSettings(context.settings ? *context.settings : defaults, row.writer == WriterKind::AmrWideBand);
        auto amr = std::make_unique<CAmrWriter>();
        amr->SetCodecParams(&params);
        created.sampleRate = AmrSampleRate(params);
        created.channels = 1;
        writer = std::move(amr);
        break;
    }
    case WriterKind::WindowsMedia: {
        // Windows Media needs both the settings and the format list. Without them, or without a
        // matching format, no writer is made.
        if (!context.settings || !context.wmaFormats)
            return created;
        const WmaRequest request = ResolveWmaRequest(*context.settings, sourceRate, sourceChannels);
        const WmaFormat* format =
            FindWmaFormat(*context.wmaFormats, request.sampleRate, request.bitRate, request.channels);
        if (!format)
            return created;
        auto wma = std::make_unique<CWmaWriter>();
        wma->SetSampleRate(request.sampleRate);
        wma->SetChannels(request.channels);
        // The writer gets the matched format's bit rate, which may differ from the requested one.
        wma->SetBitRate(static_cast<int32_t>(format->bitRate));
        wma->SetCodecParams(&format->mediaType);
        created.sampleRate = request.sampleRate;
        created.channels = request.channels;
        writer = std::move(wma);
        break;
    }
    case WriterKind::Media: {
        const CodecOption* option = FindCodecOption(row);
        // A row without a container or whose stored codec matches none of its options yields no
        // writer.
        if (!option || !row.container)
            return created;
        auto media = std::make_unique<CMediaWriter>();
        const MediaWriterParams params{row.container, row.codec};
        media->SetCodecParams(&params);
        const MediaOutputParams out = ResolveMediaOutput(row, *option, sourceRate, sourceChannels);
        media->SetSampleRate(out.sampleRate);
        media->SetChannels(out.channels);
        media->SetBitRate(out.bitRate);
        created.sampleRate = out.sampleRate;
        created.channels = out.channels;
        writer = std::move(media);
        break;
    }
    }

    // Tags are written only for tag-carrying formats when ID3TagType is 1. The title is left empty
    // when TitleAsFileName is set, and the track number is always 0.
    const Settings* settings = context.settings;
    if (FormatCarriesTags(row.formatId) && settings && settings->ID3TagType == 1) {
        const ID3Settings& id3 = settings->ID3;
        writer->SetTags(id3.TitleAsFileName ? std::string() : id3.Title, id3.Artist, id3.Album, id3.Genre, id3.Year,
                        id3.Comment, id3.Composer, id3.Copyright, 0);
    }

    writer->SetOutputPath(path);
    // Open returning 0 counts as failure. The writer is destroyed before a regular file at path is
    // removed, and the error_code overloads keep filesystem errors from throwing. Returning {}
    // also clears the rate and channels already set in created.
    if (!writer->Open()) {
        writer.reset();
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec))
            std::filesystem::remove(path, ec);
        return {};
    }
    created.writer = std::move(writer);
    return created;
}
