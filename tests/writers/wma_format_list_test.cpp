/*
 * Tests the sorted list of WMA output formats and the rules for choosing one from it. Insert keeps
 * entries ordered by sample rate, then by bit rate, and refuses repeats. FindWmaFormat chooses
 * only among entries with the requested channel count. BuildWmaFormatList clears a list and fills
 * it from a runtime's codec enumeration. That runtime is either a fake profile manager fed from
 * the global g_codecs table or the real runtime, and the global loader hook is set back to the
 * default after the test that replaces it.
 */
#include <gtest/gtest.h>

#include "readers/WmaReader.h"
#include "writers/WmaFormatList.h"

namespace {

// Builds an audio media type whose subtype and wave format tag are both tag, at 16 bits per
// sample. Only the rate, channel count and tag vary between the entries made here.
wmrt::MediaType Wma(uint32_t rate, uint16_t channels, uint16_t tag = wmrt::kFormatTagWma)
{
    wmrt::MediaType t;
    t.major = wmrt::MajorType::Audio;
    t.subtype = tag;
    t.wave.formatTag = tag;
    t.wave.channels = channels;
    t.wave.samplesPerSec = rate;
    t.wave.bitsPerSample = 16;
    return t;
}

// One row of the hand-built list, kept as plain ints for a readable table and cast at Insert.
struct Listed {
    int rate;
    int bitRate;
    int channels;
};

// Stereo at 22050 and 44100 Hz (and one 48000 Hz format), a few mono ones.
WmaFormatList HandBuiltList()
{
    WmaFormatList list;
    // The formats are given out of order so the test below shows Insert sorting them. Every entry
    // is distinct, so each Insert must return true.
    const Listed formats[] = {{44100, 128000, 2}, {44100, 64000, 2}, {22050, 32000, 2}, {44100, 96000, 2},
                              {22050, 48000, 2},  {48000, 192000, 2}, {22050, 20000, 1}, {44100, 48000, 1},
                              {8000, 24000, 1}};
    for (const Listed& f : formats)
        EXPECT_TRUE(list.Insert(Wma(f.rate, static_cast<uint16_t>(f.channels)), static_cast<uint32_t>(f.bitRate)));
    return list;
}

TEST(WmaFormatList, KeepsRateThenBitRateOrderWithoutDuplicates)
{
    WmaFormatList list = HandBuiltList();
    EXPECT_FALSE(list.Insert(Wma(44100, 2), 96000));  // same rate, bit rate and channels
    EXPECT_TRUE(list.Insert(Wma(44100, 1), 96000));   // the other channel count is another format
    // Collects rate, bit rate and channels in iteration order so the whole sequence can be
    // compared at once.
    std::vector<std::tuple<int, int, int>> got;
    for (const WmaFormat& f : list)
        got.emplace_back(f.SampleRate(), static_cast<int>(f.bitRate), f.Channels());
    // Sorted by rate, then bit rate. The two 44100 Hz 96000 entries keep the stereo one, inserted
    // first, ahead of the mono one added later.
    std::vector<std::tuple<int, int, int>> want = {
        {8000, 24000, 1},   {22050, 20000, 1}, {22050, 32000, 2},  {22050, 48000, 2}, {44100, 48000, 1},
        {44100, 64000, 2},  {44100, 96000, 2}, {44100, 96000, 1},  {44100, 128000, 2}, {48000, 192000, 2}};
    EXPECT_EQ(got, want);
    list.Clear();
    EXPECT_TRUE(list.Empty());
}

// One choice to check. wantRate 0 means FindWmaFormat must return null; otherwise the chosen
// channel count must equal the requested one.
struct FindCase {
    const char* what;
    int rate, bitRate, channels;
    int wantRate, wantBitRate;  // 0 = none
};

class FindWmaFormatTable : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindWmaFormatTable, ChoosesAsTheRulesSay)
{
    const FindCase c = GetParam();
    WmaFormatList list = HandBuiltList();
    // Stereo at 44100 Hz holds 64000, 96000 and 128000 here. A request for 100000 lies 4000 above
    // 96000 and 28000 below 128000, so 96000 is chosen.
    const WmaFormat* f = FindWmaFormat(list, c.rate, c.bitRate, c.channels);
    if (c.wantRate == 0) {
        EXPECT_EQ(f, nullptr);
        return;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->SampleRate(), c.wantRate);
    EXPECT_EQ(static_cast<int>(f->bitRate), c.wantBitRate);
    EXPECT_EQ(f->Channels(), c.channels);
}

// At a listed rate the nearest bit rate wins, the higher one on a tie, and a request beyond the
// rate's bit rates takes the nearest end even when another rate follows. At an unlisted rate the
// lowest bit rate of the next higher rate with that channel count is taken, or the last such entry
// when no rate is higher. Names use the index because the descriptions contain spaces and colons,
// which test names may not.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindWmaFormatTable,
    ::testing::Values(
        FindCase{"exact", 44100, 96000, 2, 44100, 96000},
        FindCase{"nearer below: 4000 below against 28000 above", 44100, 100000, 2, 44100, 96000},
        FindCase{"tie: 16000 both ways, the higher wins", 44100, 112000, 2, 44100, 128000},
        FindCase{"above every bit rate of the rate, a higher rate follows", 44100, 200000, 2, 44100, 128000},
        FindCase{"below every bit rate of the rate", 44100, 10000, 2, 44100, 64000},
        FindCase{"rate between two listed: lowest bit rate of the next", 32000, 128000, 2, 44100, 64000},
        FindCase{"rate above all: the last of the channel count", 96000, 64000, 2, 48000, 192000},
        FindCase{"rate below all", 8000, 32000, 2, 22050, 32000},
        FindCase{"mono only among mono formats", 44100, 128000, 1, 44100, 48000},
        FindCase{"mono at 22050 from the automatic 20000", 22050, 20000, 1, 22050, 20000},
        FindCase{"mono 16000 Hz: the next higher mono rate", 16000, 32000, 1, 22050, 20000},
        FindCase{"six channels: none", 44100, 128000, 6, 0, 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(FindWmaFormat, MonoRequestOnAStereoOnlyListFindsNone)
{
    WmaFormatList list;
    list.Insert(Wma(44100, 2), 128000);
    list.Insert(Wma(48000, 2), 192000);
    // A mono request never falls back to a stereo entry, and an empty list yields null.
    EXPECT_EQ(FindWmaFormat(list, 44100, 128000, 1), nullptr);
    EXPECT_EQ(FindWmaFormat(WmaFormatList(), 44100, 128000, 2), nullptr);
}

TEST(FindWmaFormat, AboveTheRatesBitRateWithAHigherRateListed)
{
    // Whether or not stereo formats of a higher rate follow.
    WmaFormatList list;
    for (uint32_t br : {64000u, 96000u, 128000u})
        list.Insert(Wma(44100, 2), br);
    // With only 44100 Hz entries, a request for 200000 takes the highest one, 128000.
    EXPECT_EQ(FindWmaFormat(list, 44100, 200000, 2)->bitRate, 128000u);
    // The 48000 Hz entries, including 320000 which is nearer to 200000, do not draw the choice
    // away from the requested rate.
    list.Insert(Wma(48000, 2), 128000);
    list.Insert(Wma(48000, 2), 320000);
    EXPECT_EQ(FindWmaFormat(list, 44100, 200000, 2)->bitRate, 128000u);
    EXPECT_EQ(FindWmaFormat(list, 44100, 200000, 2)->SampleRate(), 44100);
}

// A runtime whose codec information is chosen by the test.
struct FakeFormat {
    const char* description;
    uint16_t tag;
    uint16_t channels;
    uint32_t rate;
    uint32_t bitRate;
    // Makes GetCodecFormatDesc return Fail for this format.
    bool fails = false;
};
// The outer index is the codec and the inner index the format. Each BuildWmaFormatList test sets
// it before building, and FakeManager reads it.
std::vector<std::vector<FakeFormat>> g_codecs;

class FakeManager : public wmrt::IProfileManager {
public:
    wmrt::Status CreateEmptyProfile(uint32_t, std::unique_ptr<wmrt::IProfile>*) override
    {
        return wmrt::Status::Unsupported;
    }
    // Only audio has codecs here; any other major type reports zero.
    wmrt::Status GetCodecInfoCount(wmrt::MajorType type, uint32_t* count) override
    {
        *count = type == wmrt::MajorType::Audio ? static_cast<uint32_t>(g_codecs.size()) : 0;
        return wmrt::Status::Ok;
    }
    wmrt::Status GetCodecFormatCount(wmrt::MajorType, uint32_t codec, uint32_t* count) override
    {
        *count = static_cast<uint32_t>(g_codecs[codec].size());
        return wmrt::Status::Ok;
    }
    wmrt::Status GetCodecFormatDesc(wmrt::MajorType, uint32_t codec, uint32_t format,
                                    std::unique_ptr<wmrt::IStreamConfig>* config, std::string* description) override
    {
        const FakeFormat& f = g_codecs[codec][format];
        if (f.fails)
            return wmrt::Status::Fail;
        // A real stream config is made through the runtime's own profile manager, then given the
        // fake entry's media type and bit rate, so the list code reads it as it would a real one.
        std::unique_ptr<wmrt::IProfileManager> real;
        std::unique_ptr<wmrt::IProfile> profile;
        wmrt::CreateProfileManager(&real);
        real->CreateEmptyProfile(wmrt::kProfileVersion9, &profile);
        profile->CreateNewStream(wmrt::MajorType::Audio, config);
        (*config)->SetMediaType(Wma(f.rate, f.channels, f.tag));
        (*config)->SetBitrate(f.bitRate);
        *description = f.description;
        return wmrt::Status::Ok;
    }
};

// Entry points whose profile manager factory yields a FakeManager; the first two entries are null.
const wmrt::RuntimeEntryPoints kFakeRuntime = {
    nullptr, nullptr, [](std::unique_ptr<wmrt::IProfileManager>* m) {
        *m = std::make_unique<FakeManager>();
        return wmrt::Status::Ok;
    }};

TEST(BuildWmaFormatList, AppliesTheListRulesToTheCodecInformation)
{
    // Of the first codec only the plain 64000 stereo and 20000 mono entries are expected to
    // remain. The entries described as A/V in either letter case, the six-channel one, the repeat
    // and the one with another tag are left out. The second codec adds its 128000 entry under its
    // own tag.
    g_codecs = {
        {
            {"64 kbps, 44 kHz, stereo CBR", wmrt::kFormatTagWma, 2, 44100, 64000},
            {"64 kbps, 44 kHz, stereo (A/V) CBR", wmrt::kFormatTagWma, 2, 44100, 80000},
            {"48 kbps, 44 kHz, stereo (a/v) CBR", wmrt::kFormatTagWma, 2, 44100, 48000},
            {"192 kbps, 48 kHz, 5.1 channel", wmrt::kFormatTagWmaPro, 6, 48000, 192000},
            {"20 kbps, 22 kHz, mono CBR", wmrt::kFormatTagWma, 1, 22050, 20000},
            {"64 kbps, 44 kHz, stereo CBR again", wmrt::kFormatTagWma, 2, 44100, 64000},
            {"a voice codec", 0x000A, 1, 8000, 8000},
        },
        {
            {"128 kbps, 44 kHz, stereo", wmrt::kFormatTagWmaPro, 2, 44100, 128000},
        },
    };
    WmaFormatList list;
    list.Insert(Wma(8000, 1), 5000);  // cleared first
    EXPECT_NE(BuildWmaFormatList(list, &kFakeRuntime), 0);
    std::vector<std::tuple<int, int, int, int>> got;
    for (const WmaFormat& f : list)
        got.emplace_back(f.SampleRate(), static_cast<int>(f.bitRate), f.Channels(), f.mediaType.wave.formatTag);
    std::vector<std::tuple<int, int, int, int>> want = {
        {22050, 20000, 1, 0x161}, {44100, 64000, 2, 0x161}, {44100, 128000, 2, 0x162}};
    EXPECT_EQ(got, want);
}

// A Fail from one format skips the rest of that codec, so the 64000 entry after it is missing,
// while the next codec is still read. The call then reports 0 but keeps the entries already
// inserted.
TEST(BuildWmaFormatList, AFailingFormatEndsItsCodec)
{
    g_codecs = {
        {
            {"32 kbps, 22 kHz, stereo", wmrt::kFormatTagWma, 2, 22050, 32000},
            {"broken", wmrt::kFormatTagWma, 2, 22050, 48000, true},
            {"64 kbps, 44 kHz, stereo", wmrt::kFormatTagWma, 2, 44100, 64000},
        },
        {
            {"128 kbps, 44 kHz, stereo", wmrt::kFormatTagWma, 2, 44100, 128000},
        },
    };
    WmaFormatList list;
    EXPECT_EQ(BuildWmaFormatList(list, &kFakeRuntime), 0);
    ASSERT_EQ(list.Size(), 2u);
    EXPECT_EQ(list.begin()->bitRate, 32000u);
    EXPECT_EQ(std::next(list.begin())->bitRate, 128000u);
}

TEST(BuildWmaFormatList, WithoutRuntimeTheListStaysEmpty)
{
    // With a loader that fails, LoadWmRuntime and BuildWmaFormatList both report 0 and nothing can
    // be found.
    SetWmRuntimeLoaderForTesting([](wmrt::RuntimeEntryPoints*) { return false; });
    EXPECT_EQ(LoadWmRuntime(), 0);
    WmaFormatList list;
    EXPECT_EQ(BuildWmaFormatList(list), 0);
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(FindWmaFormat(list, 44100, 128000, 2), nullptr);
    // Restores the default loader so later tests load the real runtime.
    SetWmRuntimeLoaderForTesting(nullptr);
}

// Needs the real runtime installed. The whole list must be in rate order, then bit rate order.
TEST(BuildWmaFormatList, FromTheRealRuntime)
{
    SetWmRuntimeLoaderForTesting(nullptr);
    ASSERT_NE(LoadWmRuntime(), 0);
    WmaFormatList list;
    ASSERT_NE(BuildWmaFormatList(list), 0);
    ASSERT_GT(list.Size(), 20u);
    const WmaFormat* prev = nullptr;
    for (const WmaFormat& f : list) {
        if (prev) {
            bool ordered = prev->SampleRate() < f.SampleRate() ||
                           (prev->SampleRate() == f.SampleRate() && prev->bitRate <= f.bitRate);
            EXPECT_TRUE(ordered);
        }
        prev = &f;
    }
    // What the automatic choice asks for is found as asked, or nearby.
    const WmaFormat* cd = FindWmaFormat(list, 44100, 128000, 2);
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd->SampleRate(), 44100);
    EXPECT_EQ(cd->bitRate, 128000u);
    // The expected choice for 20000 is 24000, so the real list offers no exact 20000 mono entry at
    // 22050 Hz.
    const WmaFormat* low = FindWmaFormat(list, 22050, 20000, 1);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->SampleRate(), 22050);
    EXPECT_EQ(low->bitRate, 24000u);
}

}  // namespace
