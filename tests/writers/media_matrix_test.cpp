// Every (catalogue row, codec option) pair of the media-library writer, with
// auto parameters, from a mono and a stereo source: the file is written
// through CreateWriterForFormat and decoded back with CMediaReader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "readers/MediaReader.h"
#include "settings/Settings.h"
#include "tests/support/TestSupport.h"
#include "writers/MediaCodecs.h"
#include "writers/MediaWriter.h"
#include "writers/OutputCatalogue.h"

namespace {

using namespace testsupport;

// One matrix case. Rows and options are indices into Catalogue(), so they stay meaningful only
// because that catalogue is built once.
struct MatrixCase {
    int row;       // index in the catalogue
    int option;    // index in the row's codec options
    int channels;  // of the source
};

// Built once as a function-local static and shared by AllCases, CaseName and every test body, so
// each index refers to the same row everywhere.
const OutputCatalogue& Catalogue()
{
    static const OutputCatalogue list = [] {
        OutputCatalogue l;
        BuildOutputCatalogue(l);
        return l;
    }();
    return list;
}

// Two cases, mono and stereo, for every codec option of every media-library row; other writer
// kinds are skipped. The list is built when the suite is instantiated.
std::vector<MatrixCase> AllCases()
{
    std::vector<MatrixCase> cases;
    const OutputCatalogue& list = Catalogue();
    for (int r = 0; r < static_cast<int>(list.size()); ++r) {
        if (list[r].writer != WriterKind::Media)
            continue;
        for (int o = 0; o < static_cast<int>(list[r].codecOptions.size()); ++o)
            for (int ch : {1, 2})
                cases.push_back({r, o, ch});
    }
    return cases;
}

// Name is formatId_codec_optionIndex_mono or _stereo. Every character that is not alphanumeric
// becomes '_', because test parameter names allow only letters, digits and underscores.
std::string CaseName(const testing::TestParamInfo<MatrixCase>& info)
{
    const OutputFormatEntry& row = Catalogue()[info.param.row];
    const MediaCodecInfo* codec = FindMediaCodec(row.codecOptions[info.param.option]->codec);
    std::string name = std::to_string(row.formatId) + "_" + (codec ? codec->codecName : "unknown") + "_" +
                       std::to_string(info.param.option) + (info.param.channels == 1 ? "_mono" : "_stereo");
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

enum class Fidelity { Exact16, Exact8, Lossy };

// PCM wider than 8 bits, FLAC and ALAC must reproduce the 16-bit input exactly; 8-bit PCM is
// compared after losing its low byte; everything else is checked only by level and pitch.
Fidelity FidelityOf(int32_t id)
{
    switch (id) {
    case codec::kPcmS16le: case codec::kPcmS16be: case codec::kPcmS24le: case codec::kPcmS24be:
    case codec::kPcmS32le: case codec::kPcmS32be: case codec::kPcmF32le: case codec::kPcmF32be:
    case codec::kPcmF64le: case codec::kPcmF64be: case codec::kFlac: case codec::kAlac:
        return Fidelity::Exact16;
    case codec::kPcmU8: case codec::kPcmS8:
        return Fidelity::Exact8;
    default:
        return Fidelity::Lossy;
    }
}

// Returns the codec name of the first audio stream, or an empty string if the file cannot be
// opened or has no audio stream. Once the file is opened, the context is closed on every path.
std::string StoredCodecName(const std::string& path)
{
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
        return {};
    std::string name;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        for (unsigned i = 0; i < ctx->nb_streams; ++i)
            if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                name = avcodec_get_name(ctx->streams[i]->codecpar->codec_id);
                break;
            }
    }
    avformat_close_input(&ctx);
    return name;
}

// Everything the reader delivers, interleaved.
std::vector<int16_t> ReadAll(CMediaReader& reader)
{
    std::vector<int16_t> out;
    int16_t left[kMaxBlockFrames], right[kMaxBlockFrames];
    const int ch = reader.GetOutputChannels();
    for (;;) {
        // A result of zero or less ends the stream.
        const int n = reader.Read(left, right);
        if (n <= 0)
            break;
        for (int i = 0; i < n; ++i) {
            out.push_back(left[i]);
            // Only the left buffer is used for a mono output.
            if (ch == 2)
                out.push_back(right[i]);
        }
    }
    return out;
}

class MediaMatrix : public testing::TestWithParam<MatrixCase> {};

TEST_P(MediaMatrix, WritesAndReadsBack)
{
    const MatrixCase& c = GetParam();
    OutputFormatEntry row = Catalogue()[c.row];
    const CodecOption& option = *row.codecOptions[c.option];
    row.codec = option.codec;
    // Auto is forced so that the resolved rate and channels must match the option's own rules
    // checked below.
    row.autoParams = 1;

    Settings settings;
    settings.ID3TagType = 1;
    settings.ID3.TitleAsFileName = 0;
    settings.ID3.Title = "Matrix Title";
    settings.ID3.Artist = "Matrix Artist";
    settings.ID3.Album = "Matrix Album";
    WriterContext context;
    context.settings = &settings;

    TempDir dir;
    const std::string path = dir.File(std::string("out.") + row.extension);
    CreatedWriter created = CreateWriterForFormat(row, context, path, 44100, c.channels);
    ASSERT_TRUE(created.writer) << "no writer for " << row.ShownName() << " / " << option.codecName;

    // What the auto rules promise for a 44100 Hz source.
    const int wantRate = NearestAllowedValue(44100, option.sampleRates);
    const int wantChannels = FitChannels(c.channels, option.channelMask);
    EXPECT_EQ(created.sampleRate, wantRate);
    EXPECT_EQ(created.channels, wantChannels);

    // Half a second of sine at the output's own rate and channel count, as the
    // converter would hand it on, in engine-sized blocks.
    const int rate = created.sampleRate;
    const int channels = created.channels;
    // For example, 44100 × 3 / 10 = 13230 frames, written in blocks of at most kMaxBlockFrames.
    const int frames = rate * 3 / 10;
    const double hz = 441.0;
    const std::vector<int16_t> signal = Sine(frames, channels, rate, hz, 0.5);
    std::vector<int16_t> left(kMaxBlockFrames), right(kMaxBlockFrames);
    for (int at = 0; at < frames; at += kMaxBlockFrames) {
        const int n = std::min(kMaxBlockFrames, frames - at);
        for (int i = 0; i < n; ++i) {
            // Deinterleaves the generated signal into the per-channel buffers Write takes.
            left[i] = signal[static_cast<size_t>(at + i) * channels];
            right[i] = channels == 2 ? signal[static_cast<size_t>(at + i) * channels + 1] : 0;
        }
        // A mono output gets a null right pointer.
        ASSERT_NE(created.writer->Write(left.data(), channels == 2 ? right.data() : nullptr, n), 0);
    }
    // FrameSize belongs to CMediaWriter only, so the generic writer is cast, and the size is read
    // before Close.
    auto* media = dynamic_cast<CMediaWriter*>(created.writer.get());
    ASSERT_NE(media, nullptr);
    const int frameSize = media->FrameSize();
    created.writer->Close();

    EXPECT_EQ(StoredCodecName(path), FindMediaCodec(option.codec)->codecName);

    CMediaReader reader;
    ASSERT_NE(reader.Open(path, 0), 0);
    // Row 8400 is VOC.
    if (option.codec == codec::kPcmU8 && row.formatId == 8400) {
        // VOC keeps the rate of 8-bit data as a time constant: close, not exact.
        EXPECT_NEAR(reader.GetSampleRate(), rate, rate * 0.03);
    } else {
        EXPECT_EQ(reader.GetSampleRate(), rate);
    }
    EXPECT_EQ(reader.GetChannels(), channels);
    const std::vector<int16_t> decoded = ReadAll(reader);
    const long got = static_cast<long>(decoded.size()) / channels;
    // Allowed length error in frames for encoder priming and padding; a 1024-frame codec gets
    // max(1024, 1152) + 2048 = 3200.
    const long slack = std::max(frameSize, 1152) + 2048;
    EXPECT_GE(got, frames - slack) << "frame size " << frameSize;
    EXPECT_LE(got, frames + slack) << "frame size " << frameSize;

    switch (FidelityOf(option.codec)) {
    case Fidelity::Exact16:
    case Fidelity::Exact8: {
        // Lossless targets keep the length too: no padding after the last sample.
        ASSERT_EQ(decoded.size(), signal.size());
        const bool eight = FidelityOf(option.codec) == Fidelity::Exact8;
        size_t mismatches = 0;
        for (size_t i = 0; i < signal.size(); ++i) {
            // 8-bit targets keep only the top byte. The shift rounds down, so 300 becomes 256 and
            // -1 becomes -256.
            const int want = eight ? (signal[i] >> 8) * 256 : signal[i];
            if (decoded[i] != want)
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0u);
        break;
    }
    case Fidelity::Lossy: {
        // Skip the encoder's start-up and the padded end; look at the middle.
        const size_t from = static_cast<size_t>(frames / 4) * channels;
        const size_t to = std::min(decoded.size(), static_cast<size_t>(frames * 3 / 4) * channels);
        ASSERT_GT(to, from);
        const std::vector<int16_t> middle(decoded.begin() + static_cast<long>(from), decoded.begin() + static_cast<long>(to));
        const std::vector<int16_t> reference(signal.begin() + static_cast<long>(from),
                                             signal.begin() + static_cast<long>(std::min(to, signal.size())));
        const int readRate = reader.GetSampleRate();
        for (int ch = 0; ch < channels; ++ch) {
            const double want = Rms(reference, channels, ch);
            EXPECT_NEAR(Rms(middle, channels, ch), want, want * 0.3) << "channel " << ch;
            // Channel ch is expected at hz × (ch + 1), so a stereo signal's second channel must
            // come back near 882 Hz, within 5 %.
            EXPECT_NEAR(EstimateFrequency(middle, channels, ch, readRate), hz * (ch + 1), hz * (ch + 1) * 0.05)
                << "channel " << ch;
        }
        break;
    }
    }

    // Raw AC-3, MPEG audio and program streams have no place for tags, and
    // the library does not read back the 3GPP user-data texts it writes.
    const std::string container = row.container;
    const bool readable = container != "ac3" && container != "mp2" && container != "mpeg" &&
                          container != "3gp" && container != "3g2";
    if (FormatCarriesTags(row.formatId) && readable) {
        TagSet tags;
        ASSERT_NE(reader.GetTags(tags), 0);
        EXPECT_EQ(tags.title, "Matrix Title");
        EXPECT_EQ(tags.artist, "Matrix Artist");
        EXPECT_EQ(tags.album, "Matrix Album");
    }
}

// Each case is named by CaseName.
INSTANTIATE_TEST_SUITE_P(EveryRowAndCodec, MediaMatrix, testing::ValuesIn(AllCases()), CaseName);

}  // namespace
