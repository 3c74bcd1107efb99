/*
 * Encodes 16-bit PCM into a Windows Media Audio file through the Windows Media runtime. The
 * setters store the path, tags, rate, channels, bit rate and the chosen format record; Open then
 * calls Begin, which builds a profile with one audio stream of that format, finds the writer's
 * audio input, sets it to 16-bit PCM, adds the header attributes and starts writing. Write turns
 * each block of samples into one runtime sample with a running timestamp, and Close ends the file.
 * Reset clears every member, so setters must be called again before the next Open.
 */
#include "writers/WmaWriter.h"

#include <cstring>

#include "common/SampleLoops.h"
#include "readers/WmaReader.h"
#include "settings/Settings.h"
#include "writers/OutputCatalogue.h"

namespace {

// Empty text becomes no value, so WriteAttributes offers nothing for it.
std::optional<std::u16string> Wide(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    return wmrt::Utf8ToUtf16(text);
}

// The single audio stream's number; Begin assigns it to the stream in the profile.
constexpr uint16_t kStreamNumber = 1;
// The stream's buffer window in milliseconds, passed to SetBufferWindow.
constexpr uint32_t kBufferWindowMs = 3000;

}  // namespace

WmaRequest ResolveWmaRequest(const Settings& settings, int32_t sourceRate, int32_t sourceChannels)
{
    // Automatic parameters keep the source's channel count and take rate and bit rate from
    // ChooseWmaAutoParams; otherwise all three come from the settings.
    if (settings.WMAAutoEncParam) {
        const WmaAutoParams p = ChooseWmaAutoParams(sourceRate, sourceChannels);
        return {p.sampleRate, p.bitRate, sourceChannels};
    }
    return {settings.WMASampleRate, settings.WMABitRate, settings.WMAChannels};
}

CWmaWriter::~CWmaWriter()
{
    // Not closed: release everything without ending the writing.
    m_writing = false;
    // With m_writing cleared, nothing ends the file; Reset only releases the runtime objects.
    Reset();
}

void CWmaWriter::SetTags(const std::string& title, const std::string& artist, const std::string& album,
                         const std::string& genre, const std::string& year, const std::string& comment,
                         const std::string& composer, const std::string& copyright, int32_t track)
{
    m_title = Wide(title);
    m_artist = Wide(artist);
    m_album = Wide(album);
    m_genre = Wide(genre);
    m_year = Wide(year);
    m_comment = Wide(comment);
    m_composer = Wide(composer);
    m_copyright = Wide(copyright);
    // Stored as unsigned, so a negative track wraps to a large number in the DWORD attribute.
    m_trackNumber = static_cast<uint32_t>(track);
}

void CWmaWriter::SetOutputPath(const std::string& path) { m_path = path; }

void CWmaWriter::SetSampleRate(int32_t rate)
{
    m_sampleRate = rate;
    // Input is always 16-bit PCM, whatever rate or channel count is set.
    m_bitsPerSample = 16;
}

void CWmaWriter::SetChannels(int32_t count)
{
    m_channels = count;
    m_bitsPerSample = 16;
}

void CWmaWriter::SetBitRate(int32_t bitsPerSecond) { m_bitRate = bitsPerSecond; }

// Only the pointer is kept, so the record must still exist when Open runs Begin.
void CWmaWriter::SetCodecParams(const void* record) { m_format = static_cast<const wmrt::MediaType*>(record); }

int32_t CWmaWriter::Open()
{
    if (Begin()) {
        m_sampleTime = 0;
        m_writing = true;
        return 1;
    }
    // A failed Begin may leave some runtime objects created; Reset releases them and clears the
    // settings.
    Reset();
    return 0;
}

bool CWmaWriter::Begin()
{
    using wmrt::Succeeded;
    const wmrt::RuntimeEntryPoints* rt = WmRuntime();
    if (!rt || !rt->CreateWriter || !rt->CreateProfileManager)
        return false;
    if (!Succeeded(rt->CreateWriter(&m_writer)) || !m_writer)
        return false;
    // The header-info interface comes from the writer and is not owned separately; Reset only
    // clears this pointer.
    m_headerInfo = m_writer->HeaderInfo();
    if (!m_headerInfo)
        return false;

    // The profile: one audio stream of the chosen format.
    if (!m_format || m_bitRate <= 0)
        return false;
    std::unique_ptr<wmrt::IProfileManager> manager;
    if (!Succeeded(rt->CreateProfileManager(&manager)) || !manager ||
        !Succeeded(manager->CreateEmptyProfile(wmrt::kProfileVersion9, &m_profile)) || !m_profile)
        return false;
    std::unique_ptr<wmrt::IStreamConfig> stream;
    if (!Succeeded(m_profile->CreateNewStream(wmrt::MajorType::Audio, &stream)) || !stream ||
        !Succeeded(stream->SetMediaType(*m_format)) || !Succeeded(stream->SetStreamName("audio stream")) ||
        !Succeeded(stream->SetConnectionName("audio")) || !Succeeded(stream->SetStreamNumber(kStreamNumber)) ||
        !Succeeded(stream->SetBitrate(static_cast<uint32_t>(m_bitRate))) ||
        !Succeeded(stream->SetBufferWindow(kBufferWindowMs)) || !Succeeded(m_profile->AddStream(*stream)))
        return false;
    if (!Succeeded(m_writer->SetProfile(*m_profile)))
        return false;

    uint32_t inputs = 0;
    if (!Succeeded(m_writer->GetInputCount(&inputs)))
        return false;
    bool found = false;
    // The first input whose type is audio becomes the one Write feeds.
    for (uint32_t i = 0; i < inputs && !found; ++i) {
        wmrt::MediaType type;
        if (Succeeded(m_writer->GetInputProps(i, &type)) && type.major == wmrt::MajorType::Audio) {
            m_inputNumber = i;
            found = true;
        }
    }
    if (!found || m_channels <= 0 || m_sampleRate <= 0)
        return false;

    wmrt::MediaType pcm;
    pcm.major = wmrt::MajorType::Audio;
    pcm.subtype = wmrt::kFormatTagPcm;
    pcm.fixedSizeSamples = true;
    pcm.temporalCompression = false;
    pcm.wave.formatTag = wmrt::kFormatTagPcm;
    pcm.wave.channels = static_cast<uint16_t>(m_channels);
    pcm.wave.samplesPerSec = static_cast<uint32_t>(m_sampleRate);
    pcm.wave.bitsPerSample = 16;
    // For stereo the block is 16 * 2 / 8 = 4 bytes, and at 44100 Hz the byte rate is 176400.
    pcm.wave.blockAlign = static_cast<uint16_t>(16 * m_channels / 8);
    pcm.wave.avgBytesPerSec = static_cast<uint32_t>(16 * m_channels * m_sampleRate / 8);
    pcm.sampleSize = pcm.wave.blockAlign;
    if (!Succeeded(m_writer->SetInputProps(m_inputNumber, pcm)))
        return false;

    // Attributes are added after the input is set and before writing begins, so they land in the
    // header.
    WriteAttributes();

    return Succeeded(m_writer->SetOutputFilename(m_path)) && Succeeded(m_writer->BeginWriting());
}

void CWmaWriter::WriteAttributes()
{
    // The return value of AddAttribute is not checked, so a refused attribute leaves the file
    // without that field.
    auto text = [this](const char* name, const std::optional<std::u16string>& value) {
        // An absent text is offered as nothing, which the runtime refuses.
        std::vector<uint8_t> bytes;
        if (value)
            bytes = wmrt::TextAttributeBytes(*value);
        uint16_t index = 0;
        m_headerInfo->AddAttribute(0, name, &index, wmrt::AttrType::String, 0, value ? bytes.data() : nullptr,
                                   static_cast<uint32_t>(bytes.size()));
    };
    text("Title", m_title);
    text("Author", m_artist);
    // The artist is written both as Author and as album artist.
    text("WM/AlbumArtist", m_artist);
    text("Description", m_comment);
    text("WM/AlbumTitle", m_album);
    text("WM/Genre", m_genre);
    // The track number is laid out as four little-endian bytes, so 3 becomes {3, 0, 0, 0}.
    uint8_t track[4] = {static_cast<uint8_t>(m_trackNumber), static_cast<uint8_t>(m_trackNumber >> 8),
                        static_cast<uint8_t>(m_trackNumber >> 16), static_cast<uint8_t>(m_trackNumber >> 24)};
    uint16_t index = 0;
    m_headerInfo->AddAttribute(0, "WM/TrackNumber", &index, wmrt::AttrType::Dword, 0, track, sizeof track);
    text("WM/Year", m_year);
    text("WM/Composer", m_composer);
    text("Copyright", m_copyright);
}

int32_t CWmaWriter::Write(const int16_t* left, const int16_t* right, int32_t frames)
{
    if (!m_writing || !m_writer || !left)
        return 0;
    // An empty block writes nothing and still counts as success.
    if (frames <= 0)
        return 1;
    // Two bytes per sample per channel: 1152 stereo frames need 4608 bytes.
    const uint32_t size = static_cast<uint32_t>(frames) * static_cast<uint32_t>(m_channels) * 2;
    // One sample serves every block; it is replaced only by a larger one.
    if (!m_sample || m_sample->MaxLength() < size) {
        m_sample.reset();
        if (!wmrt::Succeeded(m_writer->AllocateSample(size, &m_sample)) || !m_sample)
            return 0;
    }
    wmrt::Buffer* sample = m_sample.get();
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!wmrt::Succeeded(sample->GetBufferAndLength(&data, &length)))
        return 0;
    // A missing right channel is replaced by the left, giving identical channels.
    if (m_channels == 2)
        pcm::Interleave16(left, right ? right : left, reinterpret_cast<int16_t*>(data), frames);
    else
        std::memcpy(data, left, static_cast<size_t>(frames) * 2);
    sample->SetLength(size);
    bool ok = wmrt::Succeeded(m_writer->WriteSample(m_inputNumber, m_sampleTime, 0, *sample));
    // Sample times are in 100-nanosecond units: 1152 frames at 44100 Hz add 261224, the fraction
    // dropped.
    m_sampleTime += static_cast<int64_t>(static_cast<double>(frames) * 10000000.0 / m_sampleRate);
    return ok ? 1 : 0;
}

void CWmaWriter::Close()
{
    // Only a file that began writing is ended; after a failed Open there is nothing to end.
    if (m_writing && m_writer) {
        // A file the runtime could not finish (e.g. the disk filled up) is
        // not left behind looking complete.
        if (!wmrt::Succeeded(m_writer->EndWriting()))
            RemoveIncompleteTarget(m_path);
    }
    m_writing = false;
    Reset();
}

void CWmaWriter::Reset()
{
    // The sample is released before the writer that allocated it.
    m_sample.reset();
    m_writer.reset();
    m_headerInfo = nullptr;
    m_profile.reset();
    m_title.reset();
    m_album.reset();
    m_artist.reset();
    m_genre.reset();
    m_year.reset();
    m_comment.reset();
    m_composer.reset();
    m_copyright.reset();
    m_trackNumber = 0;
    m_path.clear();
    m_sampleRate = 0;
    m_bitsPerSample = 0;
    m_channels = 0;
    m_format = nullptr;
    m_bitRate = 0;
    m_inputNumber = 0;
    m_sampleTime = 0;
    m_writing = false;
}
