// The runtime's synchronous reader: the media library's ASF demuxer and WMA
// decoders deliver each decoded frame as one sample of interleaved 16-bit
// PCM; the header attributes come from the runtime's own header parser.

#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "common/FfmpegHandles.h"
#include "wmrt/AsfHeader.h"
#include "wmrt/WmRuntime.h"

namespace wmrt {

namespace {

// Sample times and durations leave the reader in this time base of 1/10,000,000 second.
constexpr AVRational kHundredNs = {1, 10000000};

// Holds the attributes parsed from the file header. They belong to stream 0 only, and this
// interface cannot change them.
class ReaderHeaderInfo : public IHeaderInfo {
public:
    void Set(std::vector<asf::Attribute> attributes) { m_attributes = std::move(attributes); }
    void Clear() { m_attributes.clear(); }

    // With value null, only the type and length are returned; otherwise, *length gives the room
    // available on input and the bytes stored on output. *type is set even when BufferTooSmall is
    // returned, and the first attribute with the name wins.
    Status GetAttributeByName(uint16_t stream, const std::string& name, AttrType* type, uint8_t* value,
                              uint16_t* length) override
    {
        if (!type || !length)
            return Status::InvalidArgument;
        if (stream != 0)
            return Status::NotFound;
        for (const auto& a : m_attributes) {
            if (a.name != name)
                continue;
            // Longer values cannot be described by the 16-bit length, so they are refused.
            if (a.value.size() > 0xFFFF)
                return Status::Unsupported;
            *type = a.type;
            if (value) {
                if (*length < a.value.size())
                    return Status::BufferTooSmall;
                std::memcpy(value, a.value.data(), a.value.size());
            }
            *length = static_cast<uint16_t>(a.value.size());
            return Status::Ok;
        }
        return Status::NotFound;
    }

    Status AddAttribute(uint16_t, const std::string&, uint16_t*, AttrType, uint16_t, const uint8_t*,
                        uint32_t) override
    {
        return Status::Unsupported;  // a reader does not change the file
    }

private:
    std::vector<asf::Attribute> m_attributes;
};

MajorType TypeOf(const AVStream* st)
{
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO: return MajorType::Audio;
    case AVMEDIA_TYPE_VIDEO: return MajorType::Video;
    case AVMEDIA_TYPE_SUBTITLE:
    // Subtitle and data streams are both reported as Script.
    case AVMEDIA_TYPE_DATA: return MajorType::Script;
    default: return MajorType::Other;
    }
}

// Per-stream state, indexed the same as the demuxer's streams. The swr fields record the input
// rate, format and layout the converter was built for, so ConvertFrame rebuilds it only when a
// frame differs.
struct StreamState {
    uint16_t number = 0;
    MajorType type = MajorType::Other;
    bool selected = true;
    bool compressed = false;
    // Decoding (audio streams, once asked for samples).
    ff::CodecContext decoder;
    ff::Swr swr;
    int swrRate = 0;
    int swrFormat = -1;
    // Zero-initialized, so Close can uninit it even when no converter was ever built.
    AVChannelLayout swrLayout{};
    // draining is set once the decoder has been sent its final flush; ended means GetNextSample
    // returns NoMoreSamples from then on.
    bool draining = false;
    bool ended = false;
    int64_t nextTime = 0;  // for frames without a time stamp
};

// Decodes one audio stream at a time on demand. Open prepares the demuxer and stream numbers;
// GetNextSample opens a decoder lazily and alternates between receiving frames and FeedDecoder.
// Packets read for other streams are dropped, and m_eof is shared by every stream.
class SyncReader : public ISyncReader {
public:
    ~SyncReader() override { Close(); }

    Status Open(const std::string& path) override
    {
        // Closes any open file first, so reopening starts from a clean state.
        Close();
        const AVInputFormat* asf = av_find_input_format("asf");
        if (!asf)
            return Status::Unsupported;
        AVFormatContext* ic = nullptr;
        if (avformat_open_input(&ic, path.c_str(), asf, nullptr) < 0)
            return Status::IoError;
        m_ic.reset(ic);
        if (avformat_find_stream_info(m_ic.get(), nullptr) < 0) {
            Close();
            return Status::Fail;
        }
        m_streams.resize(m_ic->nb_streams);
        for (unsigned i = 0; i < m_ic->nb_streams; ++i) {
            const AVStream* st = m_ic->streams[i];
            StreamState& s = m_streams[i];
            s.type = TypeOf(st);
            // A stream id from 1 to 127 becomes the number; otherwise, index + 1 is used. A clash
            // moves the later stream to 128 + index; for example, two streams with id 1 give 1 and
            // 129.
            s.number = (st->id >= 1 && st->id <= 127) ? static_cast<uint16_t>(st->id) : static_cast<uint16_t>(i + 1);
            for (unsigned j = 0; j < i; ++j)
                if (m_streams[j].number == s.number)
                    s.number = static_cast<uint16_t>(128 + i);  // keep numbers unique
        }
        std::vector<asf::Attribute> attributes;
        // The attribute list is replaced even when parsing fails, so a failed parse leaves it
        // empty.
        asf::ReadHeaderAttributes(path, &attributes);  // a header without them is no failure
        m_header.Set(std::move(attributes));
        m_packet.reset(av_packet_alloc());
        m_frame.reset(av_frame_alloc());
        if (!m_packet || !m_frame) {
            Close();
            return Status::OutOfMemory;
        }
        return Status::Ok;
    }

    Status Close() override
    {
        // Each cached layout is uninitialized before the vector is cleared, which drops the states
        // that hold them.
        for (auto& s : m_streams)
            av_channel_layout_uninit(&s.swrLayout);
        m_streams.clear();
        m_header.Clear();
        m_packet.reset();
        m_frame.reset();
        m_ic.reset();
        // Resetting m_eof lets a reopened file be read again.
        m_eof = false;
        return Status::Ok;
    }

    Status GetProfile(std::unique_ptr<IProfile>* profile) override
    {
        if (!profile)
            return Status::InvalidArgument;
        if (!m_ic)
            return Status::WrongState;
        std::unique_ptr<IProfileManager> manager;
        std::unique_ptr<IProfile> p;
        Status s = CreateProfileManager(&manager);
        if (Succeeded(s))
            s = manager->CreateEmptyProfile(kProfileVersion9, &p);
        // Any failure stops the loop, and its status is returned without a profile. AddStream
        // accepts only numbers 1 to 127, so a stream renumbered to 128 or above ends the loop with
        // its status.
        for (size_t i = 0; Succeeded(s) && i < m_streams.size(); ++i) {
            std::unique_ptr<IStreamConfig> config;
            s = p->CreateNewStream(m_streams[i].type, &config);
            if (!Succeeded(s))
                break;
            config->SetStreamNumber(m_streams[i].number);
            // A negative bit rate from the demuxer is reported as 0.
            config->SetBitrate(static_cast<uint32_t>(std::max<int64_t>(0, m_ic->streams[i]->codecpar->bit_rate)));
            MediaType type;
            // Its status is ignored; on failure, type holds only the major type.
            GetOutputProps(static_cast<uint32_t>(i), &type);
            config->SetMediaType(type);
            s = p->AddStream(*config);
        }
        if (Succeeded(s))
            *profile = std::move(p);
        return s;
    }

    Status SetStreamsSelected(uint16_t stream, bool selected) override
    {
        StreamState* s = Find(stream);
        if (!s)
            return Status::InvalidArgument;
        s->selected = selected;
        return Status::Ok;
    }

    Status SetReadStreamSamples(uint16_t stream, bool compressed) override
    {
        StreamState* s = Find(stream);
        if (!s)
            return Status::InvalidArgument;
        // Compressed output is refused; only decoded samples are offered.
        if (compressed)
            return Status::Unsupported;  // only decoded samples are offered
        s->compressed = false;
        return Status::Ok;
    }

    Status GetNextSample(uint16_t stream, std::unique_ptr<Buffer>* sample, int64_t* time, int64_t* duration,
                         uint32_t* flags, uint32_t* output, uint16_t* streamOut) override
    {
        if (!sample)
            return Status::InvalidArgument;
        if (!m_ic)
            return Status::WrongState;
        // Stream 0 means the first selected audio stream; any other value is looked up by stream
        // number.
        int index = stream == 0 ? FirstSelectedAudio() : IndexOf(stream);
        if (index < 0)
            return Status::InvalidArgument;
        StreamState& s = m_streams[index];
        if (!s.selected || s.type != MajorType::Audio)
            return Status::InvalidArgument;
        if (!s.decoder) {
            Status st = OpenDecoder(index);
            if (!Succeeded(st))
                return st;
        }
        // Each pass either returns a sample, marks the stream ended, or feeds one more packet.
        // Once draining, EAGAIN cannot be answered by feeding, so it ends the stream.
        for (;;) {
            if (s.ended)
                return Status::NoMoreSamples;
            int err = avcodec_receive_frame(s.decoder.get(), m_frame.get());
            if (err == 0) {
                int64_t frameTime = 0, frameDuration = 0;
                Status st = ConvertFrame(index, sample, &frameTime, &frameDuration);
                av_frame_unref(m_frame.get());
                // NotFound is the internal signal that a frame produced no output, so the loop
                // moves on to the next frame.
                if (st == Status::NotFound)
                    continue;  // an empty frame
                if (!Succeeded(st))
                    return st;
                if (time)
                    *time = frameTime;
                if (duration)
                    *duration = frameDuration;
                if (flags)
                    *flags = 0;
                if (output)
                    *output = static_cast<uint32_t>(index);
                if (streamOut)
                    *streamOut = s.number;
                return Status::Ok;
            }
            if (err == AVERROR_EOF) {
                s.ended = true;
                continue;
            }
            if (err != AVERROR(EAGAIN)) {
                s.ended = true;  // a decoder that cannot go on ends the stream
                continue;
            }
            if (s.draining) {
                s.ended = true;
                continue;
            }
            FeedDecoder(index);
        }
    }

    Status GetOutputCount(uint32_t* count) override
    {
        if (!count)
            return Status::InvalidArgument;
        *count = static_cast<uint32_t>(m_streams.size());
        return Status::Ok;
    }

    Status GetOutputProps(uint32_t output, MediaType* type) override
    {
        if (!type || output >= m_streams.size())
            return Status::InvalidArgument;
        // m_streams is empty while closed, so the index check above also keeps m_ic from being
        // used before Open.
        const AVCodecParameters* par = m_ic->streams[output]->codecpar;
        *type = MediaType{};
        type->major = m_streams[output].type;
        if (type->major != MajorType::Audio)
            return Status::Ok;
        int channels = par->ch_layout.nb_channels;
        if (par->sample_rate <= 0 || channels <= 0)
            return Status::Unsupported;
        // Decoded audio leaves the runtime as 16-bit PCM; more than two
        // channels are folded to two.
        uint16_t outChannels = static_cast<uint16_t>(channels > 2 ? 2 : channels);
        type->subtype = kFormatTagPcm;
        type->fixedSizeSamples = true;
        type->wave.formatTag = kFormatTagPcm;
        type->wave.channels = outChannels;
        type->wave.samplesPerSec = static_cast<uint32_t>(par->sample_rate);
        type->wave.bitsPerSample = 16;
        type->wave.blockAlign = static_cast<uint16_t>(2 * outChannels);
        type->wave.avgBytesPerSec = type->wave.samplesPerSec * type->wave.blockAlign;
        type->sampleSize = type->wave.blockAlign;
        return Status::Ok;
    }

    IHeaderInfo* HeaderInfo() override { return &m_header; }

private:
    // Stream lookups are linear searches by number over the per-stream states.
    StreamState* Find(uint16_t number)
    {
        int i = IndexOf(number);
        return i < 0 ? nullptr : &m_streams[i];
    }
    int IndexOf(uint16_t number) const
    {
        for (size_t i = 0; i < m_streams.size(); ++i)
            if (m_streams[i].number == number)
                return static_cast<int>(i);
        return -1;
    }
    int FirstSelectedAudio() const
    {
        for (size_t i = 0; i < m_streams.size(); ++i)
            if (m_streams[i].selected && m_streams[i].type == MajorType::Audio)
                return static_cast<int>(i);
        return -1;
    }

    Status OpenDecoder(int index)
    {
        const AVStream* st = m_ic->streams[index];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec)
            return Status::Unsupported;
        ff::CodecContext ctx(avcodec_alloc_context3(codec));
        if (!ctx)
            return Status::OutOfMemory;
        if (avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0)
            return Status::Fail;
        // The packet time base lets the decoder's frame time stamps stay in stream units, which
        // ConvertFrame rescales. S16 is only a request; ConvertFrame converts whatever format
        // arrives.
        ctx->pkt_timebase = st->time_base;
        ctx->request_sample_fmt = AV_SAMPLE_FMT_S16;
        if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
            return Status::Unsupported;
        m_streams[index].decoder = std::move(ctx);
        return Status::Ok;
    }

    // Reads packets until one of the stream reaches its decoder, or starts
    // draining it at the end of the file (or at a read error, which a
    // truncated file gives).
    void FeedDecoder(int index)
    {
        StreamState& s = m_streams[index];
        // Once m_eof is set by any stream, later calls for any stream go straight to the flush
        // below.
        while (!m_eof) {
            int err = av_read_frame(m_ic.get(), m_packet.get());
            if (err < 0) {
                m_eof = true;
                break;
            }
            bool mine = m_packet->stream_index == index;
            if (mine) {
                err = avcodec_send_packet(s.decoder.get(), m_packet.get());
                av_packet_unref(m_packet.get());
                // Both success and EAGAIN return, so GetNextSample can try to receive frames
                // again.
                if (err >= 0 || err == AVERROR(EAGAIN))
                    return;
                continue;  // a damaged packet is skipped
            }
            av_packet_unref(m_packet.get());
        }
        // Sending a null packet puts the decoder into draining, after which it hands out its
        // remaining frames and then AVERROR_EOF.
        avcodec_send_packet(s.decoder.get(), nullptr);
        s.draining = true;
    }

    Status ConvertFrame(int index, std::unique_ptr<Buffer>* sample, int64_t* time, int64_t* duration)
    {
        StreamState& s = m_streams[index];
        AVFrame* f = m_frame.get();
        // A frame with no samples, no rate or no channels yields NotFound and is skipped.
        if (f->nb_samples <= 0 || f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0)
            return Status::NotFound;
        // The converter is rebuilt when the frame's rate, sample format or channel layout differs
        // from the ones it was built for, and the new parameters are recorded only after init
        // succeeds.
        if (!s.swr || s.swrRate != f->sample_rate || s.swrFormat != f->format ||
            av_channel_layout_compare(&s.swrLayout, &f->ch_layout) != 0) {
            MediaType out;
            if (!Succeeded(GetOutputProps(static_cast<uint32_t>(index), &out)))
                return Status::Unsupported;
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, out.wave.channels);
            SwrContext* swr = nullptr;
            // The output keeps the rate the header announced.
            int err = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, static_cast<int>(out.wave.samplesPerSec),
                                          &f->ch_layout, static_cast<AVSampleFormat>(f->format), f->sample_rate, 0,
                                          nullptr);
            s.swr.reset(swr);
            if (err < 0 || swr_init(s.swr.get()) < 0) {
                s.swr.reset();
                return Status::Unsupported;
            }
            s.swrRate = f->sample_rate;
            s.swrFormat = f->format;
            av_channel_layout_uninit(&s.swrLayout);
            av_channel_layout_copy(&s.swrLayout, &f->ch_layout);
        }
        MediaType out;
        GetOutputProps(static_cast<uint32_t>(index), &out);
        const int channels = out.wave.channels;
        // This is an upper bound that includes samples still buffered in the converter, so the
        // buffer below can hold them all.
        int room = swr_get_out_samples(s.swr.get(), f->nb_samples);
        if (room <= 0)
            return Status::NotFound;
        // Each output frame takes two bytes per channel, interleaved.
        auto buffer = std::make_unique<Buffer>(static_cast<uint32_t>(room * channels * 2));
        uint8_t* dst[1] = {buffer->Data()};
        int got = swr_convert(s.swr.get(), dst, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (got < 0)
            return Status::Fail;
        if (got == 0)
            return Status::NotFound;
        buffer->SetLength(static_cast<uint32_t>(got * channels * 2));

        const AVStream* st = m_ic->streams[index];
        int64_t pts = f->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
            // Only a positive stream start time is subtracted, so the stream's first sample comes
            // out near time 0.
            if (st->start_time != AV_NOPTS_VALUE && st->start_time > 0)
                pts -= st->start_time;
            *time = av_rescale_q(pts, st->time_base, kHundredNs);
        } else {
            *time = s.nextTime;  // a frame without a time stamp follows the previous one
        }
        *duration = av_rescale_q(got, AVRational{1, static_cast<int>(out.wave.samplesPerSec)}, kHundredNs);
        // This is the time a following frame without a time stamp will take.
        s.nextTime = *time + *duration;
        *sample = std::move(buffer);
        return Status::Ok;
    }

    ff::InputContext m_ic;
    std::vector<StreamState> m_streams;
    ReaderHeaderInfo m_header;
    ff::Packet m_packet;
    ff::Frame m_frame;
    bool m_eof = false;
};

}  // namespace

// Each call creates a new reader with nothing open; Open must succeed before samples or a profile
// can be read.
Status CreateSyncReader(std::unique_ptr<ISyncReader>* reader)
{
    if (!reader)
        return Status::InvalidArgument;
    *reader = std::make_unique<SyncReader>();
    return Status::Ok;
}

}  // namespace wmrt
