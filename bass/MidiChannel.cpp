#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>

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
// What may still sound after the last channel event: the release of the
// notes that are on. An end marker far behind it (a few bytes can claim
// hours) adds nothing but silence or one held note.
constexpr double kReleaseTailSeconds = 2.0;
// The synthesizer's default gain (0.2) leaves General MIDI pieces far below
// full scale; this brings a typical piece near the level of other sources.
constexpr double kGain = 0.7;

// FluidSynth, and the many libraries it brings (audio drivers, SDL, ...),
// are loaded with the first MIDI file rather than at every start of the
// program; once loaded they stay for the life of the process.
struct FluidSynth {
    decltype(&new_fluid_settings) newSettings = nullptr;
    decltype(&delete_fluid_settings) deleteSettings = nullptr;
    decltype(&fluid_settings_setnum) setNum = nullptr;
    decltype(&fluid_settings_setint) setInt = nullptr;
    decltype(&fluid_settings_setstr) setStr = nullptr;
    decltype(&new_fluid_synth) newSynth = nullptr;
    decltype(&delete_fluid_synth) deleteSynth = nullptr;
    decltype(&fluid_synth_sfload) loadFont = nullptr;
    decltype(&fluid_synth_write_float) writeFloat = nullptr;
    decltype(&new_fluid_player) newPlayer = nullptr;
    decltype(&delete_fluid_player) deletePlayer = nullptr;
    decltype(&fluid_player_add_mem) addMemory = nullptr;
    decltype(&fluid_player_play) play = nullptr;
    decltype(&fluid_set_log_function) setLogFunction = nullptr;
};

const FluidSynth* Fluid()
{
    static const std::optional<FluidSynth> api = []() -> std::optional<FluidSynth> {
        void* library = dlopen(TRANSONIA_FLUIDSYNTH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return std::nullopt;
        FluidSynth f;
        bool found = true;
        auto get = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            found = found && function;
        };
        get(f.newSettings, "new_fluid_settings");
        get(f.deleteSettings, "delete_fluid_settings");
        get(f.setNum, "fluid_settings_setnum");
        get(f.setInt, "fluid_settings_setint");
        get(f.setStr, "fluid_settings_setstr");
        get(f.newSynth, "new_fluid_synth");
        get(f.deleteSynth, "delete_fluid_synth");
        get(f.loadFont, "fluid_synth_sfload");
        get(f.writeFloat, "fluid_synth_write_float");
        get(f.newPlayer, "new_fluid_player");
        get(f.deletePlayer, "delete_fluid_player");
        get(f.addMemory, "fluid_player_add_mem");
        get(f.play, "fluid_player_play");
        get(f.setLogFunction, "fluid_set_log_function");
        if (!found)
            return std::nullopt;
        // The library's messages would go to the terminal.
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            f.setLogFunction(level, nullptr, nullptr);
        return f;
    }();
    return api ? &*api : nullptr;
}

// Objects exist only once the library is loaded.
struct SettingsDeleter {
    void operator()(fluid_settings_t* s) const { Fluid()->deleteSettings(s); }
};
struct SynthDeleter {
    void operator()(fluid_synth_t* s) const { Fluid()->deleteSynth(s); }
};
struct PlayerDeleter {
    void operator()(fluid_player_t* p) const { Fluid()->deletePlayer(p); }
};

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
        // the time of the last event, at most a release tail after the last
        // channel event: the player's own tail (voices dying out, then two
        // more seconds) is cut, and a note that never ends cannot keep the
        // stream alive.
        auto* out = reinterpret_cast<int16_t*>(buffer);
        int64_t done = 0;
        while (done < frames) {
            const int n = int(std::min<int64_t>(frames - done, int64_t(m_block.size() / 2)));
            if (Fluid()->writeFloat(m_synth.get(), n, m_block.data(), 0, 2, m_block.data(), 1, 2) != FLUID_OK)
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
    const double seconds =
        std::min({sequence.seconds, sequence.soundSeconds + kReleaseTailSeconds, kMaxSeconds});
    const int64_t length = std::llround(seconds * rate);
    if (length <= 0)
        return nullptr;

    const FluidSynth* fluid = Fluid();
    if (!fluid)
        return nullptr;
    auto channel = std::make_unique<CMidiChannel>();
    channel->m_settings.reset(fluid->newSettings());
    fluid_settings_t* settings = channel->m_settings.get();
    if (!settings)
        return nullptr;
    fluid->setNum(settings, "synth.sample-rate", double(rate));
    fluid->setNum(settings, "synth.gain", kGain);
    fluid->setInt(settings, "synth.threadsafe-api", 0);
    fluid->setInt(settings, "synth.cpu-cores", 1);
    // With the default "system" source the player follows the wall clock and
    // offline rendering would run ahead of it.
    fluid->setStr(settings, "player.timing-source", "sample");
    channel->m_synth.reset(fluid->newSynth(settings));
    if (!channel->m_synth)
        return nullptr;
    // Without a font the stream still exists (its facts are known) but stays
    // silent; the program checks for the font before it converts.
    for (const std::string& font : fonts)
        if (fluid->loadFont(channel->m_synth.get(), font.c_str(), 1) == FLUID_FAILED)
            return nullptr;
    channel->m_player.reset(fluid->newPlayer(channel->m_synth.get()));
    channel->m_smf = std::move(sequence.smf);
    if (!channel->m_player ||
        fluid->addMemory(channel->m_player.get(), channel->m_smf.data(), channel->m_smf.size()) != FLUID_OK ||
        fluid->play(channel->m_player.get()) != FLUID_OK)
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
