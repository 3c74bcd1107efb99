#include <set>
#include <string>

#include "bass/BassChannel.h"
#include "bass/Bass.h"
#include "common/FfmpegDecoder.h"

namespace bass {

namespace {

// The containers the stream decoders and their add-ons read. Tracker modules
// and anything else the media library happens to know are left to the other
// channel kinds and to the program's generic reader.
bool IsStreamContainer(const std::string& name)
{
    static const std::set<std::string> known = {
        "mp3",  // MPEG-1/2 layers I to III
        "wav", "w64", "aiff", "ogg", "flac", "wv", "adx", "aac", "mov,mp4,m4a,3gp,3g2,mj2",
    };
    return known.count(name) != 0;
}

class CStreamChannel : public CChannel {
public:
    int64_t Render(uint8_t* buffer, int64_t frames) override
    {
        int64_t done = 0;
        while (done < frames) {
            const int32_t got = m_decoder.Read(buffer + done * FrameBytes(),
                                               int32_t(std::min<int64_t>(frames - done, 1 << 20)));
            if (got <= 0)
                break;
            done += got;
        }
        return done;
    }

    CFfmpegDecoder m_decoder;
};

}  // namespace

std::unique_ptr<CChannel> OpenStreamChannel(const std::string& path)
{
    auto channel = std::make_unique<CStreamChannel>();
    CFfmpegDecoder& d = channel->m_decoder;
    if (!d.Open(path, CFfmpegDecoder::kAllowEightBit) || !IsStreamContainer(d.FormatName()) || !d.LengthExact())
        return nullptr;
    channel->kind = kBassKindStream;
    channel->rate = uint32_t(d.SampleRate());
    channel->channels = uint32_t(d.Channels());
    channel->bytesPerSample = uint32_t(d.BytesPerSample());
    channel->lengthFrames = d.TotalFrames();
    channel->fileSize = d.FileSize();
    channel->path = path;
    return channel;
}

}  // namespace bass
