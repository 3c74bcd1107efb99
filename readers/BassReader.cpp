/*
 * Opens audio through the BASS library as a decode-only channel and hands it out in 16-bit planar
 * blocks. The file also holds the library's start-up, its shutdown and the default MIDI sound
 * font. Open chooses the channel type from the file extension and from what the library accepts,
 * records length, rate and channels, and sizes one reusable buffer. Read then pulls raw PCM into
 * that buffer, or straight into the left plane for 16-bit mono, splits or folds it into the planes
 * and refreshes the byte position. StartBass has to succeed before any Open can find a channel.
 */
#include "readers/BassReader.h"

#include <cmath>
#include <cstring>
#include <filesystem>

#include "common/SampleLoops.h"
#include "readers/SourceType.h"
#include "readers/Utf8ToAnsi.h"
#include "readers/codecs/FoldToStereo.h"

#ifndef TRANSONIA_DATA_DIR
#define TRANSONIA_DATA_DIR "/usr/local/share/transonia"
#endif

namespace {

constexpr uint32_t kMusicFlags = kBassDecodeOnly | kBassMusicPrescan | kBassMusicRamp;  // 0x220200

constexpr const char* kAddOns[] = {"bassflac.dll", "basscd.dll", "basswv.dll",
                                   "bass_aac.dll", "bass_adx.dll", "bass_alac.dll"};

constexpr const char* kSoundFontFile = "ct4mgm.sf2";

// Joins without doubling the separator: "/opt/t/" and "a.sf2" give "/opt/t/a.sf2", and an empty
// folder gives the bare name.
std::string JoinFolder(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

CBassReader::~CBassReader()
{
    Close();
}

void CBassReader::Close()
{
    // Modules come from BASS_MusicLoad and must be freed by the matching call, so m_kind is
    // checked here, before it is reset below.
    if (m_channel) {
        if (m_kind == kTrackerModule)
            BASS_MusicFree(m_channel);
        else
            BASS_StreamFree(m_channel);
        m_channel = 0;
    }
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    // Open relies on this reset, because its extension test only ever sets the MP3 and MIDI kinds
    // and leaves kStream for everything else.
    m_kind = kStream;
    m_eightBit = false;
    m_path.clear();
    ResetFields();
}

int32_t CBassReader::Open(const std::string& path, int32_t preferredRate)
{
    Close();
    const std::string ext = FileExtensionLower(path);
    if (ext == ".mp3")
        m_kind = kMp3Stream;
    else if (ext == ".midi" || ext == ".mid" || ext == ".rmi" || ext == ".kar")
        m_kind = kMidiStream;

    // A preferred rate of zero or less becomes 0 and is passed on that way; plain streams take no
    // rate at all.
    const uint32_t rate = preferredRate > 0 ? uint32_t(preferredRate) : 0;
    if (m_kind == kMidiStream) {
        m_channel = BASS_MIDI_StreamCreateFile(0, path.c_str(), 0, 0, kBassDecodeOnly, rate);
    } else {
        m_channel = BASS_StreamCreateFile(0, path.c_str(), 0, 0, kBassDecodeOnly);
        if (!m_channel) {
            // Anything the stream decoders and add-ons reject is retried as a tracker module; MIDI
            // files get no such fallback.
            m_channel = BASS_MusicLoad(0, path.c_str(), 0, 0, kMusicFlags, rate);
            if (m_channel)
                m_kind = kTrackerModule;
        }
    }
    if (!m_channel) {
        Close();
        return 0;
    }

    const uint64_t length = BASS_ChannelGetLength(m_channel, kBassPosByte);
    BassChannelInfo info;
    // A zero or unknown length is refused, because progress and the end of MIDI and modules are
    // measured against this byte count.
    if (length == 0 || length == kBassUnknown64 || !BASS_ChannelGetInfo(m_channel, &info) || info.rate == 0 ||
        info.channels == 0) {
        Close();
        return 0;
    }
    m_total = int64_t(length);
    const double seconds = BASS_ChannelBytes2Seconds(m_channel, length);
    m_duration = seconds > 0 ? int32_t(seconds) : 0;
    m_sampleRate = int32_t(info.rate);
    m_channels = int32_t(info.channels);
    m_outputChannels = m_channels == 1 ? 1 : 2;
    m_bitsPerSample = 16;
    m_bytesPerSample = 2;
    m_eightBit = (info.flags & kBassSample8Bits) != 0;
    // Bytes per sample as the library delivers them; Read8 widens 8-bit channels to 16 bits.
    const int32_t delivered = m_eightBit ? 1 : 2;

    const uint64_t fileSize = BASS_StreamGetFilePosition(m_channel, kBassFilePosEnd);
    // The average bit rate in kbit/s is file bytes over playing time: 4,000,000 bytes in 250 s
    // gives 4e6 / 31250 = 128. Without a file size the PCM rate is used instead, for example 2 x 8
    // x 44100 x 2 / 1000 = 1411 for 16-bit stereo.
    if (seconds > 0 && fileSize != kBassUnknown64)
        m_bitRate = int32_t(std::lround(double(fileSize) / (seconds * 125)));
    else
        m_bitRate = delivered * 8 * m_sampleRate * m_channels / 1000;

    // The buffer is sized for the output channels only, so sources with more channels yield fewer
    // frames per read. For example, 6 channels of 16 bits fill the 2 x 2 x kMaxBlockFrames bytes
    // with a third as many frames.
    m_buffer.assign(size_t(m_outputChannels) * delivered * kMaxBlockFrames, 0);
    m_path = path;
    return 1;
}

int32_t CBassReader::Read(int16_t* left, int16_t* right)
{
    if (!m_channel)
        return 0;
    const int32_t frames = m_eightBit ? Read8(left, right) : Read16(left, right);
    // Refreshed after every block, so the position counts decoded PCM bytes in the source's own
    // channel count and sample size.
    m_position = int64_t(BASS_ChannelGetPosition(m_channel, kBassPosByte));
    return frames;
}

int32_t CBassReader::Read16(int16_t* left, int16_t* right)
{
    if (m_channels == 1) {
        // Mono 16-bit data needs no reordering; the buffer's byte size equals the left plane's
        // capacity, so it can be read there directly.
        const uint32_t got = BASS_ChannelGetData(m_channel, left, uint32_t(m_buffer.size()));
        // The end-of-data value also stands for errors; byte counts become frames by halving.
        return got == kBassEndOfData ? 0 : int32_t(got / 2);
    }
    const uint32_t got = BASS_ChannelGetData(m_channel, m_buffer.data(), uint32_t(m_buffer.size()));
    if (got == kBassEndOfData)
        return 0;
    const int32_t samples = int32_t(got / 2);
    const auto* s = reinterpret_cast<const int16_t*>(m_buffer.data());
    if (m_channels == 2) {
        const int32_t frames = samples / 2;
        pcm::Deinterleave16(s, left, right, frames);
        return frames;
    }
    // Integer division drops a trailing partial frame.
    const int32_t frames = samples / m_channels;
    // At most the first eight channels of each frame are copied into scratch; the zeroed slots
    // stay defined when there are fewer than eight.
    int16_t scratch[8] = {};
    const int used = m_channels < 8 ? m_channels : 8;
    for (int32_t i = 0; i < frames; ++i) {
        std::memcpy(scratch, s + size_t(i) * m_channels, size_t(used) * 2);
        FoldToStereo(m_channels, scratch, &left[i], &right[i]);
    }
    return frames;
}

int32_t CBassReader::Read8(int16_t* left, int16_t* right)
{
    const uint32_t got = BASS_ChannelGetData(m_channel, m_buffer.data(), uint32_t(m_buffer.size()));
    if (got == kBassEndOfData)
        return 0;
    const uint8_t* s = m_buffer.data();
    // Unsigned 8-bit samples centred on 128 become signed 16-bit: 0 gives -32768, 128 gives 0 and
    // 255 gives 32512.
    auto widen = [](uint8_t b) { return int16_t((int(b) - 128) * 256); };
    if (m_channels == 1) {
        for (uint32_t i = 0; i < got; ++i)
            left[i] = widen(s[i]);
        return int32_t(got);
    }
    if (m_channels == 2) {
        const int32_t frames = int32_t(got / 2);
        for (int32_t i = 0; i < frames; ++i) {
            left[i] = widen(s[2 * i]);
            right[i] = widen(s[2 * i + 1]);
        }
        return frames;
    }
    const int32_t frames = int32_t(got) / m_channels;
    int16_t scratch[8] = {};
    const int used = m_channels < 8 ? m_channels : 8;
    for (int32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < used; ++c)
            scratch[c] = widen(s[size_t(i) * m_channels + c]);
        FoldToStereo(m_channels, scratch, &left[i], &right[i]);
    }
    return frames;
}

int64_t CBassReader::GetPosition()
{
    return m_channel ? int64_t(BASS_ChannelGetPosition(m_channel, kBassPosByte)) : 0;
}

void CBassReader::SplitTagText(const std::string& text, TagSet& tags)
{
    // Line order of kTagFormat, as TagSet slots.
    std::string* const fields[8] = {&tags.track, &tags.title,   &tags.artist,  &tags.album,
                                    &tags.genre, &tags.year, &tags.comment, &tags.composer};
    size_t start = 0;
    for (int i = 0; i < 8; ++i) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
            return;
        *fields[i] = text.substr(start, end - start);
        start = end + 1;
    }
    tags.copyright = text.substr(start);
}

int32_t CBassReader::GetTags(TagSet& tags)
{
    if (!m_channel)
        return 0;
    const char* raw = TAGS_Read(m_channel, kTagFormat);
    if (!raw || !*raw)
        return 0;
    std::string text = raw;
    // MP3 tag text is used as returned, while other sources are converted from UTF-8. A failed
    // conversion reports no tags and leaves tags untouched.
    if (m_kind != kMp3Stream) {
        auto converted = Utf8ToAnsi(text);
        if (!converted)
            return 0;
        text = std::move(*converted);
    }
    SplitTagText(text, tags);
    return 1;
}

BassStartup StartBass(const std::string& programFolder)
{
    // Only the high word of the version is compared; a mismatch stops start-up before anything is
    // initialised.
    if ((BASS_GetVersion() >> 16) != 0x0204)
        return BassStartup::WrongVersion;
    BASS_SetConfig(kBassConfigUpdatePeriod, 0);
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
        return BassStartup::InitFailed;
    // Plug-in load results are ignored, so a missing add-on only removes the formats it would
    // decode.
    for (const char* addOn : kAddOns)
        BASS_PluginLoad(JoinFolder(programFolder, addOn).c_str(), 0);
    return BassStartup::Ready;
}

void ReleaseBass()
{
    BASS_Free();
    BASS_PluginFree(0);
}

std::string FindSoundFont(const std::string& programFolder)
{
    // The error_code overloads keep an unreadable folder from throwing; such a candidate simply
    // counts as absent.
    std::error_code ec;
    const std::string beside = JoinFolder(programFolder, kSoundFontFile);
    if (std::filesystem::is_regular_file(beside, ec))
        return beside;
    // An installed program keeps its data in share/transonia beside bin/.
    const std::string relative = JoinFolder(JoinFolder(programFolder, "../share/transonia"), kSoundFontFile);
    if (std::filesystem::is_regular_file(relative, ec))
        return relative;
    const std::string installed = JoinFolder(TRANSONIA_DATA_DIR, kSoundFontFile);
    if (std::filesystem::is_regular_file(installed, ec))
        return installed;
    return {};
}

int32_t InstallMidiSoundFont(const std::string& programFolder)
{
    const std::string path = FindSoundFont(programFolder);
    if (path.empty())
        return 0;
    const BassHandle font = BASS_MIDI_FontInit(path.c_str(), 0);
    if (!font)
        return 0;
    // The one-entry font list is set on handle 0 rather than on a channel, and the library's
    // result is returned unchanged.
    const BassMidiFont list[1] = {{font, -1, 0}};
    return BASS_MIDI_StreamSetFonts(0, list, 1);
}
