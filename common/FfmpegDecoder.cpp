#include "common/FfmpegDecoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/samplefmt.h>
}

namespace {

// A stream of damaged packets is skipped packet by packet, as players do;
// this many failures in a row without one good frame end the stream.
constexpr int kMaxConsecutiveFailures = 256;

// Containers whose stated length is the decoded length: PCM sizes in WAVE and
// AIFF, as long as the data the header announces is really in the file.
// FLAC and WavPack state a total too, but a cut file decodes to less, so they
// are counted like everything else.
bool ContainerStatesExactLength(const AVFormatContext* format, const AVStream* stream, int64_t fileSize)
{
    const std::string name = format->iformat->name;
    const AVCodecParameters* par = stream->codecpar;
    const bool pcm = par->codec_id >= AV_CODEC_ID_FIRST_AUDIO && par->codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
    if (!pcm || !(name == "wav" || name == "aiff" || name == "w64"))
        return false;
    if (stream->duration <= 0 || stream->duration == AV_NOPTS_VALUE || par->sample_rate <= 0 || fileSize < 0)
        return false;
    const int64_t frames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, par->sample_rate});
    const int64_t bytes = frames * par->ch_layout.nb_channels * (av_get_bits_per_sample(par->codec_id) / 8);
    return bytes > 0 && bytes <= fileSize;
}

// MP3, FLAC and WavPack frames each state how many samples they decode to,
// so the length is the sum of the packet durations less the encoder delay and
// padding that the demuxer marks for skipping. Reading the packets costs a
// small fraction of decoding them (and FLAC/WavPack headers cannot be trusted
// for a cut file). Returns -1 when the packets do not tell.
bool CountsByPackets(const std::string& format)
{
    return format == "mp3" || format == "flac" || format == "wv";
}

int64_t CountByPackets(const std::string& path, int streamIndex, int rate)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    ff::InputContext format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0 || streamIndex >= int(format->nb_streams))
        return -1;
    const AVRational timeBase = format->streams[streamIndex]->time_base;
    ff::Packet packet(av_packet_alloc());
    if (!packet)
        return -1;
    int64_t frames = 0;
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == streamIndex) {
            if (packet->duration <= 0) {
                av_packet_unref(packet.get());
                return -1;
            }
            int64_t n = av_rescale_q(packet->duration, timeBase, AVRational{1, rate});
            size_t size = 0;
            if (const uint8_t* skip = av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &size);
                skip && size >= 8) {
                const int64_t start = skip[0] | (skip[1] << 8) | (skip[2] << 16) | (int64_t(skip[3]) << 24);
                const int64_t end = skip[4] | (skip[5] << 8) | (skip[6] << 16) | (int64_t(skip[7]) << 24);
                // The start skip may exceed one packet; the decoder carries the
                // rest over to the next ones, so only the sum is meaningful.
                n -= start + end;
            }
            frames += n;
        }
        av_packet_unref(packet.get());
    }
    return std::max<int64_t>(frames, 0);
}

void CopyLayout(AVChannelLayout& to, const AVChannelLayout& from)
{
    av_channel_layout_uninit(&to);
    av_channel_layout_copy(&to, &from);
}

// The frame's layout, with an unspecified order replaced by the default
// layout of its channel count so the converter does not remix.
AVChannelLayout LayoutOf(const AVFrame* frame)
{
    AVChannelLayout layout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.order == AV_CHANNEL_ORDER_CUSTOM)
        av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&layout, &frame->ch_layout);
    return layout;
}

}  // namespace

CFfmpegDecoder::CFfmpegDecoder() = default;

CFfmpegDecoder::~CFfmpegDecoder()
{
    Close();
}

void CFfmpegDecoder::ReleaseHandles()
{
    m_swr.reset();
    m_held.reset();
    m_packet.reset();
    m_frame.reset();
    m_codec.reset();
    m_format.reset();
    av_channel_layout_uninit(&m_inLayout);
    av_channel_layout_uninit(&m_outLayout);
}

void CFfmpegDecoder::Close()
{
    ReleaseHandles();
    m_stream = -1;
    m_inputEnded = false;
    m_decoderDrained = false;
    m_failures = 0;
    m_inRate = 0;
    m_inFormat = -1;
    m_outFormat = AV_SAMPLE_FMT_S16;
    m_rate = 0;
    m_channels = 0;
    m_bytesPerSample = 0;
    m_converted.clear();
    m_converted.shrink_to_fit();
    m_pending = nullptr;
    m_pendingSize = 0;
    m_pendingPos = 0;
    m_totalFrames = 0;
    m_lengthExact = false;
    m_holdLength = false;
    m_framesRead = 0;
    m_fileSize = -1;
}

int32_t CFfmpegDecoder::Open(const std::string& path, int32_t flags)
{
    Close();
    m_foundAudio = false;
    if (!OpenStream(path, flags)) {
        Close();
        return 0;
    }

    const AVStream* stream = m_format->streams[m_stream];
    if (ContainerStatesExactLength(m_format.get(), stream, m_fileSize)) {
        m_totalFrames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, m_rate});
        m_lengthExact = true;
    } else if (!(flags & kNoLengthCount) && CountsByPackets(FormatName()) &&
               (m_totalFrames = CountByPackets(path, m_stream, m_rate)) >= 0) {
        // A damaged frame that decodes to nothing (or a cut last frame) is
        // made up with silence so the stream still ends exactly at the
        // counted length.
        m_lengthExact = true;
        m_holdLength = true;
    } else if (!(flags & kNoLengthCount)) {
        // Decode once to count: the same code path as Read, so the count is
        // what Read will deliver, damaged packets included.
        CFfmpegDecoder counter;
        if (!counter.Open(path, flags | kNoLengthCount) || counter.m_rate != m_rate ||
            counter.FrameBytes() != FrameBytes()) {
            Close();
            return 0;
        }
        std::vector<uint8_t> scratch(size_t(4096) * counter.FrameBytes());
        int64_t frames = 0;
        for (int32_t got; (got = counter.Read(scratch.data(), 4096)) > 0;)
            frames += got;
        m_totalFrames = frames;
        m_lengthExact = true;
    } else {
        int64_t estimate = 0;
        if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
            estimate = av_rescale_q(stream->duration, stream->time_base, AVRational{1, m_rate});
        else if (m_format->duration > 0)
            estimate = av_rescale(m_format->duration, m_rate, AV_TIME_BASE);
        m_totalFrames = estimate;
    }
    return 1;
}

bool CFfmpegDecoder::OpenStream(const std::string& path, int32_t flags)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return false;
    m_format.reset(raw);
    if (avformat_find_stream_info(m_format.get(), nullptr) < 0)
        return false;

    const AVCodec* codec = nullptr;
    m_stream = av_find_best_stream(m_format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (m_stream == AVERROR_STREAM_NOT_FOUND) {
        m_stream = -1;
        return false;
    }
    m_foundAudio = true;
    if (m_stream < 0 || !codec)
        return false;
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        if (int(i) != m_stream)
            m_format->streams[i]->discard = AVDISCARD_ALL;

    const AVStream* stream = m_format->streams[m_stream];
    m_codec.reset(avcodec_alloc_context3(codec));
    if (!m_codec || avcodec_parameters_to_context(m_codec.get(), stream->codecpar) < 0)
        return false;
    m_codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(m_codec.get(), codec, nullptr) < 0)
        return false;

    m_frame.reset(av_frame_alloc());
    m_held.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_frame || !m_held || !m_packet)
        return false;
    if (m_format->pb)
        m_fileSize = avio_size(m_format->pb);
    if (m_fileSize < 0)
        m_fileSize = -1;

    const AVSampleFormat source = m_codec->sample_fmt;
    m_outFormat = (flags & kAllowEightBit) && (source == AV_SAMPLE_FMT_U8 || source == AV_SAMPLE_FMT_U8P)
                      ? AV_SAMPLE_FMT_U8
                      : AV_SAMPLE_FMT_S16;

    // The first decoded frame fixes the delivered rate and channel count:
    // decoders such as HE-AAC only know them once they have decoded.
    return DecodeMore() && m_rate > 0 && m_channels > 0;
}

bool CFfmpegDecoder::ConfigureConverter(const AVFrame* frame)
{
    AVChannelLayout inLayout = LayoutOf(frame);
    SwrContext* raw = nullptr;
    int err = swr_alloc_set_opts2(&raw, &m_outLayout, m_outFormat, m_rate, &inLayout,
                                  AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
    m_swr.reset(raw);
    if (err < 0 || !m_swr || swr_init(m_swr.get()) < 0) {
        av_channel_layout_uninit(&inLayout);
        m_swr.reset();
        return false;
    }
    CopyLayout(m_inLayout, inLayout);
    av_channel_layout_uninit(&inLayout);
    m_inRate = frame->sample_rate;
    m_inFormat = frame->format;
    return true;
}

bool CFfmpegDecoder::ConvertFrame(AVFrame* frame)
{
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0)
        return false;
    if (m_rate == 0) {
        m_rate = frame->sample_rate;
        AVChannelLayout layout = LayoutOf(frame);
        CopyLayout(m_outLayout, layout);
        av_channel_layout_uninit(&layout);
        m_channels = m_outLayout.nb_channels;
        m_bytesPerSample = av_get_bytes_per_sample(m_outFormat);
    }
    AVChannelLayout layout = LayoutOf(frame);
    const bool sameInput = frame->sample_rate == m_inRate && frame->format == m_inFormat &&
                           av_channel_layout_compare(&layout, &m_inLayout) == 0;
    // Already what Read delivers (interleaved, same rate and channels): the
    // frame is read in place instead of being copied through the converter.
    const bool asDelivered = frame->format == m_outFormat && frame->sample_rate == m_rate &&
                             av_channel_layout_compare(&layout, &m_outLayout) == 0;
    av_channel_layout_uninit(&layout);
    if (asDelivered) {
        if (m_swr && !sameInput) {
            // As if the converter had been set up anew for this frame.
            m_swr.reset();
            m_inRate = 0;
            m_inFormat = -1;
        }
        av_frame_unref(m_held.get());
        av_frame_move_ref(m_held.get(), frame);
        m_pending = m_held->extended_data[0];
        m_pendingSize = size_t(m_held->nb_samples) * size_t(FrameBytes());
        m_pendingPos = 0;
        return true;
    }
    if (!(m_swr && sameInput) && !ConfigureConverter(frame))
        return false;

    const int room = swr_get_out_samples(m_swr.get(), frame->nb_samples);
    if (room <= 0)
        return false;
    const size_t roomBytes = size_t(room) * size_t(FrameBytes());
    if (m_converted.size() < roomBytes)
        m_converted.resize(roomBytes);
    uint8_t* out = m_converted.data();
    const int got = swr_convert(m_swr.get(), &out, room, const_cast<const uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    m_pending = m_converted.data();
    m_pendingSize = size_t(std::max(got, 0)) * size_t(FrameBytes());
    m_pendingPos = 0;
    return got > 0;
}

bool CFfmpegDecoder::DecodeMore()
{
    while (!m_decoderDrained) {
        int ret = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (ret == 0) {
            const bool converted = ConvertFrame(m_frame.get());
            av_frame_unref(m_frame.get());
            if (converted) {
                m_failures = 0;
                return true;
            }
            continue;
        }
        if (ret == AVERROR_EOF) {
            m_decoderDrained = true;
            break;
        }
        if (ret != AVERROR(EAGAIN)) {
            if (++m_failures > kMaxConsecutiveFailures)
                m_decoderDrained = true;
            continue;
        }
        if (m_inputEnded) {
            // Flushing was already requested; a decoder that still asks for
            // input has nothing more to give.
            m_decoderDrained = true;
            break;
        }
        ret = av_read_frame(m_format.get(), m_packet.get());
        if (ret < 0) {
            m_inputEnded = true;
            avcodec_send_packet(m_codec.get(), nullptr);
            continue;
        }
        if (m_packet->stream_index == m_stream) {
            ret = avcodec_send_packet(m_codec.get(), m_packet.get());
            if (ret < 0 && ret != AVERROR(EAGAIN) && ++m_failures > kMaxConsecutiveFailures)
                m_decoderDrained = true;
        }
        av_packet_unref(m_packet.get());
    }
    return false;
}

int32_t CFfmpegDecoder::Read(uint8_t* buffer, int32_t maxFrames)
{
    if (!IsOpen() || maxFrames <= 0)
        return 0;
    const size_t frameBytes = size_t(FrameBytes());
    if (m_holdLength)
        maxFrames = int32_t(std::min<int64_t>(maxFrames, m_totalFrames - m_framesRead));
    const size_t wanted = size_t(std::max(maxFrames, 0)) * frameBytes;
    size_t done = 0;
    while (done < wanted) {
        if (m_pendingPos == m_pendingSize && !DecodeMore())
            break;
        const size_t n = std::min(wanted - done, m_pendingSize - m_pendingPos);
        std::memcpy(buffer + done, m_pending + m_pendingPos, n);
        done += n;
        m_pendingPos += n;
    }
    if (m_holdLength && done < wanted) {
        std::memset(buffer + done, m_outFormat == AV_SAMPLE_FMT_U8 ? 0x80 : 0, wanted - done);
        done = wanted;
    }
    const int32_t frames = int32_t(done / frameBytes);
    m_framesRead += frames;
    return frames;
}

std::string CFfmpegDecoder::FormatName() const
{
    return m_format ? m_format->iformat->name : "";
}

std::string CFfmpegDecoder::CodecName() const
{
    return m_codec && m_codec->codec ? m_codec->codec->name : "";
}

int64_t CFfmpegDecoder::BitRate() const
{
    if (!m_format)
        return 0;
    const int64_t stream = m_format->streams[m_stream]->codecpar->bit_rate;
    return stream > 0 ? stream : std::max<int64_t>(m_format->bit_rate, 0);
}

std::vector<std::pair<std::string, std::string>> CFfmpegDecoder::Metadata() const
{
    std::vector<std::pair<std::string, std::string>> out;
    if (!m_format)
        return out;
    for (const AVDictionary* dict : {static_cast<const AVDictionary*>(m_format->metadata),
                                     static_cast<const AVDictionary*>(m_format->streams[m_stream]->metadata)}) {
        const AVDictionaryEntry* e = nullptr;
        while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)))
            out.emplace_back(e->key, e->value);
    }
    return out;
}
