// The runtime's writer: one audio stream encoded with wmav2 into an ASF file
// by the media library's muxer. PCM given at any rate and channel count is
// converted to the stream's format with libswresample.

#include <cstring>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "common/FfmpegHandles.h"
#include "wmrt/AsfHeader.h"
#include "wmrt/WmRuntime.h"

namespace wmrt {

namespace {

// Upper bound on a buffer from AllocateSample: 64 MiB.
constexpr uint32_t kMaxSampleSize = 64u << 20;
// Highest input sample rate SetInputProps accepts.
constexpr int kMaxInputRate = 768000;
// Amount of buffered output after which Encode hands the data on to the file.
constexpr ptrdiff_t kFlushBytes = 32768;

// Lets a unique_ptr own a FIFO and free it with av_audio_fifo_free.
struct FifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using Fifo = std::unique_ptr<AVAudioFifo, FifoDeleter>;

// Keeps the file-level attributes given before BeginWriting; Start reads them when it creates the
// output, and Lock then refuses further changes.
class WriterHeaderInfo : public IHeaderInfo {
public:
    struct Entry {
        std::string name;
        AttrType type;
        std::vector<uint8_t> value;
    };

    Status GetAttributeByName(uint16_t stream, const std::string& name, AttrType* type, uint8_t* value,
                              uint16_t* length) override
    {
        if (!type || !length)
            return Status::InvalidArgument;
        for (const auto& e : m_entries) {
            // Only stream 0 is ever stored, so a lookup on any other stream ends in NotFound.
            if (stream != 0 || e.name != name)
                continue;
            *type = e.type;
            if (value) {
                // When value is given, *length is the room on entry; on success it is overwritten
                // with the bytes copied.
                if (*length < e.value.size())
                    return Status::BufferTooSmall;
                std::memcpy(value, e.value.data(), e.value.size());
            }
            *length = static_cast<uint16_t>(e.value.size());
            return Status::Ok;
        }
        return Status::NotFound;
    }

    Status AddAttribute(uint16_t stream, const std::string& name, uint16_t* index, AttrType type, uint16_t,
                        const uint8_t* value, uint32_t length) override
    {
        // Once writing has begun, the attributes have already been passed to the muxer, so later
        // additions could not reach the file.
        if (m_locked)
            return Status::WrongState;
        if (stream != 0)
            return Status::Unsupported;  // the writer keeps file-level attributes only
        if (name.empty() || !value)
            return Status::InvalidArgument;
        if (type == AttrType::String) {
            // UTF-16 with its NUL; an empty value is no attribute at all.
            if (length < 4 || length % 2 != 0 || length > 0xFFFF)
                return Status::InvalidArgument;
        } else if (type == AttrType::Dword) {
            if (length != 4)
                return Status::InvalidArgument;
        } else {
            return Status::Unsupported;
        }
        for (auto& e : m_entries)
            if (e.name == name) {
                // Adding a name that already exists replaces its type and value in place and keeps
                // its position in the list.
                e = {name, type, std::vector<uint8_t>(value, value + length)};
                return Status::Ok;
            }
        if (index)
            *index = static_cast<uint16_t>(m_entries.size());
        m_entries.push_back({name, type, std::vector<uint8_t>(value, value + length)});
        return Status::Ok;
    }

    const std::vector<Entry>& Entries() const { return m_entries; }
    void Lock() { m_locked = true; }

private:
    std::vector<Entry> m_entries;
    bool m_locked = false;
};

// Describes 16-bit interleaved PCM; for 44100 Hz stereo, blockAlign is 4 and avgBytesPerSec is
// 176400.
MediaType PcmType(uint32_t rate, uint16_t channels)
{
    MediaType t;
    t.major = MajorType::Audio;
    t.subtype = kFormatTagPcm;
    t.fixedSizeSamples = true;
    t.temporalCompression = false;
    t.wave.formatTag = kFormatTagPcm;
    t.wave.channels = channels;
    t.wave.samplesPerSec = rate;
    t.wave.bitsPerSample = 16;
    t.wave.blockAlign = static_cast<uint16_t>(2 * channels);
    t.wave.avgBytesPerSec = rate * t.wave.blockAlign;
    t.sampleSize = t.wave.blockAlign;
    return t;
}

// Call order: SetProfile, then optionally SetInputProps, SetOutputFilename and attribute
// additions, then BeginWriting, WriteSample repeatedly and EndWriting; m_writing and m_hasProfile
// enforce it.
class Writer : public IWriter {
public:
    ~Writer() override { Release(); }

    Status SetProfile(const IProfile& profile) override
    {
        if (m_writing)
            return Status::WrongState;
        // The profile must hold exactly one stream: WMA audio with one or two channels and a
        // nonzero rate.
        if (profile.GetStreamCount() != 1)
            return Status::Unsupported;  // one audio stream, nothing else
        std::unique_ptr<IStreamConfig> config;
        MediaType type;
        if (!Succeeded(profile.GetStream(0, &config)) || !Succeeded(config->GetMediaType(&type)))
            return Status::InvalidArgument;
        if (config->GetStreamType() != MajorType::Audio || type.major != MajorType::Audio)
            return Status::Unsupported;
        if (type.subtype != kFormatTagWma || type.wave.formatTag != kFormatTagWma)
            return Status::Unsupported;
        if (type.wave.channels < 1 || type.wave.channels > 2 || type.wave.samplesPerSec == 0)
            return Status::InvalidArgument;
        uint32_t bitRate = config->GetBitrate();
        if (bitRate == 0)
            bitRate = type.wave.avgBytesPerSec * 8;
        if (bitRate == 0)
            return Status::InvalidArgument;
        m_output = type;
        m_bitRate = bitRate;
        // Input defaults to PCM at the output's rate and channel count until SetInputProps says
        // otherwise.
        m_input = PcmType(type.wave.samplesPerSec, type.wave.channels);
        m_hasProfile = true;
        return Status::Ok;
    }

    Status GetInputCount(uint32_t* count) override
    {
        if (!count)
            return Status::InvalidArgument;
        *count = m_hasProfile ? 1 : 0;
        return Status::Ok;
    }

    Status GetInputProps(uint32_t input, MediaType* type) override
    {
        if (!type || !m_hasProfile || input != 0)
            return Status::InvalidArgument;
        *type = m_input;
        return Status::Ok;
    }

    Status SetInputProps(uint32_t input, const MediaType& type) override
    {
        if (m_writing)
            return Status::WrongState;
        if (!m_hasProfile || input != 0)
            return Status::InvalidArgument;
        const WaveFormat& w = type.wave;
        if (type.major != MajorType::Audio || type.subtype != kFormatTagPcm || w.formatTag != kFormatTagPcm)
            return Status::Unsupported;
        // Only 16-bit interleaved PCM with one or two channels is taken, because Convert and the
        // resampler set up in Start assume S16 input with a frame of 2 * channels bytes.
        if (w.bitsPerSample != 16 || w.channels < 1 || w.channels > 2 || w.samplesPerSec == 0 ||
            w.samplesPerSec > kMaxInputRate || w.blockAlign != 2 * w.channels)
            return Status::Unsupported;
        m_input = type;
        return Status::Ok;
    }

    Status SetOutputFilename(const std::string& path) override
    {
        if (m_writing)
            return Status::WrongState;
        if (path.empty())
            return Status::InvalidArgument;
        m_path = path;
        return Status::Ok;
    }

    Status BeginWriting() override
    {
        if (m_writing || !m_hasProfile || m_path.empty())
            return Status::WrongState;
        // On failure Release frees the partial muxer, encoder and file state, so BeginWriting may
        // be tried again.
        Status s = Start();
        if (!Succeeded(s)) {
            Release();
            return s;
        }
        // Locked only after a successful start, since Start is what copies the attributes into the
        // muxer.
        m_header.Lock();
        m_writing = true;
        return Status::Ok;
    }

    Status AllocateSample(uint32_t size, std::unique_ptr<Buffer>* sample) override
    {
        if (!sample || size == 0 || size > kMaxSampleSize)
            return Status::InvalidArgument;
        *sample = std::make_unique<Buffer>(size);
        return Status::Ok;
    }

    Status WriteSample(uint32_t input, int64_t, uint32_t, const Buffer& sample) override
    {
        if (!m_writing)
            return Status::WrongState;
        if (input != 0)
            return Status::InvalidArgument;
        // After any conversion or encoding failure, every later write reports IoError and
        // EndWriting skips Finish.
        if (m_failed)
            return Status::IoError;
        const int inChannels = m_input.wave.channels;
        if (sample.Length() % (2 * inChannels) != 0)
            return Status::InvalidArgument;
        // The sample is whole interleaved frames: 4096 bytes of stereo input is 1024 frames.
        int frames = static_cast<int>(sample.Length() / (2 * inChannels));
        if (frames == 0)
            return Status::Ok;
        const uint8_t* in[1] = {sample.Data()};
        Status s = Convert(in, frames);
        if (Succeeded(s))
            s = EncodeFullFrames();
        if (!Succeeded(s))
            m_failed = true;
        return s;
    }

    Status EndWriting() override
    {
        if (!m_writing)
            return Status::WrongState;
        // Release closes the output before the numeric attributes are patched, and patching
        // happens only when the file was written without error.
        Status s = m_failed ? Status::IoError : Finish();
        Release();
        if (Succeeded(s) && !m_numbers.empty() && !asf::PatchDwordAttributes(m_path, m_numbers))
            s = Status::IoError;
        return s;
    }

    IHeaderInfo* HeaderInfo() override { return &m_header; }

private:
    Status Start()
    {
        const int outRate = static_cast<int>(m_output.wave.samplesPerSec);
        const int outChannels = m_output.wave.channels;
        AVFormatContext* oc = nullptr;
        // The muxer is chosen by the "asf" name, not by the file extension.
        if (avformat_alloc_output_context2(&oc, nullptr, "asf", m_path.c_str()) < 0 || !oc)
            return Status::Unsupported;
        m_oc.reset(oc);

        const AVCodec* codec = avcodec_find_encoder_by_name("wmav2");
        if (!codec)
            return Status::Unsupported;
        m_enc.reset(avcodec_alloc_context3(codec));
        if (!m_enc)
            return Status::OutOfMemory;
        m_enc->sample_rate = outRate;
        av_channel_layout_default(&m_enc->ch_layout, outChannels);
        m_enc->bit_rate = m_bitRate;
        m_enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_enc->time_base = AVRational{1, outRate};
        // Must be set before avcodec_open2, so the encoder puts its extra data where the muxer
        // expects it.
        if (m_oc->oformat->flags & AVFMT_GLOBALHEADER)
            m_enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(m_enc.get(), codec, nullptr) < 0)
            return Status::Unsupported;

        m_stream = avformat_new_stream(m_oc.get(), nullptr);
        if (!m_stream || avcodec_parameters_from_context(m_stream->codecpar, m_enc.get()) < 0)
            return Status::OutOfMemory;
        // The stream is given the encoder's time base, one tick per output sample.
        m_stream->time_base = m_enc->time_base;

        // Text attributes go to the muxer as they are. The muxer stores text
        // only, so a number is given as a one-character text, whose four
        // stored bytes become the number once the file is complete.
        m_numbers.clear();
        for (const auto& e : m_header.Entries()) {
            if (e.type == AttrType::String) {
                std::string text = Utf16ToUtf8(TextFromAttributeBytes(e.value.data(), e.value.size()));
                av_dict_set(&m_oc->metadata, e.name.c_str(), text.c_str(), 0);
            } else {
                // AddAttribute only accepts four-byte Dword values, so these four little-endian
                // bytes are always present.
                uint32_t v = e.value[0] | (e.value[1] << 8) | (e.value[2] << 16) | (static_cast<uint32_t>(e.value[3]) << 24);
                av_dict_set(&m_oc->metadata, e.name.c_str(), "0", 0);
                m_numbers.emplace_back(e.name, v);
            }
        }

        if (avio_open(&m_oc->pb, m_path.c_str(), AVIO_FLAG_WRITE) < 0)
            return Status::IoError;
        if (avformat_write_header(m_oc.get(), nullptr) < 0 || m_oc->pb->error < 0)
            return Status::IoError;
        // Taken again from the context after the header is written; packets use its time base,
        // which Encode converts to.
        m_stream = m_oc->streams[0];

        AVChannelLayout inLayout, outLayout;
        av_channel_layout_default(&inLayout, m_input.wave.channels);
        av_channel_layout_default(&outLayout, outChannels);
        SwrContext* swr = nullptr;
        int err = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLTP, outRate, &inLayout, AV_SAMPLE_FMT_S16,
                                      static_cast<int>(m_input.wave.samplesPerSec), 0, nullptr);
        m_swr.reset(swr);
        if (err < 0)
            return Status::Unsupported;
        // Mono is spread to both channels at full level and stereo folds
        // to (L+R)/2, as everywhere else in the program (the library's own
        // matrices would attenuate by 3 dB).
        const int inChannels = m_input.wave.channels;
        if (inChannels != outChannels) {
            // The matrix is output-by-input with stride inChannels: mono to stereo is 2x1, stereo
            // to mono is 1x2.
            const double spread[2] = {1.0, 1.0};  // out L, out R from the one input
            const double fold[2] = {0.5, 0.5};    // the one output from L and R
            if (swr_set_matrix(m_swr.get(), inChannels == 1 ? spread : fold, inChannels) < 0)
                return Status::Unsupported;
        }
        if (swr_init(m_swr.get()) < 0)
            return Status::Unsupported;

        // If the encoder reports no fixed frame size, 2048 samples per frame is used.
        m_frameSize = m_enc->frame_size > 0 ? m_enc->frame_size : 2048;
        // Starts with room for two frames; av_audio_fifo_write enlarges it when more is written.
        m_fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, outChannels, m_frameSize * 2));
        m_frame.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        if (!m_fifo || !m_frame || !m_packet)
            return Status::OutOfMemory;
        m_frame->nb_samples = m_frameSize;
        m_frame->format = AV_SAMPLE_FMT_FLTP;
        m_frame->sample_rate = outRate;
        if (av_channel_layout_copy(&m_frame->ch_layout, &m_enc->ch_layout) < 0 || av_frame_get_buffer(m_frame.get(), 0) < 0)
            return Status::OutOfMemory;
        m_nextPts = 0;
        m_failed = false;
        return Status::Ok;
    }

    // Converts frames of interleaved input (or drains the converter when in
    // is null) into the FIFO at the output format.
    Status Convert(const uint8_t** in, int frames)
    {
        // An upper bound on the output for this input plus what the resampler still holds; with
        // nothing to give, there is nothing to do.
        int room = swr_get_out_samples(m_swr.get(), frames);
        if (room < 0)
            return Status::Fail;
        if (room == 0)
            return Status::Ok;
        const int outChannels = m_output.wave.channels;
        // The planes are kept between calls and resized to this call's bound; out holds two
        // pointers because SetProfile allows at most two channels.
        m_planes.resize(outChannels);
        uint8_t* out[2] = {};
        for (int c = 0; c < outChannels; ++c) {
            m_planes[c].resize(room);
            out[c] = reinterpret_cast<uint8_t*>(m_planes[c].data());
        }
        int got = swr_convert(m_swr.get(), out, room, in, in ? frames : 0);
        if (got < 0)
            return Status::Fail;
        if (got > 0 && av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(out), got) < got)
            return Status::OutOfMemory;
        return Status::Ok;
    }

    Status EncodeFullFrames()
    {
        // Only full frames are encoded here; a remainder stays in the FIFO for the next write or
        // for Finish.
        while (av_audio_fifo_size(m_fifo.get()) >= m_frameSize) {
            Status s = EncodeFromFifo(m_frameSize);
            if (!Succeeded(s))
                return s;
        }
        return Status::Ok;
    }

    // One encoder frame from count samples of the FIFO, the rest silence.
    Status EncodeFromFifo(int count)
    {
        if (av_frame_make_writable(m_frame.get()) < 0)
            return Status::OutOfMemory;
        const int outChannels = m_output.wave.channels;
        // With count below m_frameSize the remaining samples are zero-filled, which happens only
        // in Finish.
        if (count > 0 && av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(m_frame->data), count) < count)
            return Status::Fail;
        for (int c = 0; c < outChannels; ++c)
            std::memset(m_frame->data[c] + count * sizeof(float), 0, (m_frameSize - count) * sizeof(float));
        // Timestamps count samples from zero: with 2048-sample frames they run 0, 2048, 4096.
        m_frame->pts = m_nextPts;
        m_nextPts += m_frameSize;
        return Encode(m_frame.get());
    }

    Status Encode(AVFrame* frame)
    {
        // A null frame starts the encoder's drain; the loop then collects packets until the
        // encoder reports EAGAIN or EOF.
        if (avcodec_send_frame(m_enc.get(), frame) < 0)
            return Status::Fail;
        for (;;) {
            int err = avcodec_receive_packet(m_enc.get(), m_packet.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                return Status::Ok;
            if (err < 0)
                return Status::Fail;
            // The muxer may have changed the stream's time base while writing the header, so each
            // packet's times are converted to it.
            av_packet_rescale_ts(m_packet.get(), m_enc->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            err = av_interleaved_write_frame(m_oc.get(), m_packet.get());
            // The file's buffer holds a quarter megabyte; handing it on in
            // smaller steps lets a full disk show within seconds of audio.
            AVIOContext* pb = m_oc->pb;
            if (err >= 0 && pb->buf_ptr - pb->buffer >= kFlushBytes)
                avio_flush(pb);
            // An error reported by the file's buffer fails the write even if the muxer call itself
            // succeeded.
            if (err < 0 || pb->error < 0)
                return Status::IoError;
        }
    }

    Status Finish()
    {
        // Drains what the resampler still holds, then encodes full frames and finally the padded
        // remainder.
        Status s = Convert(nullptr, 0);
        if (Succeeded(s))
            s = EncodeFullFrames();
        int rest = av_audio_fifo_size(m_fifo.get());
        if (Succeeded(s) && rest > 0)
            s = EncodeFromFifo(rest);
        // The decoder gives its first frame back one frame late: one frame of
        // silence more lets the last input samples come out again.
        if (Succeeded(s))
            s = EncodeFromFifo(0);
        if (Succeeded(s))
            s = Encode(nullptr);
        // The trailer is written only after the encoder has been drained, so it accounts for every
        // packet.
        if (Succeeded(s) && av_write_trailer(m_oc.get()) < 0)
            s = Status::IoError;
        if (Succeeded(s)) {
            avio_flush(m_oc->pb);
            if (m_oc->pb->error < 0)
                s = Status::IoError;
        }
        // Closing is attempted in every case, and an error on close is reported only if nothing
        // failed earlier.
        if (avio_closep(&m_oc->pb) < 0 && Succeeded(s))
            s = Status::IoError;
        return s;
    }

    // Can be called more than once: it closes the file before freeing the muxer context, which
    // owns it, and it is also run by the destructor.
    void Release()
    {
        if (m_oc && m_oc->pb)
            avio_closep(&m_oc->pb);
        m_frame.reset();
        m_packet.reset();
        m_fifo.reset();
        m_swr.reset();
        m_enc.reset();
        m_oc.reset();
        m_stream = nullptr;
        m_writing = false;
    }

    bool m_hasProfile = false;
    MediaType m_output;
    MediaType m_input;
    uint32_t m_bitRate = 0;
    std::string m_path;
    WriterHeaderInfo m_header;
    // Names and values of the numeric attributes, kept past Release so EndWriting can patch them
    // into the finished file.
    std::vector<std::pair<std::string, uint32_t>> m_numbers;

    bool m_writing = false;
    bool m_failed = false;
    ff::OutputContext m_oc;
    AVStream* m_stream = nullptr;
    ff::CodecContext m_enc;
    ff::Swr m_swr;
    Fifo m_fifo;
    ff::Frame m_frame;
    ff::Packet m_packet;
    int m_frameSize = 0;
    int64_t m_nextPts = 0;
    std::vector<std::vector<float>> m_planes;
};

}  // namespace

Status CreateWriter(std::unique_ptr<IWriter>* writer)
{
    if (!writer)
        return Status::InvalidArgument;
    *writer = std::make_unique<Writer>();
    return Status::Ok;
}

}  // namespace wmrt
