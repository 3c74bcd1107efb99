#include <cmath>
#include <cstring>
#include <ostream>

#include <libopenmpt/libopenmpt.hpp>

#include "bass/Bass.h"
#include "bass/BassChannel.h"

namespace bass {

namespace {

// Module files are small; anything this large is not one.
constexpr size_t kMaxModuleBytes = size_t(256) << 20;

// The library reports parsing trouble on a log stream; nothing is shown.
std::ostream& Silent()
{
    static std::ostream sink(nullptr);
    return sink;
}

class CMusicChannel : public CChannel {
public:
    explicit CMusicChannel(std::unique_ptr<openmpt::module> module) : m_module(std::move(module)) {}

    int64_t Render(uint8_t* buffer, int64_t frames) override
    {
        auto* out = reinterpret_cast<int16_t*>(buffer);
        int64_t done = 0;
        try {
            while (!m_ended && done < frames) {
                const size_t want = size_t(std::min<int64_t>(frames - done, 4096));
                const size_t got = m_module->read_interleaved_stereo(int32_t(rate), want, out + done * 2);
                if (got == 0)
                    m_ended = true;
                done += int64_t(got);
            }
        } catch (...) {
            m_ended = true;
        }
        // The stated length is what the library computed beforehand; should
        // rendering stop a few frames short of it, silence makes up the rest.
        if (done < frames) {
            std::memset(out + done * 2, 0, size_t(frames - done) * 4);
            done = frames;
        }
        return done;
    }

    openmpt::module& Module() { return *m_module; }

private:
    std::unique_ptr<openmpt::module> m_module;
    bool m_ended = false;
};

}  // namespace

std::unique_ptr<CChannel> OpenMusicChannel(const std::string& path, uint32_t rate, bool ramping)
{
    std::vector<uint8_t> data;
    if (rate == 0 || !ReadWholeFile(path, data, kMaxModuleBytes) || data.empty())
        return nullptr;
    try {
        auto module = std::make_unique<openmpt::module>(data, Silent());
        module->set_repeat_count(0);
        // -1 is the library's own ramping; 0 turns it off.
        module->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, ramping ? -1 : 0);
        // The library dithers its 16-bit output with random noise by default:
        // the same file would give other bytes on every run.
        module->ctl_set_integer("dither", 0);
        const double seconds = module->get_duration_seconds();
        if (!(seconds > 0) || !std::isfinite(seconds))
            return nullptr;
        auto channel = std::make_unique<CMusicChannel>(std::move(module));
        channel->kind = kBassKindMusic;
        channel->rate = rate;
        channel->channels = 2;
        channel->bytesPerSample = 2;
        channel->lengthFrames = std::llround(seconds * rate);
        channel->path = path;
        // The module's own texts, whatever its file name says its layout is.
        channel->hasOwnTags = true;
        for (const auto& [property, key] : {std::pair<const char*, const char*>{"TITLE", "title"},
                                            {"ARTIST", "artist"}, {"DATE", "date"}, {"COMMENT", "message"}}) {
            const std::string value = channel->Module().get_metadata(key);
            if (!value.empty())
                channel->ownTags[property] = value;
        }
        if (channel->lengthFrames <= 0)
            return nullptr;
        return channel;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace bass
