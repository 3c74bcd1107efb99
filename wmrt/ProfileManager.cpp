// Profiles, stream configurations and the codec information of the formats
// the runtime can write.

#include <cstdio>
#include <iterator>

#include "common/FfmpegHandles.h"
#include "wmrt/WmRuntime.h"

namespace wmrt {

namespace {

// Holds one stream's settings. Its major type is fixed at construction, and SetMediaType accepts
// only a media type with that same major type. Clone copies all fields by value.
class StreamConfig : public IStreamConfig {
public:
    explicit StreamConfig(MajorType type) : m_type(type) { m_mediaType.major = type; }

    MajorType GetStreamType() const override { return m_type; }
    uint16_t GetStreamNumber() const override { return m_number; }
    Status SetStreamNumber(uint16_t number) override
    {
        // Stream numbers must be 1 to 127; Profile::AddStream enforces the same range.
        if (number < 1 || number > 127)
            return Status::InvalidArgument;
        m_number = number;
        return Status::Ok;
    }
    Status SetStreamName(const std::string& name) override
    {
        m_name = name;
        return Status::Ok;
    }
    Status SetConnectionName(const std::string& name) override
    {
        m_connection = name;
        return Status::Ok;
    }
    uint32_t GetBitrate() const override { return m_bitrate; }
    Status SetBitrate(uint32_t bitsPerSecond) override
    {
        m_bitrate = bitsPerSecond;
        return Status::Ok;
    }
    Status SetBufferWindow(uint32_t milliseconds) override
    {
        m_bufferWindow = milliseconds;
        return Status::Ok;
    }
    Status GetMediaType(MediaType* type) const override
    {
        if (!type)
            return Status::InvalidArgument;
        *type = m_mediaType;
        return Status::Ok;
    }
    // Replaces the whole media type, but only when its major type matches the one fixed at
    // construction.
    Status SetMediaType(const MediaType& type) override
    {
        if (type.major != m_type)
            return Status::InvalidArgument;
        m_mediaType = type;
        return Status::Ok;
    }
    std::unique_ptr<IStreamConfig> Clone() const override { return std::make_unique<StreamConfig>(*this); }

private:
    MajorType m_type;
    // Zero means no number has been set yet; AddStream rejects a configuration still holding it.
    uint16_t m_number = 0;
    std::string m_name;
    std::string m_connection;
    uint32_t m_bitrate = 0;
    uint32_t m_bufferWindow = 0;
    MediaType m_mediaType;
};

// Owns its stream configurations. Every handoff in or out goes through Clone, so a caller never
// holds a configuration the profile also holds.
class Profile : public IProfile {
public:
    explicit Profile(uint32_t version) : m_version(version) {}
    // Clones each stream so the copy and the original share no configuration.
    Profile(const Profile& other) : IProfile(), m_version(other.m_version)
    {
        for (const auto& s : other.m_streams)
            m_streams.push_back(s->Clone());
    }

    uint32_t GetVersion() const override { return m_version; }
    uint32_t GetStreamCount() const override { return static_cast<uint32_t>(m_streams.size()); }
    // Returns a clone, so edits to it reach the profile only through a later AddStream.
    Status GetStream(uint32_t index, std::unique_ptr<IStreamConfig>* config) const override
    {
        if (!config || index >= m_streams.size())
            return Status::InvalidArgument;
        *config = m_streams[index]->Clone();
        return Status::Ok;
    }
    // Creates a configuration without adding it. The caller sets a stream number and other fields,
    // then passes it to AddStream.
    Status CreateNewStream(MajorType type, std::unique_ptr<IStreamConfig>* config) override
    {
        if (!config)
            return Status::InvalidArgument;
        *config = std::make_unique<StreamConfig>(type);
        return Status::Ok;
    }
    // Rejects a number outside 1 to 127 or one already in the profile, then stores a clone of the
    // configuration.
    Status AddStream(const IStreamConfig& config) override
    {
        uint16_t number = config.GetStreamNumber();
        if (number < 1 || number > 127)
            return Status::InvalidArgument;
        for (const auto& s : m_streams)
            if (s->GetStreamNumber() == number)
                return Status::InvalidArgument;
        m_streams.push_back(config.Clone());
        return Status::Ok;
    }
    std::unique_ptr<IProfile> Clone() const override { return std::make_unique<Profile>(*this); }

private:
    uint32_t m_version;
    std::vector<std::unique_ptr<IStreamConfig>> m_streams;
};

struct WmaFormat {
    uint32_t rate;
    uint16_t channels;
    uint32_t bitRate;
    uint16_t blockAlign;
    std::vector<uint8_t> extra;
    // ProbeWmaFormat fills this field from the opened encoder's frame_size; WmaFormats uses it in
    // its block-alignment rule.
    int frameLength;  // samples per encoder frame
};

// Opens the encoder with one candidate format; the block alignment and the
// codec's extra bytes are what it reports once open.
bool ProbeWmaFormat(const AVCodec* codec, uint32_t rate, uint16_t channels, uint32_t bitRate, WmaFormat* out)
{
    ff::CodecContext ctx(avcodec_alloc_context3(codec));
    if (!ctx)
        return false;
    ctx->sample_rate = static_cast<int>(rate);
    av_channel_layout_default(&ctx->ch_layout, channels);
    // The probe asks for planar float samples. The global-header flag makes the encoder place its
    // codec data in extradata, which is copied out below.
    ctx->bit_rate = bitRate;
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // A block alignment above 0xFFFF is refused because the format stores it in 16 bits.
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0 || ctx->block_align <= 0 || ctx->block_align > 0xFFFF)
        return false;
    out->rate = rate;
    out->channels = channels;
    out->bitRate = bitRate;
    out->blockAlign = static_cast<uint16_t>(ctx->block_align);
    out->frameLength = ctx->frame_size;
    out->extra.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
    return true;
}

// The formats the wmav2 encoder of this media library really opens, from the
// sample rates and constant bit rates that Windows Media Audio is offered at.
//
// Opening the encoder builds its transform and code tables, so each probe
// costs about as much as encoding a second of audio. For one rate and channel
// count the encoder opens from some lowest bit rate upwards, reports the same
// codec data throughout and a block alignment of bit rate x frame length /
// (8 x rate) (up to a largest superframe, far above these bit rates). So per
// rate and channel count
// only the lowest and the highest bit rate that open are probed; when both
// agree with that rule the ones between are taken from it, otherwise every
// one is probed.
const std::vector<WmaFormat>& WmaFormats()
{
    // The list is built once, on the first call, and then shared. Every format count and index
    // given by ProfileManager refers to this list and its order: rates ascending, mono before
    // stereo, and bit rates ascending within each pair.
    static const std::vector<WmaFormat> formats = [] {
        static const uint32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
        static const uint32_t kBitRates[] = {5000,  6000,  8000,  10000,  12000,  16000,  20000,
                                             22000, 24000, 32000, 40000,  48000,  64000,  80000,
                                             96000, 128000, 160000, 192000, 256000, 320000};
        constexpr size_t kCount = std::size(kBitRates);
        std::vector<WmaFormat> list;
        const AVCodec* codec = avcodec_find_encoder_by_name("wmav2");
        // Without the encoder, the list stays empty and GetCodecInfoCount reports no codec.
        if (!codec)
            return list;
        int oldLevel = av_log_get_level();
        // The previous level is restored once every probe has run.
        av_log_set_level(AV_LOG_QUIET);  // refusals ("bitrate too low") are expected here
        for (uint32_t rate : kRates)
            for (uint16_t channels = 1; channels <= 2; ++channels) {
                WmaFormat lowest, highest;
                size_t first = 0;
                // Searches upward for the lowest bit rate the encoder accepts; if none opens, this
                // rate and channel count add nothing.
                while (first < kCount && !ProbeWmaFormat(codec, rate, channels, kBitRates[first], &lowest))
                    ++first;
                if (first == kCount)
                    continue;
                size_t last = kCount - 1;
                // Searches downward for the highest bit rate that opens, stopping before first so
                // that highest is never probed at the same index.
                while (last > first && !ProbeWmaFormat(codec, rate, channels, kBitRates[last], &highest))
                    --last;
                // Only one bit rate opens, so the list gets just that format.
                if (last == first) {
                    list.push_back(std::move(lowest));
                    continue;
                }
                const int64_t frameLength = lowest.frameLength;
                // For example, were the frame length 2048, 48,000 bps at 44,100 Hz would give
                // 98,304,000 / 352,800 = 278, because the integer division truncates.
                auto rule = [&](uint32_t bitRate) { return int64_t(bitRate) * frameLength / (int64_t(rate) * 8); };
                // Interpolation is trusted only when both ends share the frame length and codec
                // data and both match the rule exactly.
                const bool regular = highest.frameLength == frameLength && highest.extra == lowest.extra &&
                                     rule(lowest.bitRate) == lowest.blockAlign &&
                                     rule(highest.bitRate) == highest.blockAlign;
                list.push_back(lowest);
                for (size_t i = first + 1; i < last; ++i) {
                    WmaFormat f;
                    // When the ends do not follow the rule, each bit rate in between is probed,
                    // and any that fail are left out.
                    if (!regular) {
                        if (ProbeWmaFormat(codec, rate, channels, kBitRates[i], &f))
                            list.push_back(std::move(f));
                        continue;
                    }
                    // Interpolated formats copy the codec data and frame length from the lowest
                    // format and take their block alignment from the rule.
                    f = lowest;
                    f.bitRate = kBitRates[i];
                    f.blockAlign = static_cast<uint16_t>(rule(kBitRates[i]));
                    list.push_back(std::move(f));
                }
                list.push_back(std::move(highest));
            }
        av_log_set_level(oldLevel);
        return list;
    }();
    return formats;
}

MediaType WmaMediaType(const WmaFormat& f)
{
    MediaType t;
    t.major = MajorType::Audio;
    t.subtype = kFormatTagWma;
    // Each sample is one block of blockAlign bytes. For example, 64,000 bps gives avgBytesPerSec
    // 8000.
    t.fixedSizeSamples = true;
    t.temporalCompression = false;
    t.sampleSize = f.blockAlign;
    t.wave.formatTag = kFormatTagWma;
    t.wave.channels = f.channels;
    t.wave.samplesPerSec = f.rate;
    t.wave.avgBytesPerSec = f.bitRate / 8;
    t.wave.blockAlign = f.blockAlign;
    t.wave.bitsPerSample = 16;
    t.wave.extra = f.extra;
    return t;
}

std::string WmaDescription(const WmaFormat& f)
{
    char text[96];
    // Both figures are truncated by integer division; for example, 64,000 bps at 44,100 Hz in
    // stereo reads "64 kbps, 44 kHz, stereo CBR".
    std::snprintf(text, sizeof text, "%u kbps, %u kHz, %s CBR", f.bitRate / 1000, f.rate / 1000,
                  f.channels == 1 ? "mono" : "stereo");
    return text;
}

class ProfileManager : public IProfileManager {
public:
    Status CreateEmptyProfile(uint32_t version, std::unique_ptr<IProfile>* profile) override
    {
        if (!profile)
            return Status::InvalidArgument;
        *profile = std::make_unique<Profile>(version);
        return Status::Ok;
    }
    Status GetCodecInfoCount(MajorType type, uint32_t* count) override
    {
        // Audio has one codec, and only when the format list is not empty; other types have none.
        if (!count)
            return Status::InvalidArgument;
        // One audio codec: Windows Media Audio through wmav2.
        *count = (type == MajorType::Audio && !WmaFormats().empty()) ? 1 : 0;
        return Status::Ok;
    }
    Status GetCodecFormatCount(MajorType type, uint32_t codec, uint32_t* count) override
    {
        // Only codec index 0 of audio exists; its formats are counted from the shared list.
        if (!count || type != MajorType::Audio || codec != 0)
            return Status::InvalidArgument;
        *count = static_cast<uint32_t>(WmaFormats().size());
        return Status::Ok;
    }
    Status GetCodecFormatDesc(MajorType type, uint32_t codec, uint32_t format,
                              std::unique_ptr<IStreamConfig>* config, std::string* description) override
    {
        const auto& formats = WmaFormats();
        // config and description are both optional; format indexes the shared list in its fixed
        // order.
        if (type != MajorType::Audio || codec != 0 || format >= formats.size())
            return Status::InvalidArgument;
        const WmaFormat& f = formats[format];
        if (config) {
            auto c = std::make_unique<StreamConfig>(MajorType::Audio);
            // The new configuration has no stream number; a caller sets one before
            // Profile::AddStream accepts it.
            c->SetMediaType(WmaMediaType(f));
            c->SetBitrate(f.bitRate);
            *config = std::move(c);
        }
        if (description)
            *description = WmaDescription(f);
        return Status::Ok;
    }
};

}  // namespace

// Each call makes a new manager; they all share the one format list built by WmaFormats.
Status CreateProfileManager(std::unique_ptr<IProfileManager>* manager)
{
    if (!manager)
        return Status::InvalidArgument;
    *manager = std::make_unique<ProfileManager>();
    return Status::Ok;
}

}  // namespace wmrt
