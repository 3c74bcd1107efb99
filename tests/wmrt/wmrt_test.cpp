/*
 * Tests the wmrt runtime against the ffmpeg libraries and tools: loading its entry points, the
 * audio formats its profile manager lists, writing PCM into WMA/ASF files, header attributes,
 * refused inputs and states, a full disk, reading files back with timestamps, damaged files and
 * headers, and the UTF-16 helpers. AllFormats and FindFormat pick a format from the manager's
 * list. MakeWriter builds the profile, stream and writer from that format, and WritePcm feeds it
 * timed chunks. A writer is configured first, then runs BeginWriting, samples and EndWriting in
 * that order. Attributes are accepted only before BeginWriting. Written files are checked with
 * ffprobe and ffmpeg, and reader tests use files that ffmpeg encodes itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "common/FfmpegHandles.h"
#include "tests/support/TestSupport.h"
#include "wmrt/AsfHeader.h"
#include "wmrt/WmRuntime.h"

using namespace testsupport;
using wmrt::Status;
using wmrt::Succeeded;

namespace {

// One entry of the profile manager's audio codec list: the media type and bit rate reported by its
// stream config, plus the description text.
struct Format {
    wmrt::MediaType type;
    uint32_t bitRate = 0;
    std::string description;
};

// Collects every audio format of codec index 0, in the manager's order. Failures are recorded with
// EXPECT rather than ending the test, so the caller also checks that the list is not empty.
std::vector<Format> AllFormats()
{
    std::vector<Format> out;
    std::unique_ptr<wmrt::IProfileManager> pm;
    EXPECT_TRUE(Succeeded(wmrt::CreateProfileManager(&pm)));
    uint32_t count = 0;
    EXPECT_TRUE(Succeeded(pm->GetCodecFormatCount(wmrt::MajorType::Audio, 0, &count)));
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<wmrt::IStreamConfig> config;
        Format f;
        EXPECT_TRUE(Succeeded(pm->GetCodecFormatDesc(wmrt::MajorType::Audio, 0, i, &config, &f.description)));
        config->GetMediaType(&f.type);
        f.bitRate = config->GetBitrate();
        out.push_back(f);
    }
    return out;
}

// Returns the first format whose rate, channel count and bit rate all match exactly, or null. The
// pointer points into `formats`, so callers keep that vector alive for as long as they use the
// result.
const Format* FindFormat(const std::vector<Format>& formats, uint32_t rate, uint16_t channels, uint32_t bitRate)
{
    for (const auto& f : formats)
        if (f.type.wave.samplesPerSec == rate && f.type.wave.channels == channels && f.bitRate == bitRate)
            return &f;
    return nullptr;
}

// Describes interleaved 16-bit PCM input, with the derived fields worked out. For example, 44100
// Hz stereo gives blockAlign 4 and avgBytesPerSec 176400.
wmrt::MediaType Pcm(uint32_t rate, uint16_t channels)
{
    wmrt::MediaType t;
    t.major = wmrt::MajorType::Audio;
    t.subtype = wmrt::kFormatTagPcm;
    t.wave.formatTag = wmrt::kFormatTagPcm;
    t.wave.channels = channels;
    t.wave.samplesPerSec = rate;
    t.wave.bitsPerSample = 16;
    t.wave.blockAlign = static_cast<uint16_t>(2 * channels);
    t.wave.avgBytesPerSec = rate * 2 * channels;
    return t;
}

// Builds the writer in the order the interfaces need: manager, empty version-9 profile, an audio
// stream set to the format's type with stream number 1 and the format's bit rate, added to the
// profile, then a writer given that profile, PCM input properties for input 0 and the output path.
// The short-circuiting || returns null at the first failing step, so a caller can test a format
// the runtime refuses.
std::unique_ptr<wmrt::IWriter> MakeWriter(const Format& f, uint32_t inRate, uint16_t inChannels, const std::string& path)
{
    std::unique_ptr<wmrt::IProfileManager> pm;
    std::unique_ptr<wmrt::IProfile> profile;
    std::unique_ptr<wmrt::IStreamConfig> stream;
    std::unique_ptr<wmrt::IWriter> w;
    if (!Succeeded(wmrt::CreateProfileManager(&pm)) ||
        !Succeeded(pm->CreateEmptyProfile(wmrt::kProfileVersion9, &profile)) ||
        !Succeeded(profile->CreateNewStream(wmrt::MajorType::Audio, &stream)) ||
        !Succeeded(stream->SetMediaType(f.type)) || !Succeeded(stream->SetStreamNumber(1)) ||
        !Succeeded(stream->SetBitrate(f.bitRate)) || !Succeeded(profile->AddStream(*stream)) ||
        !Succeeded(wmrt::CreateWriter(&w)) || !Succeeded(w->SetProfile(*profile)) ||
        !Succeeded(w->SetInputProps(0, Pcm(inRate, inChannels))) || !Succeeded(w->SetOutputFilename(path)))
        return nullptr;
    return w;
}

// Splits interleaved samples into chunks of chunkFrames frames, each with its own buffer, and
// stops at the first failing status, which it returns unchanged.
Status WritePcm(wmrt::IWriter& w, const std::vector<int16_t>& pcm, uint16_t channels, uint32_t rate,
                size_t chunkFrames = 1152)
{
    // Integer division drops any trailing partial frame.
    size_t frames = pcm.size() / channels;
    for (size_t at = 0; at < frames; at += chunkFrames) {
        // The last chunk may be short. For example, 4410 frames in chunks of 1152 give three full
        // chunks and then 954 frames.
        size_t n = std::min(chunkFrames, frames - at);
        std::unique_ptr<wmrt::Buffer> b;
        Status s = w.AllocateSample(static_cast<uint32_t>(n * channels * 2), &b);
        if (!Succeeded(s))
            return s;
        std::memcpy(b->Data(), pcm.data() + at * channels, n * channels * 2);
        b->SetLength(static_cast<uint32_t>(n * channels * 2));
        // Each chunk's time is its first frame in 100-ns units. The chunk at 1152 frames and 44100
        // Hz starts at about 261224.
        s = w.WriteSample(0, static_cast<int64_t>(at * 10000000.0 / rate), 0, *b);
        if (!Succeeded(s))
            return s;
    }
    return Status::Ok;
}

// The runtime must resolve all three factory entry points from the media library.
TEST(WmRuntime, LoadsFromTheMediaLibrary)
{
    wmrt::RuntimeEntryPoints ep;
    ASSERT_TRUE(wmrt::LoadRuntime(&ep));
    EXPECT_NE(ep.CreateSyncReader, nullptr);
    EXPECT_NE(ep.CreateWriter, nullptr);
    EXPECT_NE(ep.CreateProfileManager, nullptr);
}

TEST(WmRuntime, CodecInfoOffersWmaFormatsTheEncoderOpens)
{
    std::unique_ptr<wmrt::IProfileManager> pm;
    ASSERT_TRUE(Succeeded(wmrt::CreateProfileManager(&pm)));
    uint32_t codecs = 0;
    ASSERT_TRUE(Succeeded(pm->GetCodecInfoCount(wmrt::MajorType::Audio, &codecs)));
    EXPECT_EQ(codecs, 1u);
    // Preset to a nonzero value so the check below proves that the call actually wrote 0.
    uint32_t videoCodecs = 7;
    ASSERT_TRUE(Succeeded(pm->GetCodecInfoCount(wmrt::MajorType::Video, &videoCodecs)));
    EXPECT_EQ(videoCodecs, 0u);

    auto formats = AllFormats();
    ASSERT_FALSE(formats.empty());
    const AVCodec* wmav2 = avcodec_find_encoder_by_name("wmav2");
    ASSERT_NE(wmav2, nullptr);
    for (const auto& f : formats) {
        SCOPED_TRACE(f.description);
        // Every listed format is what the encoder itself reports for it.
        ff::CodecContext encoder(avcodec_alloc_context3(wmav2));
        encoder->sample_rate = static_cast<int>(f.type.wave.samplesPerSec);
        av_channel_layout_default(&encoder->ch_layout, f.type.wave.channels);
        encoder->bit_rate = f.bitRate;
        encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ASSERT_GE(avcodec_open2(encoder.get(), wmav2, nullptr), 0);
        EXPECT_EQ(f.type.wave.blockAlign, encoder->block_align);
        EXPECT_EQ(f.type.wave.extra,
                  std::vector<uint8_t>(encoder->extradata, encoder->extradata + encoder->extradata_size));
        EXPECT_EQ(f.type.major, wmrt::MajorType::Audio);
        EXPECT_EQ(f.type.subtype, wmrt::kFormatTagWma);
        EXPECT_EQ(f.type.wave.formatTag, wmrt::kFormatTagWma);
        EXPECT_GE(f.type.wave.channels, 1);
        EXPECT_LE(f.type.wave.channels, 2);
        EXPECT_GE(f.bitRate, 24000u);  // wmav2 refuses lower rates
        // For example, 128000 bit/s gives 16000 bytes per second.
        EXPECT_EQ(f.type.wave.avgBytesPerSec, f.bitRate / 8);
        EXPECT_GT(f.type.wave.blockAlign, 0);
        EXPECT_EQ(f.type.wave.extra.size(), 10u);  // WMAv2 codec data
        EXPECT_NE(f.description.find(" kbps, "), std::string::npos);
    }
    // The everyday formats are all there, with their descriptions.
    const Format* cd = FindFormat(formats, 44100, 2, 128000);
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd->description, "128 kbps, 44 kHz, stereo CBR");
    EXPECT_NE(FindFormat(formats, 22050, 1, 32000), nullptr);
    EXPECT_NE(FindFormat(formats, 48000, 2, 192000), nullptr);
    EXPECT_NE(FindFormat(formats, 8000, 1, 24000), nullptr);
    EXPECT_EQ(FindFormat(formats, 44100, 2, 20000), nullptr);  // "bitrate too low"
    EXPECT_EQ(FindFormat(formats, 96000, 2, 128000), nullptr);
}

// Writing converts the input's rate and channel count to the format's.
struct LayerCase {
    uint32_t inRate;
    uint16_t inChannels;
    uint32_t outRate;
    uint16_t outChannels;
    uint32_t bitRate;
};

class WmRuntimeWrite : public ::testing::TestWithParam<LayerCase> {};

TEST_P(WmRuntimeWrite, DecodesBackAtTheFormat)
{
    const LayerCase c = GetParam();
    // Kept in a local variable because f points into this vector.
    auto formats = AllFormats();
    const Format* f = FindFormat(formats, c.outRate, c.outChannels, c.bitRate);
    ASSERT_NE(f, nullptr);
    TempDir dir;
    std::string path = dir.File("t.wma");
    auto w = MakeWriter(*f, c.inRate, c.inChannels, path);
    ASSERT_TRUE(w);
    ASSERT_TRUE(Succeeded(w->BeginWriting()));
    // The multiplication happens before the integer division. For example, 22050 gives 13230
    // frames and 8000 gives 4800.
    const int frames = static_cast<int>(c.inRate * 6 / 10);  // 0.6 s
    // Sine gives channel c the frequency 500 * (c + 1), so stereo input carries 500 Hz on the left
    // and 1000 Hz on the right.
    auto pcm = Sine(frames, c.inChannels, static_cast<int>(c.inRate), 500.0, 0.4);
    ASSERT_TRUE(Succeeded(WritePcm(*w, pcm, c.inChannels, c.inRate)));
    ASSERT_TRUE(Succeeded(w->EndWriting()));

    Probe p = FfProbe(path);
    EXPECT_EQ(p.codec, "wmav2");
    EXPECT_EQ(p.formatName, "asf");
    EXPECT_EQ(p.rate, static_cast<int>(c.outRate));
    EXPECT_EQ(p.channels, c.outChannels);
    EXPECT_EQ(p.bitRate, static_cast<int64_t>(c.bitRate));
    Decoded d = FfmpegDecode(path);
    ASSERT_EQ(d.channels, c.outChannels);
    // Every input sample comes back; the last frame is padded with silence.
    double seconds = d.Frames() / double(c.outRate);
    EXPECT_GE(seconds, 0.6 - 0.01);
    // Allows up to three 2048-frame blocks of padding. At 44100 Hz that is about 0.139 s above
    // 0.6.
    EXPECT_LE(seconds, 0.6 + 3 * 2048.0 / c.outRate);
    // The signal itself, before the silent padding: the tone at its level,
    // spread or folded at full level.
    std::vector<int16_t> body(d.samples.begin(), d.samples.begin() + static_cast<size_t>(0.5 * c.outRate) * d.channels);
    // A sine's RMS is its peak divided by √2: 0.4 * 32767 / 1.414 ≈ 9268.
    const double toneRms = 0.4 * 32767 / std::sqrt(2.0);
    if (c.inChannels == 2 && c.outChannels == 1) {
        // (500 Hz + 1000 Hz) / 2: two uncorrelated tones at half level.
        EXPECT_NEAR(Rms(body, 1, 0), toneRms / std::sqrt(2.0), toneRms * 0.1);
    } else {
        // Here channel 0 carries the 500 Hz tone, either kept or spread from mono. Half the zero
        // crossings per second estimate its frequency within 15 Hz.
        EXPECT_NEAR(EstimateFrequency(body, d.channels, 0, d.rate), 500.0, 15.0);
        EXPECT_NEAR(Rms(body, d.channels, 0), toneRms, toneRms * 0.1);
    }
}

// The four cases cover upsampling mono, same-rate stereo, downsampling with stereo folded to mono,
// and 8 kHz mono spread to 44.1 kHz stereo. They are named Case0 to Case3 by index.
INSTANTIATE_TEST_SUITE_P(Cases, WmRuntimeWrite,
                         ::testing::Values(LayerCase{22050, 1, 44100, 1, 48000}, LayerCase{48000, 2, 48000, 2, 192000},
                                           LayerCase{44100, 2, 22050, 1, 32000}, LayerCase{8000, 1, 44100, 2, 64000}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(WmRuntime, WriterStoresTypedAttributes)
{
    auto formats = AllFormats();
    const Format* f = FindFormat(formats, 44100, 2, 64000);
    ASSERT_NE(f, nullptr);
    TempDir dir;
    std::string path = dir.File("tags.asf");
    auto w = MakeWriter(*f, 44100, 2, path);
    ASSERT_TRUE(w);
    // The title is stored as the bytes TextAttributeBytes makes from its UTF-16 form, so the value
    // read back can be compared byte for byte.
    auto title = wmrt::TextAttributeBytes(wmrt::Utf8ToUtf16("Grüße"));
    // A little-endian DWORD holding 12.
    uint8_t track[4] = {12, 0, 0, 0};
    uint16_t index = 0;
    wmrt::IHeaderInfo* h = w->HeaderInfo();
    EXPECT_TRUE(Succeeded(h->AddAttribute(0, "Title", &index, wmrt::AttrType::String, 0, title.data(), title.size())));
    EXPECT_TRUE(Succeeded(h->AddAttribute(0, "WM/TrackNumber", &index, wmrt::AttrType::Dword, 0, track, 4)));
    // An absent text, or a type the writer cannot store, is refused.
    EXPECT_FALSE(Succeeded(h->AddAttribute(0, "WM/Genre", &index, wmrt::AttrType::String, 0, nullptr, 0)));
    EXPECT_FALSE(Succeeded(h->AddAttribute(0, "X", &index, wmrt::AttrType::Qword, 0, track, 4)));
    ASSERT_TRUE(Succeeded(w->BeginWriting()));
    // Once writing has begun, the header is fixed and further attributes get WrongState.
    EXPECT_EQ(h->AddAttribute(0, "Late", &index, wmrt::AttrType::Dword, 0, track, 4), Status::WrongState);
    // 4410 frames, that is 0.1 s of stereo audio.
    ASSERT_TRUE(Succeeded(WritePcm(*w, Sine(4410, 2, 44100, 440.0), 2, 44100)));
    ASSERT_TRUE(Succeeded(w->EndWriting()));

    std::vector<wmrt::asf::Attribute> attrs;
    ASSERT_TRUE(wmrt::asf::ReadHeaderAttributes(path, &attrs));
    auto find = [&](const std::string& name) -> const wmrt::asf::Attribute* {
        for (const auto& a : attrs)
            if (a.name == name)
                return &a;
        return nullptr;
    };
    ASSERT_NE(find("Title"), nullptr);
    EXPECT_EQ(find("Title")->value, title);
    ASSERT_NE(find("WM/TrackNumber"), nullptr);
    EXPECT_EQ(find("WM/TrackNumber")->type, wmrt::AttrType::Dword);
    EXPECT_EQ(find("WM/TrackNumber")->value, std::vector<uint8_t>({12, 0, 0, 0}));
    // The test adds no Duration, so this QWORD comes from the writer itself.
    ASSERT_NE(find("Duration"), nullptr);
    EXPECT_EQ(find("Duration")->type, wmrt::AttrType::Qword);
    // The refused Genre must not appear in the file.
    EXPECT_EQ(find("WM/Genre"), nullptr);
    // The media library reads the same header.
    EXPECT_EQ(FfProbeTag(path, "title"), "Grüße");
    EXPECT_EQ(FfProbeTag(path, "track"), "12");
}

TEST(WmRuntime, WriterRefusesWhatItCannotWrite)
{
    auto formats = AllFormats();
    const Format* f = FindFormat(formats, 44100, 2, 128000);
    ASSERT_NE(f, nullptr);
    TempDir dir;
    auto w = MakeWriter(*f, 44100, 2, dir.File("x.wma"));
    ASSERT_TRUE(w);
    // Six channels are refused as input, and so are 8-bit samples.
    EXPECT_EQ(w->SetInputProps(0, Pcm(44100, 6)), Status::Unsupported);
    wmrt::MediaType pcm8 = Pcm(44100, 2);
    pcm8.wave.bitsPerSample = 8;
    // Confirms that the copy really carries 8 bits before it is offered.
    EXPECT_EQ(pcm8.wave.bitsPerSample, 8);
    EXPECT_EQ(w->SetInputProps(0, pcm8), Status::Unsupported);
    std::unique_ptr<wmrt::Buffer> b;
    // A buffer can be allocated before BeginWriting, but writing or ending still gets WrongState.
    ASSERT_TRUE(Succeeded(w->AllocateSample(4, &b)));
    b->SetLength(4);
    EXPECT_EQ(w->WriteSample(0, 0, 0, *b), Status::WrongState);  // not begun
    EXPECT_EQ(w->EndWriting(), Status::WrongState);

    // The Professional tag has no encoder here.
    Format pro = *f;
    // Same format with only the tag changed. Some step of the MakeWriter chain must fail, so no
    // writer is returned.
    pro.type.subtype = pro.type.wave.formatTag = wmrt::kFormatTagWmaPro;
    EXPECT_FALSE(MakeWriter(pro, 44100, 2, dir.File("p.wma")));
}

TEST(WmRuntime, DiskFullFailsTheWriting)
{
    auto formats = AllFormats();
    const Format* f = FindFormat(formats, 44100, 2, 128000);
    ASSERT_NE(f, nullptr);
    TempDir dir;
    auto w = MakeWriter(*f, 44100, 2, dir.File("full.wma"));
    ASSERT_TRUE(w);
    // Set after MakeWriter but before BeginWriting, so writes past 40000 bytes fail with EFBIG.
    FileSizeLimit full(40000);
    ASSERT_TRUE(Succeeded(w->BeginWriting()));
    // Five seconds at 128 kbit/s overflow every buffer on the way.
    Status s = WritePcm(*w, Sine(44100 * 5, 2, 44100, 440.0), 2, 44100);
    EXPECT_EQ(s, Status::IoError);
    // A fresh 4-byte buffer written directly shows that the error sticks to the writer.
    EXPECT_EQ(w->WriteSample(0, 0, 0, wmrt::Buffer(4)), Status::IoError);  // and stays failed
    EXPECT_EQ(w->EndWriting(), Status::IoError);
}

// Encodes a 440 Hz lavfi tone of the given length at 22050 Hz into wmav2 at 32 kbit/s. `args` go
// in as output options. The path is returned even when ffmpeg fails, because only an EXPECT
// records the failure.
std::string MakeAsf(const TempDir& dir, const std::string& name, const std::string& args, double seconds = 0.5)
{
    std::string path = dir.File(name);
    char dur[32];
    // Three decimals, so 0.5 becomes "0.500".
    std::snprintf(dur, sizeof dur, "%.3f", seconds);
    int rc = Run("ffmpeg -v error -nostdin -y -f lavfi -i sine=f=440:d=" + std::string(dur) + ":r=22050 " + args +
                 " -c:a wmav2 -b:a 32k " + Quote(path));
    EXPECT_EQ(rc, 0);
    return path;
}

TEST(WmRuntime, SyncReaderDecodesWithTimes)
{
    TempDir dir;
    std::string path = MakeAsf(dir, "a.wma", "-metadata title=Song -metadata track=07");
    std::unique_ptr<wmrt::ISyncReader> r;
    ASSERT_TRUE(Succeeded(wmrt::CreateSyncReader(&r)));
    ASSERT_TRUE(Succeeded(r->Open(path)));
    std::unique_ptr<wmrt::IProfile> profile;
    ASSERT_TRUE(Succeeded(r->GetProfile(&profile)));
    ASSERT_EQ(profile->GetStreamCount(), 1u);
    std::unique_ptr<wmrt::IStreamConfig> s;
    ASSERT_TRUE(Succeeded(profile->GetStream(0, &s)));
    EXPECT_EQ(s->GetStreamType(), wmrt::MajorType::Audio);
    uint16_t number = s->GetStreamNumber();
    EXPECT_GE(number, 1);
    // With stream samples off, the reader delivers decoded PCM, as the output properties checked
    // below confirm.
    EXPECT_TRUE(Succeeded(r->SetStreamsSelected(number, true)));
    EXPECT_TRUE(Succeeded(r->SetReadStreamSamples(number, false)));
    wmrt::MediaType out;
    ASSERT_TRUE(Succeeded(r->GetOutputProps(0, &out)));
    EXPECT_EQ(out.wave.formatTag, wmrt::kFormatTagPcm);
    EXPECT_EQ(out.wave.samplesPerSec, 22050u);
    EXPECT_EQ(out.wave.channels, 1);

    // "07" was stored as text; attributes come in two calls.
    wmrt::AttrType type;
    uint16_t length = 0;
    // The first call passes a null buffer to learn the type and the byte length. 6 bytes fits "07"
    // as two UTF-16 units plus a terminating zero, the layout TextAttributeBytes produces.
    ASSERT_TRUE(Succeeded(r->HeaderInfo()->GetAttributeByName(0, "WM/TrackNumber", &type, nullptr, &length)));
    EXPECT_EQ(type, wmrt::AttrType::String);
    EXPECT_EQ(length, 6);
    uint8_t small[2];
    // Offers 2 bytes where 6 are needed.
    length = 2;
    EXPECT_EQ(r->HeaderInfo()->GetAttributeByName(0, "WM/TrackNumber", &type, small, &length), Status::BufferTooSmall);
    EXPECT_EQ(r->HeaderInfo()->GetAttributeByName(0, "WM/Nothing", &type, nullptr, &length), Status::NotFound);

    // lastTime starts at -1, so a first sample at time 0 still counts as increasing.
    int64_t lastTime = -1, frames = 0;
    for (;;) {
        std::unique_ptr<wmrt::Buffer> sample;
        int64_t time = 0, duration = 0;
        // Preset to 9 so the test proves the reader sets it to 0.
        uint32_t flags = 0, output = 9;
        uint16_t stream = 0;
        Status st = r->GetNextSample(number, &sample, &time, &duration, &flags, &output, &stream);
        if (st == Status::NoMoreSamples)
            break;
        ASSERT_TRUE(Succeeded(st));
        EXPECT_GT(time, lastTime);
        EXPECT_EQ(output, 0u);
        EXPECT_EQ(stream, number);
        lastTime = time;
        // Mono 16-bit audio, so every 2 bytes are one frame.
        frames += sample->Length() / 2;
    }
    EXPECT_NEAR(frames / 22050.0, 0.5, 0.1);
    // The last sample's start time, in 100-ns units, must lie within 0.15 s of 0.5 s.
    EXPECT_NEAR(lastTime / 1e7, 0.5, 0.15);
    EXPECT_TRUE(Succeeded(r->Close()));
}

TEST(WmRuntime, SyncReaderRefusesOtherFiles)
{
    TempDir dir;
    std::string mp3 = dir.File("x.wma");
    // MP3 data under a .wma name, so the reader must refuse it by its content, not by its name.
    ASSERT_EQ(testsupport::Run("ffmpeg -v error -nostdin -y -f lavfi -i sine=d=0.2 -c:a libmp3lame -f mp3 " + Quote(mp3)), 0);
    std::unique_ptr<wmrt::ISyncReader> r;
    ASSERT_TRUE(Succeeded(wmrt::CreateSyncReader(&r)));
    EXPECT_FALSE(Succeeded(r->Open(mp3)));
    EXPECT_FALSE(Succeeded(r->Open(dir.File("missing.wma"))));
}

TEST(WmRuntime, TruncatedFileEndsCleanly)
{
    TempDir dir;
    std::string path = MakeAsf(dir, "full.asf", "", 1.0);
    auto bytes = ReadBytes(path);
    // Each pass cuts the 1-second file to 2/3, 1/3, 700 bytes or 40 bytes and overwrites cut.asf
    // with the result.
    for (size_t keep : {bytes.size() * 2 / 3, bytes.size() / 3, size_t{700}, size_t{40}}) {
        SCOPED_TRACE(keep);
        std::string cut = dir.File("cut.asf");
        WriteBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + keep));
        std::unique_ptr<wmrt::ISyncReader> r;
        ASSERT_TRUE(Succeeded(wmrt::CreateSyncReader(&r)));
        if (!Succeeded(r->Open(cut)))
            continue;  // too little left to be a file at all
        std::unique_ptr<wmrt::IProfile> profile;
        if (!Succeeded(r->GetProfile(&profile)) || profile->GetStreamCount() == 0)
            continue;
        std::unique_ptr<wmrt::IStreamConfig> s;
        ASSERT_TRUE(Succeeded(profile->GetStream(0, &s)));
        int samples = 0;
        // The guard bounds the loop. Ending below it shows that reading a cut file stops with a
        // failure and does not repeat forever.
        for (int guard = 0; guard < 10000; ++guard) {
            std::unique_ptr<wmrt::Buffer> sample;
            int64_t t, d;
            uint32_t fl, o;
            uint16_t sn;
            if (!Succeeded(r->GetNextSample(s->GetStreamNumber(), &sample, &t, &d, &fl, &o, &sn)))
                break;
            ++samples;
        }
        EXPECT_LT(samples, 10000);
    }
}

TEST(AsfHeader, MalformedHeadersAreRefusedWithoutHarm)
{
    TempDir dir;
    std::string path = MakeAsf(dir, "h.wma", "-metadata title=T -metadata artist=A");
    auto bytes = ReadBytes(path);
    std::vector<wmrt::asf::Attribute> attrs;
    ASSERT_TRUE(wmrt::asf::ParseHeaderAttributes(bytes, &attrs));
    EXPECT_FALSE(attrs.empty());

    EXPECT_FALSE(wmrt::asf::ParseHeaderAttributes({}, &attrs));
    // 29 bytes is one short of the 30-byte ASF header object.
    EXPECT_FALSE(wmrt::asf::ParseHeaderAttributes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 29), &attrs));
    // A header that claims more bytes than there are.
    EXPECT_FALSE(wmrt::asf::ParseHeaderAttributes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100), &attrs));
    // Damaged lengths inside: whatever is parsed, nothing is read out of bounds.
    for (size_t at = 30; at < 400 && at < bytes.size(); at += 7) {
        auto bad = bytes;
        bad[at] = 0xFF;
        bad[at + 1] = 0xFF;
        wmrt::asf::ParseHeaderAttributes(bad, &attrs);
    }
    EXPECT_FALSE(wmrt::asf::ReadHeaderAttributes(dir.File("none.wma"), &attrs));
}

TEST(Utf16, RoundTripsAndRepairs)
{
    EXPECT_EQ(wmrt::Utf16ToUtf8(wmrt::Utf8ToUtf16("a€😀ß")), "a€😀ß");
    // A lone invalid byte and a cut 3-byte sequence each become U+FFFD.
    EXPECT_EQ(wmrt::Utf8ToUtf16("\xff"), std::u16string(u"\uFFFD"));
    EXPECT_EQ(wmrt::Utf8ToUtf16("a\xe2\x82"), std::u16string(u"a\uFFFD"));
    // An unpaired high surrogate becomes the replacement character.
    EXPECT_EQ(wmrt::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    auto bytes = wmrt::TextAttributeBytes(u"ab");
    // Little-endian UTF-16 units followed by a two-byte terminating zero.
    EXPECT_EQ(bytes, std::vector<uint8_t>({'a', 0, 'b', 0, 0, 0}));
    EXPECT_EQ(wmrt::TextFromAttributeBytes(bytes.data(), bytes.size()), u"ab");
}

}  // namespace
