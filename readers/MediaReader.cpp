/*
 * Decodes audio through the FFmpeg libraries into 16-bit planar blocks, and separately probes
 * files for their properties without decoding them. CMediaReader::Open opens the file with only
 * the file protocol, takes the first audio stream that has an identified codec and marks every
 * other stream for discarding. Read then alternates two steps: DecodeMore pulls packets through
 * the decoder until it holds one usable frame, and Deliver converts a window of that frame into
 * the caller's planes, folding more than two channels to two. Because of this window, one decoded
 * frame can span several blocks. CMediaProbeReader shares the opening, duration and size helpers
 * but only reads stream parameters.
 */
#include "readers/MediaReader.h"

#include "readers/codecs/FoldToStereo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

namespace {

// Opens a file for demuxing with the file protocol only: a crafted playlist
// or reference file must not reach the network or other protocols.
ff::InputContext OpenInput(const std::string& path)
{
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    // The "file:" prefix fixes the protocol, so a path that contains a colon is not taken as some
    // other protocol's URL.
    const std::string url = "file:" + path;
    const int err = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    // avformat_open_input takes out the options it recognises; whatever is left over is freed,
    // whether or not the open succeeded.
    av_dict_free(&options);
    if (err < 0)
        return nullptr;
    ff::InputContext input(raw);
    // Probing here fills codec parameters, channel layouts and duration before either reader looks
    // at the streams.
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return nullptr;
    return input;
}

int32_t DurationSeconds(const AVFormatContext* input)
{
    // Durations are in AV_TIME_BASE units and are truncated, so 185,900,000 gives 185 s; an
    // unknown or non-positive duration gives 0.
    if (input->duration == AV_NOPTS_VALUE || input->duration <= 0)
        return 0;
    return static_cast<int32_t>(input->duration / AV_TIME_BASE);
}

int64_t FileSize(AVFormatContext* input)
{
    // An input with no I/O context, or one whose size the library reports as a negative error,
    // counts as size 0.
    if (!input->pb)
        return 0;
    const int64_t size = avio_size(input->pb);
    return size > 0 ? size : 0;
}

inline int16_t FromU8(uint8_t v) { return static_cast<int16_t>((static_cast<int>(v) - 128) * 256); }
inline int16_t FromS16(int16_t v) { return v; }
// Wider integers keep their top 16 bits, so 0x12345678 becomes 0x1234; the 64-bit form shifts by
// 48 in the same way.
inline int16_t FromS32(int32_t v) { return static_cast<int16_t>(v >> 16); }
inline int16_t FromS64(int64_t v) { return static_cast<int16_t>(v >> 48); }
// Scaled by 32768, truncated toward zero and limited to 16 bits (1.0 gives
// 32767); NaN gives silence rather than an undefined conversion.
inline int16_t FromFloat(double v)
{
    const double s = v * 32768.0;
    // Infinities fall into these limits, while NaN fails both comparisons and reaches the test
    // below. For example, 0.5 gives 16384.
    if (s >= 32767.0)
        return 32767;
    if (s <= -32768.0)
        return -32768;
    if (std::isnan(s))
        return 0;
    return static_cast<int16_t>(s);
}
inline int16_t FromF32(float v) { return FromFloat(v); }
inline int16_t FromF64(double v) { return FromFloat(v); }

// start is the first undelivered frame of the window, so interleaved data is indexed as frame
// times channels plus channel; in a 6-channel frame, channel 2 of frame 10 is element 62.
template <typename T, int16_t (*Conv)(T)>
void CopyFrames(const AVFrame* f, bool planar, int channels, int start, int n, int16_t* left, int16_t* right,
                const SixChannelPositions& six)
{
    if (channels == 1) {
        const T* src = reinterpret_cast<const T*>(f->extended_data[0]) + start;
        for (int i = 0; i < n; ++i)
            left[i] = Conv(src[i]);
        return;
    }
    if (channels == 2) {
        if (planar) {
            const T* a = reinterpret_cast<const T*>(f->extended_data[0]) + start;
            const T* b = reinterpret_cast<const T*>(f->extended_data[1]) + start;
            for (int i = 0; i < n; ++i) {
                left[i] = Conv(a[i]);
                right[i] = Conv(b[i]);
            }
        } else {
            const T* src = reinterpret_cast<const T*>(f->extended_data[0]) + 2 * start;
            for (int i = 0; i < n; ++i) {
                left[i] = Conv(src[2 * i]);
                right[i] = Conv(src[2 * i + 1]);
            }
        }
        return;
    }
    // Channels past the eighth are never read.
    const int used = std::min(channels, 8);
    int16_t scratch[8];
    for (int i = 0; i < n; ++i) {
        const int at = start + i;
        for (int c = 0; c < used; ++c) {
            const T v = planar ? reinterpret_cast<const T*>(f->extended_data[c])[at]
                               : reinterpret_cast<const T*>(f->extended_data[0])[at * channels + c];
            scratch[c] = Conv(v);
        }
        // Six channels are folded with the positions found for the current frame's label or codec;
        // every other count goes through the generic fold.
        if (channels == 6)
            FoldSixToStereo(six, scratch, &left[i], &right[i]);
        else
            FoldToStereo(channels, scratch, &left[i], &right[i]);
    }
}

// Where a decoder puts the six channels of a 5.1 frame. The library labels
// its output: when every one of the six channels is named, their places are
// taken from the label; an unlabelled layout falls back to the order known
// for the codec.
SixChannelPositions SixPositionsFor(const AVChannelLayout& layout, const char* codecName)
{
    // The surrounds may be labelled as side or back channels, so each lookup tries the side
    // channel first. With FL FR FC LFE BL BR, surroundLeft is 4 and surroundRight is 5.
    if (layout.order != AV_CHANNEL_ORDER_UNSPEC && layout.nb_channels == 6) {
        auto at = [&](AVChannel a, AVChannel b) {
            int i = av_channel_layout_index_from_channel(&layout, a);
            if (i < 0)
                i = av_channel_layout_index_from_channel(&layout, b);
            return i;
        };
        const SixChannelPositions p{at(AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_LEFT),
                                    at(AV_CHAN_FRONT_RIGHT, AV_CHAN_FRONT_RIGHT),
                                    at(AV_CHAN_FRONT_CENTER, AV_CHAN_FRONT_CENTER),
                                    at(AV_CHAN_LOW_FREQUENCY, AV_CHAN_LOW_FREQUENCY),
                                    at(AV_CHAN_SIDE_LEFT, AV_CHAN_BACK_LEFT),
                                    at(AV_CHAN_SIDE_RIGHT, AV_CHAN_BACK_RIGHT)};
        // If any one role is unnamed, the whole label is unusable and the codec's known order is
        // used instead.
        if (p.frontLeft >= 0 && p.frontRight >= 0 && p.centre >= 0 && p.lowFrequency >= 0 && p.surroundLeft >= 0 &&
            p.surroundRight >= 0)
            return p;
    }
    return PositionsOf(SixChannelOrderForCodec(codecName));
}

const char* MetaValue(const AVDictionary* a, const AVDictionary* b, const char* key)
{
    // The container's value wins over the stream's; empty values are skipped so the stream can
    // still supply one.
    for (const AVDictionary* d : {a, b}) {
        const AVDictionaryEntry* e = av_dict_get(d, key, nullptr, 0);
        if (e && e->value && e->value[0])
            return e->value;
    }
    // Returns an empty literal rather than null, so callers can build a std::string from the
    // result directly.
    return "";
}

}  // namespace

// ---------------------------------------------------------------- CMediaReader

CMediaReader::~CMediaReader()
{
    Close();
}

void CMediaReader::Close()
{
    m_packet.reset();
    m_frame.reset();
    m_decoder.reset();
    m_input.reset();
    // With m_stream at -1, HasAudio reports no audio until Open chooses a stream again.
    m_stream = -1;
    m_inputEnded = false;
    m_decoderEnded = false;
    m_haveWindow = false;
    m_windowStart = 0;
    ResetFields();
}

int32_t CMediaReader::HasAudio()
{
    return m_stream >= 0 ? 1 : 0;
}

int32_t CMediaReader::Open(const std::string& path, int32_t /*preferredRate*/)
{
    Close();
    m_input = OpenInput(path);
    if (!m_input)
        return 0;

    for (unsigned i = 0; i < m_input->nb_streams; ++i) {
        const AVCodecParameters* par = m_input->streams[i]->codecpar;
        // An audio stream whose codec the demuxer could not identify is passed over in favour of a
        // later one.
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE) {
            m_stream = static_cast<int>(i);
            break;
        }
    }
    if (m_stream < 0) {
        m_input.reset();
        return 0;
    }
    AVStream* stream = m_input->streams[m_stream];
    // DecodeMore still filters packets by stream index, so discarding here only lets the demuxer
    // skip data it need not read.
    for (unsigned i = 0; i < m_input->nb_streams; ++i) {
        if (static_cast<int>(i) != m_stream)
            m_input->streams[i]->discard = AVDISCARD_ALL;
    }

    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return 0;
    m_decoder.reset(avcodec_alloc_context3(codec));
    if (!m_decoder || avcodec_parameters_to_context(m_decoder.get(), stream->codecpar) < 0)
        return 0;
    // The packet time base is set before the decoder is opened, so it arrives along with the other
    // parameters.
    m_decoder->pkt_timebase = stream->time_base;
    // A decoder that opens without a sample rate or a channel count is refused, since both of them
    // shape the output.
    if (avcodec_open2(m_decoder.get(), codec, nullptr) < 0 || m_decoder->sample_rate <= 0 ||
        m_decoder->ch_layout.nb_channels <= 0) {
        m_decoder.reset();
        return 0;
    }
    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    if (!m_packet || !m_frame)
        return 0;

    // m_total is the file size, so Read reports progress as file bytes consumed rather than as
    // decoded PCM.
    m_total = FileSize(m_input.get());
    m_position = 0;
    m_duration = DurationSeconds(m_input.get());
    m_sampleRate = m_decoder->sample_rate;
    m_channels = m_decoder->ch_layout.nb_channels;
    m_outputChannels = m_channels == 1 ? 1 : 2;
    // bit_rate is in bit/s, so dividing gives kbit/s, and 0 when the stream declares none.
    m_bitRate = static_cast<int32_t>(m_decoder->bit_rate / 1000);
    m_bitsPerSample = 16;
    m_bytesPerSample = 2;
    return 1;
}

// Takes the next decoded frame from the decoder, feeding it packets of the
// chosen stream as it asks for them. False at the end of the stream.
bool CMediaReader::DecodeMore()
{
    if (!m_decoder || m_decoderEnded)
        return false;
    // Counts the errors within this one call, for both decode errors and rejected packets.
    int failures = 0;
    for (;;) {
        const int got = avcodec_receive_frame(m_decoder.get(), m_frame.get());
        if (got == 0) {
            const auto fmt = static_cast<AVSampleFormat>(m_frame->format);
            const int channels = m_frame->ch_layout.nb_channels;
            if (m_frame->nb_samples <= 0 || channels != m_channels) {
                // A frame that changes the channel count mid-stream cannot be
                // delivered in the planes the caller was promised.
                av_frame_unref(m_frame.get());
                continue;
            }
            // Planar and packed variants map to the same kind; m_planar records which indexing
            // CopyFrames must use.
            m_planar = av_sample_fmt_is_planar(fmt) != 0;
            switch (av_get_packed_sample_fmt(fmt)) {
            case AV_SAMPLE_FMT_U8: m_kind = SampleKind::U8; break;
            case AV_SAMPLE_FMT_S32: m_kind = SampleKind::S32; break;
            case AV_SAMPLE_FMT_S64: m_kind = SampleKind::S64; break;
            case AV_SAMPLE_FMT_FLT: m_kind = SampleKind::Float; break;
            case AV_SAMPLE_FMT_DBL: m_kind = SampleKind::Double; break;
            case AV_SAMPLE_FMT_S16: m_kind = SampleKind::S16; break;
            // Sample formats with no converter drop only that frame; the stream carries on.
            default:
                av_frame_unref(m_frame.get());
                continue;
            }
            // Positions are recomputed for every 6-channel frame, so each frame is folded by its
            // own layout label.
            if (channels == 6)
                m_six = SixPositionsFor(m_frame->ch_layout, m_decoder->codec ? m_decoder->codec->name : nullptr);
            m_windowStart = 0;
            m_haveWindow = true;
            return true;
        }
        if (got == AVERROR_EOF) {
            m_decoderEnded = true;
            return false;
        }
        if (got != AVERROR(EAGAIN)) {
            // A decoding error costs the data it was given; stop when the
            // decoder keeps failing without any progress.
            if (++failures > 64 || m_inputEnded) {
                m_decoderEnded = true;
                return false;
            }
        }
        // Once the drain packet has been sent no new input can arrive, so a receive that yields no
        // frame ends the stream.
        if (m_inputEnded) {
            m_decoderEnded = true;
            return false;
        }
        // Feed the decoder the next packet of our stream.
        for (;;) {
            const int read = av_read_frame(m_input.get(), m_packet.get());
            if (read < 0) {
                m_inputEnded = true;
                // A null packet starts draining: frames the decoder still holds come out on the
                // following receives, and then AVERROR_EOF.
                avcodec_send_packet(m_decoder.get(), nullptr);  // drain
                break;
            }
            if (m_packet->stream_index != m_stream) {
                av_packet_unref(m_packet.get());
                continue;
            }
            const int sent = avcodec_send_packet(m_decoder.get(), m_packet.get());
            av_packet_unref(m_packet.get());
            // A rejected packet is skipped and the next one tried; after more than 4096 failures
            // in one call the stream counts as ended.
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                if (++failures > 4096) {
                    m_decoderEnded = true;
                    return false;
                }
                continue;
            }
            break;
        }
    }
}

int32_t CMediaReader::Deliver(int16_t* left, int16_t* right, int32_t at)
{
    const int available = m_frame->nb_samples - m_windowStart;
    // n is limited by the frames left in the window and by the room left in the block. A
    // 1024-sample frame arriving with 1000 frames already in a 1152-frame block gives 152 now and
    // 872 in the next Read.
    const int n = std::min(available, kMaxBlockFrames - at);
    int16_t* l = left + at;
    // For mono output r stays null; CopyFrames' one-channel path never touches right.
    int16_t* r = m_outputChannels == 2 && right ? right + at : nullptr;
    // A one-block right plane on the stack, written only when stereo output came without a right
    // pointer.
    int16_t discard[kMaxBlockFrames];
    if (m_outputChannels == 2 && !r)
        r = discard;  // a caller that gave no right plane still gets the left one
    const AVFrame* f = m_frame.get();
    switch (m_kind) {
    case SampleKind::U8: CopyFrames<uint8_t, FromU8>(f, m_planar, m_channels, m_windowStart, n, l, r, m_six); break;
    case SampleKind::S16: CopyFrames<int16_t, FromS16>(f, m_planar, m_channels, m_windowStart, n, l, r, m_six); break;
    case SampleKind::S32: CopyFrames<int32_t, FromS32>(f, m_planar, m_channels, m_windowStart, n, l, r, m_six); break;
    case SampleKind::S64: CopyFrames<int64_t, FromS64>(f, m_planar, m_channels, m_windowStart, n, l, r, m_six); break;
    case SampleKind::Float: CopyFrames<float, FromF32>(f, m_planar, m_channels, m_windowStart, n, l, r, m_six); break;
    case SampleKind::Double: CopyFrames<double, FromF64>(f, m_planar, m_channels, m_windowStart, n, l, r, m_six); break;
    }
    m_windowStart += n;
    // A frame that has been fully delivered is released before DecodeMore receives the next one
    // into it.
    if (m_windowStart >= m_frame->nb_samples) {
        m_haveWindow = false;
        av_frame_unref(m_frame.get());
    }
    return n;
}

int32_t CMediaReader::Read(int16_t* left, int16_t* right)
{
    if (!m_decoder || !left)
        return 0;
    int32_t frames = 0;
    // Fills the block from as many decoded frames as needed; a short block means DecodeMore found
    // the end.
    while (frames < kMaxBlockFrames) {
        if (!m_haveWindow && !DecodeMore())
            break;
        frames += Deliver(left, right, frames);
    }
    if (m_input->pb) {
        // The input's byte offset, capped at the file size when that is known; an offset of zero
        // or less leaves the position unchanged.
        const int64_t pos = avio_tell(m_input->pb);
        if (pos > 0)
            m_position = std::min(pos, m_total > 0 ? m_total : pos);
    }
    return frames;
}

int32_t CMediaReader::GetTags(TagSet& tags)
{
    if (!m_input || m_stream < 0)
        return 0;
    const AVDictionary* container = m_input->metadata;
    const AVDictionary* stream = m_input->streams[m_stream]->metadata;
    auto get = [&](const char* key) { return std::string(MetaValue(container, stream, key)); };

    const std::string title = get("title");
    std::string artist = get("artist");
    // Each field falls back to a second key when the first is empty: author for artist, product
    // for album, description for comment and year for date.
    if (artist.empty())
        artist = get("author");
    std::string album = get("album");
    if (album.empty())
        album = get("product");  // RIFF INFO "IPRD" as the library names it
    const std::string genre = get("genre");
    std::string comment = get("comment");
    if (comment.empty())
        comment = get("description");
    const std::string copyright = get("copyright");
    std::string date = get("date");
    if (date.empty())
        date = get("year");
    const int year = TrackNumberFromText(date);
    const int track = TrackNumberFromText(get("track"));

    // When nothing is found, tags are left untouched and 0 is returned. Otherwise every field is
    // overwritten: year and track are written back as decimals or empty, and composer is always
    // cleared.
    if (title.empty() && artist.empty() && album.empty() && genre.empty() && comment.empty() && copyright.empty() &&
        year <= 0 && track <= 0)
        return 0;
    tags.title = title;
    tags.artist = artist;
    tags.album = album;
    tags.year = year > 0 ? std::to_string(year) : std::string();
    tags.genre = genre;
    tags.comment = comment;
    tags.track = track > 0 ? std::to_string(track) : std::string();
    tags.composer.clear();
    tags.copyright = copyright;
    return 1;
}

// ----------------------------------------------------------- CMediaProbeReader

CMediaProbeReader::~CMediaProbeReader()
{
    Close();
}

void CMediaProbeReader::Close()
{
    m_input.reset();
    m_stream = -1;
    ResetFields();
}

int32_t CMediaProbeReader::HasAudio()
{
    return m_stream >= 0 ? 1 : 0;
}

int32_t CMediaProbeReader::Open(const std::string& path, int32_t /*preferredRate*/)
{
    Close();
    m_input = OpenInput(path);
    if (!m_input)
        return 0;
    // Open succeeds even when there is no audio stream; HasAudio then returns 0, and only size,
    // duration and sample size are set.
    m_bitsPerSample = 16;
    m_bytesPerSample = 2;
    m_total = FileSize(m_input.get());
    m_duration = DurationSeconds(m_input.get());
    for (unsigned i = 0; i < m_input->nb_streams; ++i) {
        const AVCodecParameters* par = m_input->streams[i]->codecpar;
        // Unlike CMediaReader, any audio stream qualifies here, even one with no identified codec.
        // Its values come from the stream parameters alone, so the rate or bit rate can be 0.
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            m_stream = static_cast<int>(i);
            m_sampleRate = par->sample_rate;
            m_bitRate = static_cast<int32_t>(par->bit_rate / 1000);
            m_channels = par->ch_layout.nb_channels;
            m_outputChannels = m_channels == 1 ? 1 : 2;
            break;
        }
    }
    return 1;
}

// Nothing is decoded here, so every Read reports the end of the data.
int32_t CMediaProbeReader::Read(int16_t*, int16_t*)
{
    return 0;
}
