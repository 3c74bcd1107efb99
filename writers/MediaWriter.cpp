#include "writers/MediaWriter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <opencore-amrnb/interf_enc.h>
}

#include "common/SampleLoops.h"
#include "writers/MediaCodecs.h"
#include "writers/OutputCatalogue.h"

namespace {

constexpr int kAmrFrame = 160;  // 20 ms at 8000 Hz, 3GPP TS 26.071

bool IsPcmLike(int32_t id)
{
    switch (id) {
    case codec::kPcmS16le: case codec::kPcmS16be: case codec::kPcmS8: case codec::kPcmU8:
    case codec::kPcmMulaw: case codec::kPcmAlaw: case codec::kPcmS32le: case codec::kPcmS32be:
    case codec::kPcmS24le: case codec::kPcmS24be: case codec::kPcmF32be: case codec::kPcmF32le:
    case codec::kPcmF64be: case codec::kPcmF64le: case codec::kAdpcmImaQt: case codec::kAdpcmImaWav:
    case codec::kAdpcmMs: case codec::kAdpcmYamaha:
        return true;
    default:
        return false;
    }
}

// The MPEG audio layer 2 encoder accepts only the bit rates of the standard's
// table for the sampling frequency (ISO/IEC 11172-3 for 32/44.1/48 kHz,
// ISO/IEC 13818-3 below); the catalogue offers one list for both.
int64_t Mp2BitRate(int64_t bitRate, int32_t sampleRate)
{
    static const int32_t kMpeg1[] = {32000,  48000,  56000,  64000,  80000,  96000,  112000,
                                     128000, 160000, 192000, 224000, 256000, 320000, 384000, -1};
    static const int32_t kMpeg2[] = {8000,  16000, 24000, 32000,  40000,  48000,  56000, 64000,
                                     80000, 96000, 112000, 128000, 144000, 160000, -1};
    const int32_t* list = sampleRate >= 32000 ? kMpeg1 : kMpeg2;
    return NearestAllowedValue(static_cast<int32_t>(std::min<int64_t>(bitRate, 1000000)), list);
}

// LAME encodes only the bit rates of the MPEG version that the sample rate
// belongs to (MPEG-1 from 32 kHz, MPEG-2 from 16 kHz, MPEG-2.5 below) and
// quietly takes the nearest one otherwise; the container must be told the
// rate the frames really have (a WAV header that kept 320 kbit/s for 64 kbit/s
// frames at 8 kHz made players show a fifth of the duration).
int64_t Mp3BitRate(int64_t bitRate, int32_t sampleRate)
{
    static const int32_t kMpeg1[] = {32000,  40000,  48000,  56000,  64000,  80000,  96000,
                                     112000, 128000, 160000, 192000, 224000, 256000, 320000, -1};
    static const int32_t kMpeg2[] = {8000,  16000, 24000,  32000,  40000,  48000,  56000,
                                     64000, 80000, 96000, 112000, 128000, 144000, 160000, -1};
    static const int32_t kMpeg25[] = {8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, -1};
    const int32_t* list = sampleRate >= 32000 ? kMpeg1 : sampleRate >= 16000 ? kMpeg2 : kMpeg25;
    return NearestAllowedValue(static_cast<int32_t>(std::clamp<int64_t>(bitRate, 0, 1000000)), list);
}

const int32_t kVorbisBitRates[] = {8000,   16000,  24000,  32000,  40000,  48000,  56000,
                                   64000,  80000,  96000,  112000, 128000, 144000, 160000,
                                   192000, 224000, 256000, 320000, 400000, 480000, -1};

Mode AmrModeFor(int32_t bitRate)
{
    static const int32_t kRates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200, -1};
    const int32_t snapped = NearestAllowedValue(bitRate, kRates);
    for (int i = 0; kRates[i] != -1; ++i) {
        if (kRates[i] == snapped)
            return static_cast<Mode>(i);
    }
    return MR122;
}

// Our input is 16-bit: an encoder that takes 16-bit samples gets them as they
// are; otherwise its first listed format.
AVSampleFormat ChooseSampleFormat(const AVCodec* encoder)
{
    if (!encoder->sample_fmts)
        return AV_SAMPLE_FMT_S16;
    for (const AVSampleFormat* f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_S16P)
            return *f;
    }
    return encoder->sample_fmts[0];
}

}  // namespace

struct CMediaWriter::Impl {
    ff::OutputContext format;
    AVStream* stream = nullptr;
    ff::CodecContext encoder;
    ff::Frame frame;
    ff::Packet packet;
    bool fileOpen = false;
    bool failed = false;  // a packet could not be stored: the target is incomplete

    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_S16;
    bool planar = false;
    int channels = 0;
    int capacity = 0;      // frames the staging frame holds
    int buffered = 0;      // frames waiting in it
    bool fixedFrame = false;  // the encoder takes exactly `capacity` frames per call
    int64_t nextPts = 0;

    // AMR-NB through opencore-amrnb.
    void* amr = nullptr;
    Mode amrMode = MR122;
    int16_t amrSpeech[kAmrFrame] = {};
    uint8_t amrOut[64] = {};

    ~Impl()
    {
        if (amr)
            Encoder_Interface_exit(amr);
        if (fileOpen && format && format->pb)
            avio_closep(&format->pb);
    }

    bool WritePacket(AVPacket* pkt);
    bool Drain();
    bool SendStaged(bool last);
    bool EncodeAmrFrame();
    void Stage(const int16_t* left, const int16_t* right, int at, int frames);
};

bool CMediaWriter::Impl::WritePacket(AVPacket* pkt)
{
    pkt->stream_index = stream->index;
    pkt->flags |= AV_PKT_FLAG_KEY;
    int err = av_write_frame(format.get(), pkt);
    if (err >= 0 && format->pb && format->pb->error < 0)
        err = format->pb->error;
    if (err < 0)
        failed = true;
    return err >= 0;
}

// Takes every packet the encoder has ready and stores it.
bool CMediaWriter::Impl::Drain()
{
    for (;;) {
        const int got = avcodec_receive_packet(encoder.get(), packet.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return true;
        if (got < 0) {
            failed = true;
            return false;
        }
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        const bool ok = WritePacket(packet.get());
        av_packet_unref(packet.get());
        if (!ok)
            return false;
    }
}

// Converts frames of planar 16-bit input into the staging frame at frame
// index `at`, in the encoder's sample layout.
void CMediaWriter::Impl::Stage(const int16_t* left, const int16_t* right, int at, int frames)
{
    const int16_t* planes[2] = {left, channels == 2 ? right : left};
    uint8_t** data = frame->extended_data;
    auto each = [&](auto convert, auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        if (planar) {
            for (int c = 0; c < channels; ++c) {
                T* dst = reinterpret_cast<T*>(data[c]) + at;
                const int16_t* src = planes[c];
                for (int i = 0; i < frames; ++i)
                    dst[i] = convert(src[i]);
            }
        } else if (channels == 1) {
            T* dst = reinterpret_cast<T*>(data[0]) + at;
            for (int i = 0; i < frames; ++i)
                dst[i] = convert(left[i]);
        } else {
            T* dst = reinterpret_cast<T*>(data[0]) + 2 * at;
            for (int i = 0; i < frames; ++i) {
                dst[2 * i] = convert(planes[0][i]);
                dst[2 * i + 1] = convert(planes[1][i]);
            }
        }
    };
    // The layouts of the everyday encoders go through the vector loops.
    if (sampleFormat == AV_SAMPLE_FMT_S16 && channels == 2) {
        pcm::Interleave16(planes[0], planes[1], reinterpret_cast<int16_t*>(data[0]) + 2 * at, frames);
        return;
    }
    if (sampleFormat == AV_SAMPLE_FMT_S16P || (sampleFormat == AV_SAMPLE_FMT_S16 && channels == 1)) {
        for (int c = 0; c < channels; ++c)
            std::memcpy(reinterpret_cast<int16_t*>(data[c]) + at, planes[c], sizeof(int16_t) * size_t(frames));
        return;
    }
    if (sampleFormat == AV_SAMPLE_FMT_FLTP || (sampleFormat == AV_SAMPLE_FMT_FLT && channels == 1)) {
        for (int c = 0; c < channels; ++c)
            pcm::Pcm16ToFloats(planes[c], reinterpret_cast<float*>(data[c]) + at, frames);
        return;
    }
    switch (av_get_packed_sample_fmt(sampleFormat)) {
    case AV_SAMPLE_FMT_U8:
        each([](int16_t s) { return static_cast<uint8_t>((s >> 8) + 128); }, static_cast<uint8_t*>(nullptr));
        break;
    case AV_SAMPLE_FMT_S32:
        each([](int16_t s) { return static_cast<int32_t>(static_cast<uint32_t>(s) << 16); },
             static_cast<int32_t*>(nullptr));
        break;
    case AV_SAMPLE_FMT_FLT:
        each([](int16_t s) { return static_cast<float>(s) * (1.0f / 32768.0f); }, static_cast<float*>(nullptr));
        break;
    case AV_SAMPLE_FMT_DBL:
        each([](int16_t s) { return static_cast<double>(s) * (1.0 / 32768.0); }, static_cast<double*>(nullptr));
        break;
    default:
        each([](int16_t s) { return s; }, static_cast<int16_t*>(nullptr));
        break;
    }
}

// Encodes what is staged. The last, partial frame of a fixed-frame encoder
// goes as it is when the encoder takes a short last frame, so the target keeps
// the source's length; for the other encoders it is filled up with silence.
bool CMediaWriter::Impl::SendStaged(bool last)
{
    if (buffered == 0)
        return true;
    int frames = buffered;
    if (fixedFrame && buffered < capacity) {
        if (!last)
            return true;
        if (!(encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
            av_samples_set_silence(frame->extended_data, buffered, capacity - buffered, channels, sampleFormat);
            frames = capacity;
        }
    }
    frame->nb_samples = frames;
    frame->pts = nextPts;
    nextPts += frames;
    buffered = 0;
    const int sent = avcodec_send_frame(encoder.get(), frame.get());
    if (sent < 0) {
        failed = true;
        return false;
    }
    if (!Drain())
        return false;
    // The encoder has let go of the frame once its packets are out; keep the
    // same buffer for the next one instead of allocating.
    frame->nb_samples = capacity;
    if (av_frame_make_writable(frame.get()) < 0) {
        failed = true;
        return false;
    }
    return true;
}

bool CMediaWriter::Impl::EncodeAmrFrame()
{
    const int bytes = Encoder_Interface_Encode(amr, amrMode, amrSpeech, amrOut, 0);
    buffered = 0;
    if (bytes <= 0)
        return true;  // nothing produced is not an error
    AVPacket* pkt = packet.get();
    pkt->data = amrOut;
    pkt->size = bytes;
    pkt->pts = pkt->dts = nextPts;
    pkt->duration = kAmrFrame;
    nextPts += kAmrFrame;
    const bool ok = WritePacket(pkt);
    pkt->data = nullptr;
    pkt->size = 0;
    av_packet_unref(pkt);
    return ok;
}

CMediaWriter::CMediaWriter() = default;

CMediaWriter::~CMediaWriter() = default;

void CMediaWriter::SetTags(const std::string& title, const std::string& artist, const std::string& album,
                           const std::string& genre, const std::string& year, const std::string& comment,
                           const std::string& composer, const std::string& copyright, int32_t track)
{
    m_title = title;
    m_artist = artist;
    m_album = album;
    m_genre = genre;
    m_year = year;
    m_comment = comment;
    m_composer = composer;
    m_copyright = copyright;
    m_track = track > 0 ? std::to_string(track) : std::string();
}

void CMediaWriter::SetOutputPath(const std::string& path) { m_path = path; }
void CMediaWriter::SetSampleRate(int32_t rate) { m_sampleRate = rate; }
void CMediaWriter::SetChannels(int32_t count) { m_channels = count; }
void CMediaWriter::SetBitRate(int32_t bitsPerSecond) { m_bitRate = bitsPerSecond; }

void CMediaWriter::SetCodecParams(const void* record)
{
    if (!record)
        return;
    const auto* params = static_cast<const MediaWriterParams*>(record);
    m_container = params->container;
    m_codec = params->codec;
}

int64_t CMediaWriter::CodecBitRate() const
{
    if (m_impl && m_impl->encoder)
        return m_impl->encoder->bit_rate;
    if (m_impl && m_impl->stream)
        return m_impl->stream->codecpar->bit_rate;
    return 0;
}

int32_t CMediaWriter::FrameSize() const
{
    if (!m_impl)
        return 0;
    if (m_impl->amr)
        return kAmrFrame;
    return m_impl->fixedFrame ? m_impl->capacity : 0;
}

bool CMediaWriter::GlobalHeader() const
{
    return m_impl && m_impl->encoder && (m_impl->encoder->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
}

int32_t CMediaWriter::Open()
{
    m_impl.reset();
    auto fail = [this]() {
        m_impl.reset();
        m_container.clear();
        m_path.clear();
        SetTags({}, {}, {}, {}, {}, {}, {}, {}, 0);
        return 0;
    };

    const MediaCodecInfo* info = FindMediaCodec(m_codec);
    const AVCodecDescriptor* descriptor = info ? avcodec_descriptor_get_by_name(info->codecName) : nullptr;
    if (!descriptor || m_path.empty() || (m_channels != 1 && m_channels != 2) || m_sampleRate <= 0)
        return fail();
    const AVOutputFormat* oformat = av_guess_format(m_container.c_str(), nullptr, nullptr);
    if (!oformat)
        return fail();

    auto impl = std::make_unique<Impl>();
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, oformat, nullptr, nullptr) < 0 || !raw)
        return fail();
    impl->format.reset(raw);
    impl->stream = avformat_new_stream(raw, nullptr);
    impl->packet.reset(av_packet_alloc());
    if (!impl->stream || !impl->packet)
        return fail();
    impl->stream->id = 0;
    impl->channels = m_channels;
    AVChannelLayout layout;
    av_channel_layout_default(&layout, m_channels);  // FL+FR for two, FC for one

    if (!info->encoderName) {
        // AMR-NB: FFmpeg has no encoder for it here; opencore-amrnb makes the
        // frames (TOC byte first) and the 3GP/3G2 muxer stores them.
        if (m_sampleRate != 8000 || m_channels != 1)
            return fail();
        AVCodecParameters* par = impl->stream->codecpar;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = descriptor->id;
        par->sample_rate = 8000;
        av_channel_layout_copy(&par->ch_layout, &layout);
        par->frame_size = kAmrFrame;
        par->bit_rate = NearestAllowedValue(m_bitRate, std::array<int32_t, 9>{4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200, -1}.data());
        impl->stream->time_base = AVRational{1, 8000};
        impl->amrMode = AmrModeFor(m_bitRate);
        impl->amr = Encoder_Interface_init(0);
        if (!impl->amr)
            return fail();
        impl->capacity = kAmrFrame;
        impl->fixedFrame = true;
    } else {
        const AVCodec* encoder = avcodec_find_encoder_by_name(info->encoderName);
        if (!encoder)
            return fail();
        // Vorbis encodes a given average bit rate only within the range its
        // modes cover for the rate and channel count (at 8000 Hz far less than
        // 480 kbit/s); outside it the encoder refuses to open. The nearest
        // bit rate it accepts is then used instead.
        std::vector<int64_t> attempts = {m_bitRate};
        if (m_codec == codec::kVorbis) {
            for (const int32_t* b = kVorbisBitRates; *b != -1; ++b)
                attempts.push_back(*b);
            std::stable_sort(attempts.begin() + 1, attempts.end(), [this](int64_t a, int64_t b) {
                return std::llabs(a - m_bitRate) < std::llabs(b - m_bitRate);
            });
        }
        for (int64_t attempt : attempts) {
            impl->encoder.reset(avcodec_alloc_context3(encoder));
            AVCodecContext* enc = impl->encoder.get();
            if (!enc)
                return fail();
            enc->codec_type = AVMEDIA_TYPE_AUDIO;
            enc->sample_rate = m_sampleRate;
            av_channel_layout_copy(&enc->ch_layout, &layout);
            enc->sample_fmt = ChooseSampleFormat(encoder);
            if (IsPcmLike(m_codec)) {
                enc->bit_rate = static_cast<int64_t>(av_get_bits_per_sample(descriptor->id)) * m_channels * m_sampleRate;
            } else if (m_codec == codec::kAdpcmG726) {
                if (m_bitRate < 2 || m_bitRate > 5)
                    m_bitRate = 4;
                enc->bit_rate = static_cast<int64_t>(m_bitRate) * m_sampleRate;
                // The encoder holds to 8000 Hz unless told that other rates are fine.
                enc->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
                av_opt_set_int(enc->priv_data, "code_size", m_bitRate, 0);
            } else if (m_codec == codec::kFlac) {
                // the library's default
            } else if (m_codec == codec::kGsm || m_codec == codec::kGsmMs) {
                enc->bit_rate = 13000;
            } else if (m_codec == codec::kMp2) {
                enc->bit_rate = Mp2BitRate(m_bitRate, m_sampleRate);
            } else if (m_codec == codec::kMp3 && attempt > 0) {
                enc->bit_rate = Mp3BitRate(attempt, m_sampleRate);
            } else {
                enc->bit_rate = attempt;
            }
            enc->time_base = AVRational{1, m_sampleRate};
            if (oformat->flags & AVFMT_GLOBALHEADER)
                enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (avcodec_open2(enc, encoder, nullptr) >= 0)
                break;
            impl->encoder.reset();
        }
        if (!impl->encoder)
            return fail();
        AVCodecContext* enc = impl->encoder.get();
        if (avcodec_parameters_from_context(impl->stream->codecpar, enc) < 0)
            return fail();
        impl->stream->time_base = enc->time_base;
        AVCodecParameters* par = impl->stream->codecpar;
        if (m_codec == codec::kAdpcmG726) {
            // WAV keeps the rate in whole bytes per second, and readers derive
            // the code size from it by truncating division: at 44100 Hz with 3
            // or 5 bits an exact figure would read back one bit short.
            par->bit_rate = (static_cast<int64_t>(m_bitRate) * m_sampleRate + 7) / 8 * 8;
        }
        if (m_codec == codec::kGsm)
            par->bits_per_coded_sample = 16;  // the AIFF muxer needs it for its header
        if (oformat == av_guess_format("avi", nullptr, nullptr) && enc->block_align > 0 && enc->frame_size > 0 &&
            (m_codec == codec::kAdpcmMs || m_codec == codec::kAdpcmImaWav))
            par->bit_rate = static_cast<int64_t>(enc->block_align) * 8 * m_sampleRate / enc->frame_size;

        impl->sampleFormat = enc->sample_fmt;
        impl->planar = av_sample_fmt_is_planar(enc->sample_fmt) != 0;
        if (enc->frame_size > 1 && !(encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
            impl->capacity = enc->frame_size;
            impl->fixedFrame = true;
        } else {
            // Any frame size: stage chunks the size of a few engine blocks.
            const int bytes = std::max(2, av_get_bytes_per_sample(enc->sample_fmt));
            impl->capacity = (m_channels * bytes * 1152 + 16384) / (m_channels * bytes);
            impl->fixedFrame = false;
        }
        impl->frame.reset(av_frame_alloc());
        if (!impl->frame)
            return fail();
        AVFrame* f = impl->frame.get();
        f->format = enc->sample_fmt;
        f->sample_rate = m_sampleRate;
        f->nb_samples = impl->capacity;
        if (av_channel_layout_copy(&f->ch_layout, &layout) < 0 || av_frame_get_buffer(f, 0) < 0)
            return fail();
    }

    AVDictionary** meta = &impl->format->metadata;
    auto put = [meta](const char* key, const std::string& value) {
        if (!value.empty())
            av_dict_set(meta, key, value.c_str(), 0);
    };
    put("title", m_title);
    put("artist", m_artist);
    put("author", m_artist);
    put("album", m_album);
    put("genre", m_genre);
    put("date", m_year);
    put("comment", m_comment);
    put("track", m_track);
    put("composer", m_composer);
    put("copyright", m_copyright);

    if (!(oformat->flags & AVFMT_NOFILE)) {
        if (avio_open(&impl->format->pb, m_path.c_str(), AVIO_FLAG_WRITE) < 0)
            return fail();
        impl->fileOpen = true;
    }
    // A header that could not be written leaves no usable file: report it.
    // Raw AAC can carry its tags in an ID3v2 tag, but only when asked to.
    AVDictionary* muxerOptions = nullptr;
    if (std::strcmp(oformat->name, "adts") == 0)
        av_dict_set(&muxerOptions, "write_id3v2", "1", 0);
    const int header = avformat_write_header(impl->format.get(), &muxerOptions);
    av_dict_free(&muxerOptions);
    if (header < 0 || (impl->format->pb && impl->format->pb->error < 0))
        return fail();
    m_impl = std::move(impl);
    return 1;
}

int32_t CMediaWriter::Write(const int16_t* left, const int16_t* right, int32_t frames)
{
    if (!m_impl || m_impl->failed || !left)
        return 0;
    if (m_channels == 2 && !right)
        right = left;
    Impl& w = *m_impl;
    int32_t done = 0;
    while (done < frames) {
        const int n = std::min(frames - done, w.capacity - w.buffered);
        if (w.amr) {
            std::memcpy(w.amrSpeech + w.buffered, left + done, sizeof(int16_t) * static_cast<size_t>(n));
            w.buffered += n;
            if (w.buffered == kAmrFrame && !w.EncodeAmrFrame())
                return 0;
        } else {
            w.Stage(left + done, right ? right + done : nullptr, w.buffered, n);
            w.buffered += n;
            if (w.buffered == w.capacity && !w.SendStaged(false))
                return 0;
        }
        done += n;
    }
    // Encoders that take any frame size encode what this call brought at once.
    if (!w.amr && !w.fixedFrame && !w.SendStaged(false))
        return 0;
    return 1;
}

void CMediaWriter::Close()
{
    if (!m_impl) {
        return;
    }
    Impl& w = *m_impl;
    bool ok = !w.failed;
    if (ok) {
        if (w.amr) {
            if (w.buffered > 0) {
                std::fill(w.amrSpeech + w.buffered, w.amrSpeech + kAmrFrame, int16_t{0});
                ok = w.EncodeAmrFrame();
            }
        } else {
            ok = w.SendStaged(true);
            if (ok && avcodec_send_frame(w.encoder.get(), nullptr) >= 0)
                ok = w.Drain();
        }
    }
    if (av_write_trailer(w.format.get()) < 0)
        ok = false;
    if (w.format->pb && w.format->pb->error < 0)
        ok = false;
    if (w.fileOpen) {
        avio_flush(w.format->pb);
        if (w.format->pb->error < 0)
            ok = false;
        if (avio_closep(&w.format->pb) < 0)
            ok = false;
        w.fileOpen = false;
    }
    // A target whose packets or trailer could not be stored (a full disk) is
    // incomplete; remove it so the conversion reports the failure.
    if (!ok)
        RemoveIncompleteTarget(m_path);
    m_impl.reset();
    m_container.clear();
    m_path.clear();
    SetTags({}, {}, {}, {}, {}, {}, {}, {}, 0);
}
