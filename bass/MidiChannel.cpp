#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fluidsynth.h>

#include "bass/Bass.h"
#include "bass/BassChannel.h"
#include "bass/MidiFile.h"

namespace bass {

namespace {

constexpr size_t kMaxMidiBytes = size_t(16) << 20;
// Longest playing time accepted: a damaged delta time can otherwise claim
// days of silence.
constexpr double kMaxSeconds = 6 * 3600.0;
// The synthesizer's default gain (0.2) leaves General MIDI pieces far below
// full scale; this brings a typical piece near the level of other sources.
constexpr double kGain = 0.7;

struct SettingsDeleter {
    void operator()(fluid_settings_t* s) const { delete_fluid_settings(s); }
};
struct SynthDeleter {
    void operator()(fluid_synth_t* s) const { delete_fluid_synth(s); }
};
struct PlayerDeleter {
    void operator()(fluid_player_t* p) const { delete_fluid_player(p); }
};

void SilenceLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, nullptr, nullptr);
    });
}

class CMidiChannel : public CChannel {
public:
    // The player is created last and must go first.
    ~CMidiChannel() override
    {
        m_player.reset();
        m_synth.reset();
        m_settings.reset();
    }

    int64_t Render(uint8_t* buffer, int64_t frames) override
    {
        // The player follows the synthesizer's sample clock, so events land
        // at their exact sample whatever the speed of rendering. The length is
        // the time of the last event: the player's own tail (voices dying out,
        // then two more seconds) is cut, and a note that never ends cannot
        // keep the stream alive.
        auto* out = reinterpret_cast<int16_t*>(buffer);
        int64_t done = 0;
        while (done < frames) {
            const int n = int(std::min<int64_t>(frames - done, int64_t(m_block.size() / 2)));
            if (fluid_synth_write_float(m_synth.get(), n, m_block.data(), 0, 2, m_block.data(), 1, 2) != FLUID_OK)
                std::fill(m_block.begin(), m_block.begin() + 2 * n, 0.0f);
            for (int i = 0; i < 2 * n; ++i) {
                const float v = m_block[size_t(i)] * 32768.0f;
                out[(done * 2) + i] = int16_t(std::lrint(std::clamp(v, -32768.0f, 32767.0f)));
            }
            done += n;
        }
        return done;
    }

    std::unique_ptr<fluid_settings_t, SettingsDeleter> m_settings;
    std::unique_ptr<fluid_synth_t, SynthDeleter> m_synth;
    std::unique_ptr<fluid_player_t, PlayerDeleter> m_player;
    std::vector<uint8_t> m_smf;  // the player reads from this copy
    std::vector<float> m_block = std::vector<float>(2 * 1024);
};

}  // namespace

std::unique_ptr<CChannel> OpenMidiChannel(const std::string& path, uint32_t rate, const std::vector<std::string>& fonts)
{
    std::vector<uint8_t> file;
    MidiSequence sequence;
    if (rate == 0 || !ReadWholeFile(path, file, kMaxMidiBytes) || !ParseMidiFile(file, sequence))
        return nullptr;
    const double seconds = std::min(sequence.seconds, kMaxSeconds);
    const int64_t length = std::llround(seconds * rate);
    if (length <= 0)
        return nullptr;

    SilenceLibraryLog();
    auto channel = std::make_unique<CMidiChannel>();
    channel->m_settings.reset(new_fluid_settings());
    fluid_settings_t* settings = channel->m_settings.get();
    if (!settings)
        return nullptr;
    fluid_settings_setnum(settings, "synth.sample-rate", double(rate));
    fluid_settings_setnum(settings, "synth.gain", kGain);
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    // With the default "system" source the player follows the wall clock and
    // offline rendering would run ahead of it.
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    channel->m_synth.reset(new_fluid_synth(settings));
    if (!channel->m_synth)
        return nullptr;
    // Without a font the stream still exists (its facts are known) but stays
    // silent; the program checks for the font before it converts.
    for (const std::string& font : fonts)
        if (fluid_synth_sfload(channel->m_synth.get(), font.c_str(), 1) == FLUID_FAILED)
            return nullptr;
    channel->m_player.reset(new_fluid_player(channel->m_synth.get()));
    channel->m_smf = std::move(sequence.smf);
    if (!channel->m_player ||
        fluid_player_add_mem(channel->m_player.get(), channel->m_smf.data(), channel->m_smf.size()) != FLUID_OK ||
        fluid_player_play(channel->m_player.get()) != FLUID_OK)
        return nullptr;

    channel->kind = kBassKindMidi;
    channel->rate = rate;
    channel->channels = 2;
    channel->bytesPerSample = 2;
    channel->lengthFrames = length;
    channel->path = path;
    channel->fileSize = int64_t(file.size());
    return channel;
}

bool IsSoundFont(const std::string& path)
{
    std::vector<uint8_t> head;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t b[12] = {};
    const size_t n = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    return n == sizeof b && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "sfbk", 4) == 0;
}

}  // namespace bass
