#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "readers/codecs/Ima4.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// Body of the first chunk with the given id in an AIFF/AIFF-C file; for
// "SSND" the sample data after the offset and block size fields.
std::vector<uint8_t> ChunkBody(const std::vector<uint8_t>& file, const std::string& id)
{
    size_t pos = 12;
    while (pos + 8 <= file.size()) {
        const uint32_t size = (uint32_t(file[pos + 4]) << 24) | (file[pos + 5] << 16) | (file[pos + 6] << 8) | file[pos + 7];
        if (std::memcmp(&file[pos], id.data(), 4) == 0) {
            size_t begin = pos + 8, end = std::min(file.size(), begin + size);
            if (id == "SSND")
                begin += 8;
            return std::vector<uint8_t>(file.begin() + begin, file.begin() + end);
        }
        pos += 8 + size + (size & 1);
    }
    return {};
}

TEST(Ima4, KnownSteps)
{
    // Header: predictor 0, step index 0; codes 7, 7, then 0xF and 0x8.
    uint8_t packet[kIma4PacketBytes] = {0x00, 0x00, 0x77, 0x8F};
    int16_t out[kIma4PacketSamples];
    Ima4Channel ch;
    Ima4DecodePacket(ch, packet, out);
    // step 7: 7>>3 + 7 + 7>>1 + 7>>2 = 0 + 7 + 3 + 1 = 11, index 8
    EXPECT_EQ(out[0], 11);
    // step 16: 2 + 16 + 8 + 4 = 30, index 16
    EXPECT_EQ(out[1], 41);
    // step 34, code 0xF: -(4 + 34 + 17 + 8) = -63, index 24
    EXPECT_EQ(out[2], -22);
    // step 73, code 8: -(73 >> 3) = -9, index 23
    EXPECT_EQ(out[3], -31);
}

TEST(Ima4, ClampsPredictorAndStepIndex)
{
    // Predictor 0x7F80 with step index 127 (limited to 88): a positive
    // code saturates at 32767.
    uint8_t packet[kIma4PacketBytes] = {0x7F, 0xFF};
    std::memset(packet + 2, 0x77, 32);
    int16_t out[kIma4PacketSamples];
    Ima4Channel ch;
    Ima4DecodePacket(ch, packet, out);
    EXPECT_EQ(ch.stepIndex, 88);
    for (int16_t s : out)
        EXPECT_EQ(s, 32767);

    // The header sign: 0x80 0x00 is -32768; a negative code stays there.
    uint8_t low[kIma4PacketBytes] = {0x80, 0x00};
    std::memset(low + 2, 0xFF, 32);
    Ima4Channel ch2;
    Ima4DecodePacket(ch2, low, out);
    EXPECT_EQ(out[0], -32768);
    EXPECT_EQ(out[63], -32768);
}

// Stereo and mono streams written by FFmpeg's adpcm_ima_qt encoder decode to
// exactly what FFmpeg's decoder makes of them.
TEST(Ima4, MatchesFfmpegDecoder)
{
    TempDir dir;
    for (int channels : {1, 2}) {
        const std::string path = dir.File("ima4_" + std::to_string(channels) + ".aifc");
        std::string cmd = "ffmpeg -v error -nostdin -y -f lavfi -i 'sine=f=440:d=0.3:sample_rate=22050' "
                          "-f lavfi -i 'anoisesrc=d=0.3:r=22050:a=0.3:seed=7' ";
        cmd += channels == 2 ? "-filter_complex '[0][1]amerge' " : "-filter_complex '[0][1]amix' ";
        cmd += "-c:a adpcm_ima_qt -f aiff " + Quote(path);
        ASSERT_EQ(testsupport::Run(cmd), 0);

        const std::vector<uint8_t> data = ChunkBody(ReadBytes(path), "SSND");
        const size_t blockBytes = size_t(kIma4PacketBytes) * channels;
        ASSERT_GT(data.size(), blockBytes);

        std::vector<int16_t> ours;
        Ima4Channel state[2];
        int16_t out[2][kIma4PacketSamples];
        for (size_t off = 0; off + blockBytes <= data.size(); off += blockBytes) {
            for (int c = 0; c < channels; ++c)
                Ima4DecodePacket(state[c], &data[off + c * kIma4PacketBytes], out[c]);
            for (int i = 0; i < kIma4PacketSamples; ++i)
                for (int c = 0; c < channels; ++c)
                    ours.push_back(out[c][i]);
        }

        const Decoded ref = FfmpegDecode(path);
        ASSERT_EQ(ref.channels, channels);
        ASSERT_EQ(ref.samples.size(), ours.size());
        EXPECT_EQ(ref.samples, ours) << channels << " channel(s)";
    }
}

}  // namespace
