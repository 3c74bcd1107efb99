// Every codec option in every row that offers it, at every sample rate, at
// the lowest and highest bit rate and with every channel count the catalogue
// allows: the writer opens, encodes and the file reads back with that rate
// and channel count.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "readers/MediaReader.h"
#include "tests/support/TestSupport.h"
#include "writers/MediaCodecs.h"
#include "writers/MediaWriter.h"
#include "writers/OutputCatalogue.h"

namespace {

using namespace testsupport;

struct Pair {
    int row;
    int option;
};

const OutputCatalogue& Catalogue()
{
    static const OutputCatalogue list = [] {
        OutputCatalogue l;
        BuildOutputCatalogue(l);
        return l;
    }();
    return list;
}

std::vector<Pair> AllPairs()
{
    std::vector<Pair> pairs;
    for (int r = 0; r < static_cast<int>(Catalogue().size()); ++r)
        for (int o = 0; o < static_cast<int>(Catalogue()[r].codecOptions.size()); ++o)
            pairs.push_back({r, o});
    return pairs;
}

std::string PairName(const testing::TestParamInfo<Pair>& info)
{
    const OutputFormatEntry& row = Catalogue()[info.param.row];
    std::string name = std::to_string(row.formatId) + "_" +
                       FindMediaCodec(row.codecOptions[info.param.option]->codec)->codecName + "_" +
                       std::to_string(info.param.option);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class MediaSweep : public testing::TestWithParam<Pair> {};

TEST_P(MediaSweep, EveryAllowedRateBitRateAndChannelCount)
{
    // The row and option come from the catalogue that AllPairs walked, so both indices are in
    // range by construction.
    const OutputFormatEntry& row = Catalogue()[GetParam().row];
    const CodecOption& option = *row.codecOptions[GetParam().option];
    // An option without a bit-rate list runs once, with 0 as the requested bit rate.
    std::vector<int32_t> bitRates = {0};
    if (option.bitRates) {
        bitRates = {option.bitRates[0]};
        // The bit-rate list ends with -1, and this walks to the entry just before it. For example,
        // {32000, 64000, 128000, -1} gives {32000, 128000}. A one-entry list yields that rate
        // twice.
        const int32_t* last = option.bitRates;
        while (last[1] != -1)
            ++last;
        bitRates.push_back(*last);
    }
    TempDir dir;
    int index = 0;
    // Sample rates are also a -1-terminated list.
    for (const int32_t* rate = option.sampleRates; *rate != -1; ++rate) {
        for (int channels = 1; channels <= 2; ++channels) {
            // In the channel mask, bit value 1 stands for mono and bit value 2 for stereo. A mask
            // of 3 therefore runs both counts, and a mask of 2 skips mono.
            if (!(option.channelMask & channels))
                continue;
            for (int32_t bitRate : bitRates) {
                SCOPED_TRACE(testing::Message() << *rate << " Hz, " << channels << " ch, " << bitRate);
                // The running index gives each combination its own file in the shared TempDir.
                const std::string path = dir.File(std::to_string(index++) + "." + row.extension);
                CMediaWriter w;
                const MediaWriterParams params{row.container, option.codec};
                w.SetCodecParams(&params);
                w.SetSampleRate(*rate);
                w.SetChannels(channels);
                w.SetBitRate(bitRate);
                w.SetOutputPath(path);
                ASSERT_NE(w.Open(), 0);
                // This writes at least a tenth of a second and never fewer than 400 frames. At
                // 8000 Hz that is 800 frames; at 2000 Hz, rate/10 is 200, so 400 is used.
                const int frames = std::max(*rate / 10, 400);
                // The tone is capped at an eighth of the rate so it stays far below half the rate;
                // at 2000 Hz it is 250 Hz. The mono buffer serves as both planes for stereo.
                const std::vector<int16_t> s = Sine(frames, 1, *rate, std::min(441.0, *rate / 8.0), 0.5);
                ASSERT_NE(w.Write(s.data(), channels == 2 ? s.data() : nullptr, frames), 0);
                w.Close();

                CMediaReader r;
                ASSERT_NE(r.Open(path, 0), 0);
                if (option.codec == codec::kPcmU8 && row.formatId == 8400)
                    EXPECT_NEAR(r.GetSampleRate(), *rate, *rate * 0.05);  // VOC's time constant
                else
                    EXPECT_EQ(r.GetSampleRate(), *rate);
                EXPECT_EQ(r.GetChannels(), channels);
                int16_t left[kMaxBlockFrames], right[kMaxBlockFrames];
                int64_t got = 0;
                double energy = 0;
                // This reads until Read returns 0 or less, counting frames and summing squared
                // left-channel samples only.
                for (int n; (n = r.Read(left, right)) > 0;) {
                    got += n;
                    for (int i = 0; i < n; ++i)
                        energy += double(left[i]) * left[i];
                }
                // The count only has to exceed half of what was written, which is a loose bound
                // rather than an exact frame count.
                EXPECT_GT(got, frames / 2);
                // This is the RMS of the left channel. The max with 1 avoids dividing by zero when
                // nothing was read, and 500 separates a tone from silence.
                EXPECT_GT(std::sqrt(energy / std::max<int64_t>(got, 1)), 500.0) << "the signal survives";
            }
        }
    }
}

// There is one instance per (row, option) pair, and each is named by PairName.
INSTANTIATE_TEST_SUITE_P(EveryRowAndCodec, MediaSweep, testing::ValuesIn(AllPairs()), PairName);

}  // namespace
