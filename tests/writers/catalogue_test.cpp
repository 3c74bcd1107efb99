/*
 * Tests the output catalogue built by BuildOutputCatalogue and the rules that pick output
 * parameters for media-library writers. One test pins every row's content in its fixed order.
 * Others check that the shared codec options are each used by some row and have valid rate lists.
 * Table-driven cases trace NearestAllowedValue, ChooseAutoBitRate, ChooseWmaAutoParams,
 * FitChannels and ResolveMediaOutput. The remaining tests cover which format ids carry tags and
 * that a row whose codec is not among its options yields no option and no writer.
 */
#include <gtest/gtest.h>

#include <set>

#include "settings/Settings.h"
#include "writers/MediaCodecs.h"
#include "writers/OutputCatalogue.h"

namespace {

// Returns a fresh catalogue by value, so a test can copy and change rows without affecting any
// other test.
OutputCatalogue Build()
{
    OutputCatalogue list;
    BuildOutputCatalogue(list);
    return list;
}

TEST(Catalogue, RowsInTheirFixedOrder)
{
    struct Row {
        int32_t id;
        const char* shown;
        const char* ext;
        const char* container;  // "" for none
        int32_t codec, autoParams, rate, bitRate, channels;
        const char* prefix;
        const char* page;
        size_t options;
    };
    // Expected rows in catalogue order, which follows the shown names alphabetically; rows[i] is
    // compared with list[i]. The rows with codec 0 and no codec options are AMR, ASF, AWB, WMA and
    // WMV.
    const Row rows[] = {
        {8300, "3G2 (audio track)", "3g2", "3g2", 0x12000, 0, 8000, 10200, 1, "3G2", "3G2", 2},
        {8350, "3GP (audio track)", "3gp", "3gp", 0x12000, 0, 8000, 10200, 1, "3GP", "3GP", 2},
        {6000, "AAC", "aac", "adts", 0x15002, 1, 44100, 128000, 2, "AAC", "AAC", 1},
        {6100, "AAC for iPod/iPhone/iPad/iTunes/DSi", "m4a", "ipod", 0x15002, 1, 44100, 128000, 2, "AACDEVICE",
         "AAC for iPod/DSi", 1},
        {3400, "AC3", "ac3", "ac3", 0x15003, 1, 44100, 128000, 2, "AC3", "AC3", 1},
        {5100, "AIFF", "aiff", "aiff", 0x10001, 1, 44100, 128000, 2, "AIFF", "AIFF", 10},
        {6200, "ALAC (Apple Lossless)", "m4a", "ipod", 0x15012, 1, 44100, 0, 2, "ALAC", "ALAC", 1},
        {5500, "AMR", "amr", "", 0, 0, 0, 0, 0, "AMR", "AMR", 0},
        {7300, "ASF (audio track)", "asf", "", 0, 0, 0, 0, 0, "ASF", "ASF", 0},
        {5000, "AU", "au", "au", 0x10001, 1, 44100, 128000, 2, "AU", "AU", 8},
        {8000, "AVI (audio track)", "avi", "avi", 0x15001, 1, 44100, 128000, 2, "AVI", "AVI", 6},
        {5600, "AWB", "awb", "", 0, 0, 0, 0, 0, "AWB", "AWB", 0},
        {3200, "FLAC", "flac", "flac", 0x1500e, 1, 44100, 128000, 2, "FLAC", "FLAC", 1},
        {3650, "FLV (audio track)", "flv", "flv", 0x15001, 1, 44100, 128000, 2, "FLV", "FLV", 3},
        {6500, "M4A (MPEG-4 audio)", "m4a", "ipod", 0x15002, 1, 44100, 128000, 2, "M4A", "M4A", 2},
        {6700, "M4B (MPEG-4 audiobook)", "m4b", "ipod", 0x15002, 1, 44100, 128000, 2, "M4B", "M4B", 2},
        {6800, "M4R (iPhone ringtone)", "m4r", "ipod", 0x15002, 1, 44100, 128000, 2, "M4R", "M4R", 2},
        {1400, "MKA", "mka", "matroska", 0x15000, 1, 44100, 128000, 2, "MKA", "MKA", 4},
        {1500, "MMF", "mmf", "mmf", 0x1100e, 1, 44100, 0, 2, "MMF", "MMF", 1},
        {8100, "MOV (audio track)", "mov", "mov", 0x15002, 1, 44100, 128000, 2, "MOV", "MOV", 3},
        {1100, "MP2", "mp2", "mp2", 0x15000, 1, 44100, 128000, 2, "MP2", "MP2", 1},
        {1000, "MP3", "mp3", "mp3", 0x15001, 1, 44100, 128000, 2, "MP3", "MP3", 1},
        {6600, "MP4 (audio track)", "mp4", "mp4", 0x15002, 1, 44100, 128000, 2, "MP4", "MP4", 1},
        {1200, "MPA", "mpa", "mpeg", 0x15000, 1, 44100, 128000, 2, "MPA", "MPA", 2},
        {4000, "OGG", "ogg", "ogg", 0x15005, 1, 44100, 128000, 2, "OGG", "OGG", 2},
        {8200, "SWF (audio track)", "swf", "swf", 0x15001, 1, 44100, 128000, 2, "SWF", "SWF", 1},
        {8400, "VOC", "voc", "voc", 0x10005, 0, 22050, 0, 1, "VOC", "VOC", 4},
        {2000, "WAV", "wav", "wav", 0x10000, 1, 44100, 128000, 2, "WAV", "WAV", 14},
        {7100, "WMA", "wma", "", 0, 0, 0, 0, 0, "WMA", "WMA", 0},
        {7200, "WMV (audio track)", "wmv", "", 0, 0, 0, 0, 0, "WMV", "WMV", 0},
    };
    const OutputCatalogue list = Build();
    // Exactly 30 rows, so the index-by-index walk below covers the whole table.
    ASSERT_EQ(list.size(), 30u);
    for (size_t i = 0; i < list.size(); ++i) {
        const OutputFormatEntry& e = list[i];
        const Row& r = rows[i];
        SCOPED_TRACE(r.shown);
        EXPECT_EQ(e.formatId, r.id);
        EXPECT_EQ(e.ShownName(), r.shown);
        EXPECT_STREQ(e.extension, r.ext);
        // A null container is compared as the empty string.
        EXPECT_EQ(std::string(e.container ? e.container : ""), r.container);
        EXPECT_EQ(e.codec, r.codec);
        EXPECT_EQ(e.autoParams, r.autoParams);
        EXPECT_EQ(e.sampleRate, r.rate);
        EXPECT_EQ(e.bitRate, r.bitRate);
        EXPECT_EQ(e.channels, r.channels);
        EXPECT_EQ(e.SettingsPrefix(), r.prefix);
        EXPECT_EQ(e.PageTitle(), r.page);
        EXPECT_EQ(e.codecOptions.size(), r.options);
        // Only media-library rows are required to have their initial codec among their options.
        if (e.writer == WriterKind::Media) {
            EXPECT_NE(FindCodecOption(e), nullptr) << "initial codec is one of the options";
        }
    }
}

TEST(Catalogue, CodecOptionsAndTheirCodecs)
{
    // 33 options in all, and the set collected from the rows must reach 33, so no option is left
    // unused.
    ASSERT_EQ(kCodecOptionCount, 33);
    std::set<const CodecOption*> used;
    for (const OutputFormatEntry& e : Build())
        for (const CodecOption* o : e.codecOptions)
            used.insert(o);
    EXPECT_EQ(used.size(), 33u) << "every option serves some row";
    for (int i = 0; i < kCodecOptionCount; ++i) {
        const CodecOption* o = kAllCodecOptions[i];
        SCOPED_TRACE(o->codecName);
        EXPECT_NE(FindMediaCodec(o->codec), nullptr);
        EXPECT_TRUE(o->channelMask >= 1 && o->channelMask <= 3);
        EXPECT_EQ(o->reserved, 0);
        int32_t last = 0;
        // Each rate list ends at -1 and must be strictly ascending; starting last at 0 also
        // requires every rate to be positive.
        for (const int32_t* r = o->sampleRates; *r != -1; ++r) {
            EXPECT_GT(*r, last);
            last = *r;
        }
    }
    EXPECT_EQ(FindMediaCodec(0x1500c), nullptr) << "the current library's FLAC number is not ours";
    EXPECT_STREQ(FindMediaCodec(0x1500e)->codecName, "flac");
    EXPECT_STREQ(FindMediaCodec(0x15001)->encoderName, "libmp3lame");
}

TEST(Catalogue, NearestAllowedValue)
{
    // Allowed-value lists end at -1, as in the codec options.
    const int32_t aac[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, -1};
    const int32_t pcm[] = {6000, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, -1};
    const int32_t g726[] = {2, 3, 4, 5, -1};
    // The nearest value wins. 13512 is 2487 from 11025 and 2488 from 16000, so it gives 11025,
    // while 13513 reverses the distances and gives 16000. Values outside a list clamp to its ends,
    // even at ±2147483647. A null list returns the value unchanged.
    struct Case { int32_t v; const int32_t* list; int32_t want; } cases[] = {
        {30000, aac, 32000}, {23000, aac, 22050}, {100000, pcm, 96000}, {5000, pcm, 6000},
        {44100, aac, 44100}, {20000, aac, 22050}, {13500, aac, 11025}, {13512, aac, 11025}, {13513, aac, 16000},
        {7, g726, 5}, {0, g726, 2}, {3, g726, 3}, {12345, nullptr, 12345}, {-5, aac, 8000},
        {2147483647, pcm, 96000}, {-2147483647, pcm, 6000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NearestAllowedValue(c.v, c.list), c.want) << c.v;
    const int32_t tie[] = {10, 20, -1};
    EXPECT_EQ(NearestAllowedValue(15, tie), 10) << "a tie goes to the lesser";
}

TEST(Catalogue, ChooseAutoBitRate)
{
    // Mono and stereo columns by rate: 12000 Hz mono gives 24000 but 12001 gives 32000. Any
    // channel count other than 1 takes the stereo value, so 6 channels at 44100 give 128000 and 0
    // channels at 96000 give 192000.
    struct Case { int32_t rate, channels, want; } cases[] = {
        {8000, 1, 24000},   {8000, 2, 48000},   {12000, 1, 24000},  {12001, 1, 32000}, {16000, 2, 56000},
        {22050, 1, 48000},  {24000, 2, 64000},  {32000, 1, 64000},  {32000, 2, 96000}, {44100, 1, 96000},
        {44100, 2, 128000}, {48000, 1, 128000}, {48000, 2, 192000}, {44100, 6, 128000}, {96000, 0, 192000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseAutoBitRate(c.rate, c.channels).bitRate, c.want) << c.rate << "/" << c.channels;
}

TEST(Catalogue, ChooseWmaAutoParams)
{
    // Both the output rate and the bit rate follow the source. Mono 8000 Hz becomes 22050 Hz at
    // 20000 bit/s, 16000 Hz becomes 44100 Hz, and stereo 48000 Hz stays 48000 Hz at 192000 bit/s.
    struct Case { int32_t rate, channels, wantRate, wantBits; } cases[] = {
        {8000, 1, 22050, 20000},   {12000, 1, 22050, 20000},  {16000, 1, 44100, 32000},  {22050, 1, 44100, 48000},
        {96000, 1, 44100, 48000},  {8000, 2, 22050, 32000},   {16000, 2, 44100, 48000},  {24000, 2, 44100, 64000},
        {32000, 2, 44100, 96000},  {44100, 2, 44100, 128000}, {48000, 2, 48000, 192000}, {44100, 6, 44100, 128000},
    };
    for (const Case& c : cases) {
        const WmaAutoParams p = ChooseWmaAutoParams(c.rate, c.channels);
        EXPECT_EQ(p.sampleRate, c.wantRate) << c.rate << "/" << c.channels;
        EXPECT_EQ(p.bitRate, c.wantBits) << c.rate << "/" << c.channels;
    }
}

TEST(Catalogue, FitChannels)
{
    // From these cases, mask 1 forces mono, mask 2 forces stereo, mask 3 keeps mono or stereo, and
    // counts above 2 pass through unchanged.
    EXPECT_EQ(FitChannels(2, 1), 1);
    EXPECT_EQ(FitChannels(1, 2), 2);
    EXPECT_EQ(FitChannels(1, 3), 1);
    EXPECT_EQ(FitChannels(2, 3), 2);
    EXPECT_EQ(FitChannels(6, 3), 6);
    EXPECT_EQ(FitChannels(6, 1), 6);
}

// Linear search of a row's options by codec id, returning the first match or nullptr. It serves as
// an independent check on FindCodecOption.
const CodecOption* OptionFor(const OutputFormatEntry& row, int32_t codecId)
{
    for (const CodecOption* o : row.codecOptions)
        if (o->codec == codecId)
            return o;
    return nullptr;
}

TEST(Catalogue, OutputParameterRules)
{
    // Each case overrides a copy of a row, then resolves for a source. A fixed rate of 0, or 0
    // channels, takes the source's value, and a fixed bit rate of 0 takes the auto one, e.g. 32000
    // Hz stereo gives 96000. A fixed 130000 snaps to 128000. Lossless codecs on auto keep the
    // source rate (FLAC snaps only above its limit), but FLAC at 11025 by hand snaps to 8000.
    // G.726 bit counts run 2–5 and auto gives 5.
    struct Case {
        const char* what;
        int32_t formatId, codecId, autoParams, rowRate, rowBits, rowChannels;
        int32_t sourceRate, sourceChannels;
        int32_t wantRate, wantChannels, wantBits;
    } cases[] = {
        {"MP3 auto, CD stereo", 1000, 0x15001, 1, 0, 0, 0, 44100, 2, 44100, 2, 128000},
        {"MP3 auto, 8 kHz mono", 1000, 0x15001, 1, 0, 0, 0, 8000, 1, 8000, 1, 24000},
        {"FLV AAC, stereo", 3650, 0x15002, 1, 0, 0, 0, 44100, 2, 44100, 2, 128000},
        {"FLV AAC, mono becomes stereo", 3650, 0x15002, 1, 0, 0, 0, 44100, 1, 44100, 2, 128000},
        {"MMF snaps down, mono only", 1500, 0x1100e, 1, 0, 0, 0, 48000, 2, 44100, 1, 0},
        {"G.726 fixed 4 bits", 2000, 0x1100b, 0, 0, 4, 0, 44100, 1, 44100, 1, 4},
        {"G.726 auto", 2000, 0x1100b, 1, 0, 0, 0, 44100, 1, 44100, 1, 5},
        {"six channels pass", 2000, 0x10000, 1, 0, 0, 0, 44100, 6, 44100, 6, 0},
        {"fixed values", 1000, 0x15001, 0, 22050, 64000, 1, 44100, 2, 22050, 1, 64000},
        {"fixed, zero means the source's", 1000, 0x15001, 0, 0, 0, 0, 32000, 2, 32000, 2, 96000},
        {"fixed bit rate snapped", 1000, 0x15001, 0, 44100, 130000, 2, 44100, 2, 44100, 2, 128000},
        {"AMR default in 3GP", 8350, 0x12000, 0, 8000, 10200, 1, 44100, 2, 8000, 1, 10200},
        {"AC-3 rate snapped", 3400, 0x15003, 1, 0, 0, 0, 22050, 2, 32000, 2, 96000},
        // Lossless codecs on Auto keep any rate their container stores.
        {"FLAC auto keeps 11025", 3200, 0x1500e, 1, 0, 0, 0, 11025, 1, 11025, 1, 0},
        {"FLAC auto above its limit snaps", 3200, 0x1500e, 1, 0, 0, 0, 700000, 2, 96000, 2, 0},
        {"FLAC by hand stays on the list", 3200, 0x1500e, 0, 11025, 0, 0, 11025, 1, 8000, 1, 0},
        {"ALAC auto keeps 96000", 6200, 0x15012, 1, 0, 0, 0, 96000, 2, 96000, 2, 0},
        {"WAV PCM auto keeps 4143", 2000, 0x10000, 1, 0, 0, 0, 4143, 1, 4143, 1, 0},
        {"AIFF PCM 24 auto keeps 176400", 5100, 0x1000d, 1, 0, 0, 0, 176400, 2, 176400, 2, 0},
    };
    const OutputCatalogue list = Build();
    for (const Case& c : cases) {
        // Copied so the catalogue built above stays unchanged for the following cases.
        OutputFormatEntry row = *FindOutputFormat(list, c.formatId);
        row.codec = c.codecId;
        row.autoParams = c.autoParams;
        row.sampleRate = c.rowRate;
        row.bitRate = c.rowBits;
        row.channels = c.rowChannels;
        const CodecOption* option = FindCodecOption(row);
        ASSERT_NE(option, nullptr) << c.what;
        EXPECT_EQ(option, OptionFor(row, c.codecId));
        const MediaOutputParams p = ResolveMediaOutput(row, *option, c.sourceRate, c.sourceChannels);
        EXPECT_EQ(p.sampleRate, c.wantRate) << c.what;
        EXPECT_EQ(p.channels, c.wantChannels) << c.what;
        EXPECT_EQ(p.bitRate, c.wantBits) << c.what;
    }
}

TEST(Catalogue, TaglessFormats)
{
    // By the rows table these ids are MMF, WAV, FLV, AU, AIFF, AMR, AWB, SWF and VOC.
    for (int32_t id : {1500, 2000, 3650, 5000, 5100, 5500, 5600, 8200, 8400})
        EXPECT_FALSE(FormatCarriesTags(id)) << id;
    for (int32_t id : {1000, 6000, 6100, 3200, 4000, 8300, 7100})
        EXPECT_TRUE(FormatCarriesTags(id)) << id;
}

TEST(Catalogue, ForeignCodecGivesNoWriter)
{
    OutputCatalogue list = Build();
    OutputFormatEntry row = *FindOutputFormat(list, 1000);
    row.codec = 0x1500e;  // FLAC is not an MP3 option
    EXPECT_EQ(FindCodecOption(row), nullptr);
    Settings settings;
    // Brace-initialises the context's first member, which the AMR tests set as settings.
    WriterContext context{&settings};
    // No writer is created, so nothing is ever written at this path.
    EXPECT_EQ(CreateWriterForFormat(row, context, "/tmp/never-created.mp3", 44100, 2).writer, nullptr);
}

}  // namespace
