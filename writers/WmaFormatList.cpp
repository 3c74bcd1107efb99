/*
 * Gathers the Windows Media audio formats offered by the runtime's profile manager into a list
 * sorted by sample rate and bit rate, then picks one for a request. BuildWmaFormatList walks every
 * audio codec and format, keeps the stereo-or-mono WMA and WMA Pro ones, and adds each through
 * Insert, which keeps the order and drops duplicates. FindWmaFormat relies on that order to stop
 * at the first format past the request.
 */
#include "writers/WmaFormatList.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "readers/WmaReader.h"

// Walks to the first entry with a higher rate, or the same rate and a higher bit rate, and inserts
// there. With 44100/64000 listed, 44100/48000 goes before it. The duplicate check runs on the way,
// so an equal entry found before that point stops the insert.
bool WmaFormatList::Insert(const wmrt::MediaType& mediaType, uint32_t bitRate)
{
    const uint32_t rate = mediaType.wave.samplesPerSec;
    const uint16_t channels = mediaType.wave.channels;
    auto at = m_formats.begin();
    for (; at != m_formats.end(); ++at) {
        const uint32_t r = at->mediaType.wave.samplesPerSec;
        if (r == rate && at->bitRate == bitRate && at->mediaType.wave.channels == channels)
            return false;
        if (r > rate || (r == rate && at->bitRate > bitRate))
            break;
    }
    m_formats.insert(at, WmaFormat{mediaType, bitRate});
    return true;
}

// Uses the runtime that is currently loaded.
int32_t BuildWmaFormatList(WmaFormatList& list) { return BuildWmaFormatList(list, WmRuntime()); }

int32_t BuildWmaFormatList(WmaFormatList& list, const wmrt::RuntimeEntryPoints* runtime)
{
    if (!runtime || !runtime->CreateProfileManager)
        return 0;
    list.Clear();
    std::unique_ptr<wmrt::IProfileManager> manager;
    if (!wmrt::Succeeded(runtime->CreateProfileManager(&manager)) || !manager)
        return 0;
    // Failures within one codec are recorded but do not stop the other codecs from being listed.
    bool allOk = true;
    uint32_t codecs = 0;
    if (!wmrt::Succeeded(manager->GetCodecInfoCount(wmrt::MajorType::Audio, &codecs)))
        return 0;
    for (uint32_t codec = 0; codec < codecs; ++codec) {
        uint32_t formats = 0;
        if (!wmrt::Succeeded(manager->GetCodecFormatCount(wmrt::MajorType::Audio, codec, &formats))) {
            allOk = false;
            continue;
        }
        for (uint32_t format = 0; format < formats; ++format) {
            std::unique_ptr<wmrt::IStreamConfig> config;
            std::string description;
            if (!wmrt::Succeeded(
                    manager->GetCodecFormatDesc(wmrt::MajorType::Audio, codec, format, &config, &description)) ||
                !config) {
                allOk = false;
                break;  // a failure ends this codec
            }
            std::string upper = description;
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            // The marker is matched after uppercasing, so "(a/v)" in any case is excluded.
            if (upper.find("(A/V)") != std::string::npos)
                continue;  // formats meant for audio with video
            wmrt::MediaType type;
            if (!wmrt::Succeeded(config->GetMediaType(&type))) {
                allOk = false;
                break;
            }
            const uint16_t tag = type.wave.formatTag;
            if (type.major != wmrt::MajorType::Audio ||
                (tag != wmrt::kFormatTagWma && tag != wmrt::kFormatTagWmaPro) || type.wave.channels > 2)
                continue;
            // Duplicates across codecs are dropped silently by Insert.
            list.Insert(type, config->GetBitrate());
        }
    }
    return allOk ? 1 : 0;
}

const WmaFormat* FindWmaFormat(const WmaFormatList& list, int32_t sampleRate, int32_t bitRate, int32_t channels)
{
    const WmaFormat* best = nullptr;
    // 64-bit values keep the bit-rate differences below from overflowing.
    const int64_t requested = bitRate;
    for (const WmaFormat& f : list) {
        if (f.Channels() != channels)
            continue;
        const int64_t rate = f.SampleRate();
        const int64_t br = f.bitRate;
        if (rate == sampleRate) {
            if (br == requested)
                return &f;
            // Requesting 100000 among 64000, 96000 and 128000 at the right rate: 96000 becomes
            // best, then 128000 is 28000 away against 4000, so 96000 is returned. Requesting 80000
            // between 64000 and 96000 gives equal distances of 16000, so 96000 is returned.
            if (br > requested) {
                if (best && best->SampleRate() == sampleRate &&
                    (br - requested) > (requested - static_cast<int64_t>(best->bitRate)))
                    return best;
                return &f;  // a tie goes to the higher bit rate
            }
            best = &f;
        } else if (rate < sampleRate) {
            best = &f;
        } else {
            // The first format above the requested rate is its lowest bit rate, returned unless a
            // format at the requested rate was already chosen.
            if (best && best->SampleRate() == sampleRate)
                return best;
            return &f;
        }
    }
    return best;
}
