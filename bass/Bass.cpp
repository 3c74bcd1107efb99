/*
 * Implements the BASS_* and TAGS_Read entry points for decoding only, over one process-wide State
 * guarded by a single mutex. Creation calls accept only whole files named by path. They build a
 * bass::CChannel outside the lock, then register it under a fresh handle. Queries, reads and frees
 * look the handle up under the lock, and an unknown handle gives 0, -1, kBassUnknown64 or
 * kBassEndOfData by call. Init, config and plugin calls only record values, since nothing is
 * played.
 */
#include "bass/Bass.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bass/BassChannel.h"

namespace {

// The add-ons the program ships with: their decoders are part of this layer.
constexpr const char* kAddOns[] = {"bassflac.dll", "basscd.dll", "basswv.dll",
                                   "bass_aac.dll", "bass_adx.dll", "bass_alac.dll"};
// Add-on handles are kAddOnBase + index + 1, and NewHandle keeps channel and font handles below
// kAddOnBase.
constexpr BassHandle kAddOnBase = 0x7A000000;
constexpr uint32_t kDefaultRate = 44100;

// Shared by every entry point. Each access to it happens under lock, and channel opening and tag
// reading run with the lock released.
struct State {
    std::mutex lock;
    bool initialised = false;
    uint32_t rate = kDefaultRate;
    uint32_t updatePeriod = 100;
    BassHandle next = 0x10000;
    std::map<BassHandle, std::unique_ptr<bass::CChannel>> channels;
    std::map<BassHandle, std::string> fonts;
    std::vector<std::string> defaultFonts;
    // Set by BASS_PluginLoad and cleared by BASS_PluginFree. BASS_Free leaves it as it is.
    uint32_t addOnsLoaded = 0;  // bit i: kAddOns[i]
    std::string tagText;
};

State& S()
{
    static State state;
    return state;
}

// Channels and fonts draw from this one counter. On reaching kAddOnBase it restarts at 0x10000.
BassHandle NewHandle(State& s)
{
    BassHandle h = s.next++;
    if (s.next >= kAddOnBase)
        s.next = 0x10000;
    return h;
}

bass::CChannel* Find(State& s, BassHandle h)
{
    auto it = s.channels.find(h);
    return it == s.channels.end() ? nullptr : it->second.get();
}

// The path argument of the creation calls: only files, whole.
const char* FilePath(BassBool inMemory, const void* path, uint64_t offset, uint64_t length)
{
    // In-memory sources and byte ranges are refused, so the creation calls return handle 0 for
    // them.
    if (inMemory || !path || offset != 0 || length != 0)
        return nullptr;
    return static_cast<const char*>(path);
}

BassHandle Register(State& s, std::unique_ptr<bass::CChannel> channel)
{
    // A failed open yields a null channel, which the caller gets back as handle 0.
    if (!channel)
        return 0;
    BassHandle h = NewHandle(s);
    s.channels[h] = std::move(channel);
    return h;
}

BassBool FreeOfKind(BassHandle h, bool music)
{
    State& s = S();
    std::lock_guard guard(s.lock);
    auto it = s.channels.find(h);
    // Refuses a handle of the other kind, so BASS_StreamFree cannot free a music channel and
    // BASS_MusicFree cannot free a stream.
    if (it == s.channels.end() || (it->second->kind == kBassKindMusic) != music)
        return 0;
    s.channels.erase(it);
    return 1;
}

}  // namespace

namespace bass {

// Reads in 64 KiB chunks. It returns false when the file cannot be opened, when it would exceed
// limit bytes, or on a read error. On false, data may hold a partial read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, size_t limit)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    data.clear();
    uint8_t chunk[65536];
    bool ok = true;
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
        if (data.size() + n > limit) {
            ok = false;
            break;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
    ok = ok && !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace bass

uint32_t BASS_GetVersion()
{
    return kBassVersion;
}

BassBool BASS_SetConfig(uint32_t option, uint32_t value)
{
    State& s = S();
    std::lock_guard guard(s.lock);
    if (option != kBassConfigUpdatePeriod)
        return 0;
    s.updatePeriod = value;  // nothing plays, so nothing is updated either way
    return 1;
}

BassBool BASS_Init(int32_t device, uint32_t rate, uint32_t, void*, const void*)
{
    State& s = S();
    std::lock_guard guard(s.lock);
    // Only device 0 is accepted, and a second init is refused until BASS_Free. A rate of 0 falls
    // back to 44100.
    if (device != 0 || s.initialised)
        return 0;
    s.initialised = true;
    s.rate = rate ? rate : kDefaultRate;
    return 1;
}

// Drops every channel, font and default font, which invalidates their handles. Returns 1 only if
// Init had succeeded before.
BassBool BASS_Free()
{
    State& s = S();
    std::lock_guard guard(s.lock);
    const bool was = s.initialised;
    s.channels.clear();
    s.fonts.clear();
    s.defaultFonts.clear();
    s.initialised = false;
    s.rate = kDefaultRate;
    return was ? 1 : 0;
}

BassHandle BASS_PluginLoad(const char* path, uint32_t)
{
    if (!path)
        return 0;
    // Matches on the name after the last '/'. For example, ".../bassflac.dll" is index 0 and gets
    // handle 0x7A000001.
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    State& s = S();
    std::lock_guard guard(s.lock);
    for (uint32_t i = 0; i < std::size(kAddOns); ++i) {
        if (std::strcmp(name, kAddOns[i]) == 0) {
            s.addOnsLoaded |= 1u << i;
            return kAddOnBase + i + 1;
        }
    }
    return 0;
}

BassBool BASS_PluginFree(BassHandle plugin)
{
    State& s = S();
    std::lock_guard guard(s.lock);
    // Handle 0 unloads every add-on at once.
    if (plugin == 0) {
        s.addOnsLoaded = 0;
        return 1;
    }
    const uint32_t i = plugin - kAddOnBase - 1;
    // The plugin <= kAddOnBase test catches handles whose subtraction above wrapped around in
    // unsigned arithmetic.
    if (plugin <= kAddOnBase || i >= std::size(kAddOns) || !(s.addOnsLoaded & (1u << i)))
        return 0;
    s.addOnsLoaded &= ~(1u << i);
    return 1;
}

BassHandle BASS_StreamCreateFile(BassBool inMemory, const void* path, uint64_t offset, uint64_t length, uint32_t)
{
    const char* file = FilePath(inMemory, path, offset, length);
    if (!file)
        return 0;
    auto channel = bass::OpenStreamChannel(file);  // outside the lock: may decode the whole file
    State& s = S();
    std::lock_guard guard(s.lock);
    return Register(s, std::move(channel));
}

BassHandle BASS_MusicLoad(BassBool inMemory, const void* path, uint64_t offset, uint32_t length, uint32_t flags,
                          uint32_t rate)
{
    const char* file = FilePath(inMemory, path, offset, length);
    if (!file)
        return 0;
    // A rate of 0 takes the rate set by BASS_Init, or 44100 when none was given. The lock is
    // released before the channel opens.
    uint32_t useRate = rate;
    if (!useRate) {
        State& s = S();
        std::lock_guard guard(s.lock);
        useRate = s.rate;
    }
    auto channel = bass::OpenMusicChannel(file, useRate, (flags & kBassMusicRamp) != 0);
    State& s = S();
    std::lock_guard guard(s.lock);
    return Register(s, std::move(channel));
}

BassHandle BASS_MIDI_StreamCreateFile(BassBool inMemory, const void* path, uint64_t offset, uint64_t length,
                                      uint32_t, uint32_t rate)
{
    const char* file = FilePath(inMemory, path, offset, length);
    if (!file)
        return 0;
    std::vector<std::string> fonts;
    uint32_t useRate = rate;
    {
        State& s = S();
        std::lock_guard guard(s.lock);
        // Copies the default fonts under the lock so that the channel can open unlocked. Later
        // BASS_MIDI_StreamSetFonts calls do not affect this stream.
        fonts = s.defaultFonts;
        if (!useRate)
            useRate = s.rate;
    }
    auto channel = bass::OpenMidiChannel(file, useRate, fonts);
    State& s = S();
    std::lock_guard guard(s.lock);
    return Register(s, std::move(channel));
}

uint64_t BASS_ChannelGetLength(BassHandle h, uint32_t mode)
{
    State& s = S();
    std::lock_guard guard(s.lock);
    const bass::CChannel* c = Find(s, h);
    // Only byte mode is answered. The length is frames times FrameBytes().
    if (!c || mode != kBassPosByte)
        return kBassUnknown64;
    return uint64_t(c->lengthFrames) * c->FrameBytes();
}

double BASS_ChannelBytes2Seconds(BassHandle h, uint64_t bytes)
{
    State& s = S();
    std::lock_guard guard(s.lock);
    const bass::CChannel* c = Find(s, h);
    // Example: at a rate of 44100 and 4 bytes per frame, 176400 bytes gives 1.0 second.
    if (!c || !c->rate || !c->FrameBytes())
        return -1;
    return double(bytes) / (double(c->rate) * c->FrameBytes());
}

BassBool BASS_ChannelGetInfo(BassHandle h, BassChannelInfo* info)
{
    State& s = S();
    std::lock_guard guard(s.lock);
    const bass::CChannel* c = Find(s, h);
    if (!c || !info)
        return 0;
    info->rate = c->rate;
    info->channels = c->channels;
    info->flags = c->bytesPerSample == 1 ? kBassSample8Bits : 0;
    info->kind = c->kind;
    return 1;
}

uint64_t BASS_StreamGetFilePosition(BassHandle h, uint32_t mode)
{
    State& s = S();
    std::lock_guard guard(s.lock);
    const bass::CChannel* c = Find(s, h);
    // Music channels and channels with a negative fileSize have no file size to report.
    if (!c || c->kind == kBassKindMusic || mode != kBassFilePosEnd || c->fileSize < 0)
        return kBassUnknown64;
    return uint64_t(c->fileSize);
}

uint32_t BASS_ChannelGetData(BassHandle h, void* buffer, uint32_t length)
{
    State& s = S();
    std::lock_guard guard(s.lock);
    bass::CChannel* c = Find(s, h);
    if (!c || !buffer)
        return kBassEndOfData;
    // Exhausted channels, missing buffers and Render results of 0 or less all report
    // kBassEndOfData.
    const int64_t left = c->lengthFrames - c->positionFrames;
    if (left <= 0)
        return kBassEndOfData;
    // Only whole frames are delivered. With 4-byte frames, a length of 10 gives 2 frames, or 8
    // bytes. A length below one frame returns 0 rather than end of data.
    const int64_t frames = std::min<int64_t>(length / c->FrameBytes(), left);
    if (frames == 0)
        return 0;
    const int64_t got = c->Render(static_cast<uint8_t*>(buffer), frames);
    if (got <= 0)
        return kBassEndOfData;
    c->positionFrames += got;
    return uint32_t(got * c->FrameBytes());
}

uint64_t BASS_ChannelGetPosition(BassHandle h, uint32_t mode)
{
    State& s = S();
    std::lock_guard guard(s.lock);
    const bass::CChannel* c = Find(s, h);
    if (!c || mode != kBassPosByte)
        return kBassUnknown64;
    return uint64_t(c->positionFrames) * c->FrameBytes();
}

BassBool BASS_StreamFree(BassHandle h)
{
    return FreeOfKind(h, false);
}

BassBool BASS_MusicFree(BassHandle h)
{
    return FreeOfKind(h, true);
}

BassHandle BASS_MIDI_FontInit(const void* path, uint32_t)
{
    if (!path)
        return 0;
    // Only files that bass::IsSoundFont accepts get a handle, drawn from the same counter as
    // channels.
    const std::string file = static_cast<const char*>(path);
    if (!bass::IsSoundFont(file))
        return 0;
    State& s = S();
    std::lock_guard guard(s.lock);
    BassHandle h = NewHandle(s);
    s.fonts[h] = file;
    return h;
}

BassBool BASS_MIDI_StreamSetFonts(BassHandle stream, const BassMidiFont* fonts, uint32_t count)
{
    State& s = S();
    std::lock_guard guard(s.lock);
    // Fonts of a stream that already renders are fixed at its creation;
    // only the defaults for new streams can be set.
    if (stream != 0 || (count && !fonts))
        return 0;
    std::vector<std::string> chosen;
    for (uint32_t i = 0; i < count; ++i) {
        auto it = s.fonts.find(fonts[i].font);
        if (it == s.fonts.end())
            return 0;
        chosen.push_back(it->second);
    }
    s.defaultFonts = std::move(chosen);
    return 1;
}

const char* TAGS_Read(BassHandle h, const char* format)
{
    // Copies the channel's path and its own tags under the lock, then reads tag text with the lock
    // released. An unknown handle yields "".
    std::string path;
    std::map<std::string, std::string> own;
    bool hasOwn = false;
    State& s = S();
    {
        std::lock_guard guard(s.lock);
        const bass::CChannel* c = Find(s, h);
        if (c) {
            path = c->path;
            own = c->ownTags;
            hasOwn = c->hasOwnTags;
        }
    }
    std::string text = path.empty() ? std::string() : bass::ReadTagText(path, format, hasOwn ? &own : nullptr);
    std::lock_guard guard(s.lock);
    // The returned pointer refers to shared text, which the next TAGS_Read call replaces.
    s.tagText = std::move(text);
    return s.tagText.c_str();
}
