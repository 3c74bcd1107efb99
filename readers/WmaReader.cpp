/*
 * Wraps the Windows Media runtime's synchronous reader as an audio source. A process-wide
 * RuntimeState, reached through State(), holds the entry points once LoadWmRuntime succeeds, and
 * OpenStreams needs them, so the runtime must be loaded before Open. Open selects the first audio
 * stream, reads the text, track, duration and bitrate attributes, and takes the rate and channel
 * count from the first audio output. Read then fetches sample buffers one at a time into m_buffer,
 * and Deliver hands out 16-bit frames from it. Frames left over carry across calls through
 * m_readIndex and m_bufferedFrames.
 */
#include "readers/WmaReader.h"

#include <cstring>

namespace {

// entryPoints is meaningful only while loaded is true. The loader can be swapped by
// SetWmRuntimeLoaderForTesting.
struct RuntimeState {
    bool loaded = false;
    wmrt::RuntimeEntryPoints entryPoints;
    bool (*loader)(wmrt::RuntimeEntryPoints*) = &wmrt::LoadRuntime;
};

RuntimeState& State()
{
    // Function-local static, so the default loader is in place before the first LoadWmRuntime
    // call.
    static RuntimeState state;
    return state;
}

// Track text longer than this is cut before it is parsed.
constexpr size_t kMaxTrackTextBytes = 20;
// The Duration attribute counts 100-ns units, 10,000,000 of them per second.
constexpr int64_t kHundredNsPerSecond = 10000000;

}  // namespace

int32_t LoadWmRuntime()
{
    RuntimeState& s = State();
    // Once loaded, later calls return at once without asking the loader again.
    if (s.loaded)
        return 1;
    wmrt::RuntimeEntryPoints ep;
    // All three creator entry points are required. A partial load clears the entry points and
    // leaves loaded false, so the next call tries again.
    if (!s.loader || !s.loader(&ep) || !ep.CreateSyncReader || !ep.CreateWriter || !ep.CreateProfileManager) {
        s.entryPoints = {};
        return 0;
    }
    s.entryPoints = ep;
    s.loaded = true;
    return 1;
}

bool IsWmRuntimeLoaded() { return State().loaded; }

const wmrt::RuntimeEntryPoints* WmRuntime() { return State().loaded ? &State().entryPoints : nullptr; }

void SetWmRuntimeLoaderForTesting(bool (*loader)(wmrt::RuntimeEntryPoints*))
{
    RuntimeState& s = State();
    // Clearing loaded and entryPoints makes the next LoadWmRuntime call the new loader.
    s.loader = loader ? loader : &wmrt::LoadRuntime;
    s.loaded = false;
    s.entryPoints = {};
}

CWmaReader::CWmaReader() : m_buffer(kInitialBufferSize) {}

CWmaReader::~CWmaReader() { Close(); }

// Example: length 1000 gives 1000 + 125 = 1125, rounded down to 1124, plus 4 = 1128, which leaves
// about an eighth of headroom above the sample.
size_t CWmaReader::GrownBufferSize(size_t length) { return ((length + length / 8) & ~size_t{3}) + 4; }

void CWmaReader::Close()
{
    // The runtime's file is closed only if opening it succeeded; the reader object is released
    // either way.
    if (m_reader && m_opened)
        m_reader->Close();
    m_opened = false;
    m_reader.reset();
    m_title.clear();
    m_artist.clear();
    m_comment.clear();
    m_album.clear();
    m_genre.clear();
    m_year.clear();
    m_copyright.clear();
    m_composer.clear();
    m_trackNumber = 0;
    m_streamNumber = 0;
    m_bufferedFrames = 0;
    m_readIndex = 0;
    ResetFields();
}

int32_t CWmaReader::Open(const std::string& path, int32_t)
{
    // Drops any earlier file first, so tags from a previous source are not carried over.
    Close();
    int32_t ok = OpenStreams(path);
    if (!ok && m_reader && m_opened) {
        // Release the file at once; the reader object stays, so HasAudio
        // still answers 1 as for any file the runtime looked at.
        m_reader->Close();
        m_opened = false;
    }
    return ok;
}

int32_t CWmaReader::OpenStreams(const std::string& path)
{
    const wmrt::RuntimeEntryPoints* rt = WmRuntime();
    // Fails with 0 when the runtime is not loaded.
    if (!rt || !rt->CreateSyncReader || !wmrt::Succeeded(rt->CreateSyncReader(&m_reader)) || !m_reader)
        return 0;
    if (!wmrt::Succeeded(m_reader->Open(path)))
        return 0;
    m_opened = true;

    std::unique_ptr<wmrt::IProfile> profile;
    if (!wmrt::Succeeded(m_reader->GetProfile(&profile)) || !profile)
        return 0;
    // The loop condition ends the scan at the first audio stream. A failing GetStream fails the
    // whole open rather than skipping that stream.
    for (uint32_t i = 0; i < profile->GetStreamCount() && m_streamNumber == 0; ++i) {
        std::unique_ptr<wmrt::IStreamConfig> config;
        if (!wmrt::Succeeded(profile->GetStream(i, &config)))
            return 0;
        if (config->GetStreamType() == wmrt::MajorType::Audio)
            m_streamNumber = config->GetStreamNumber();
    }
    if (m_streamNumber == 0)
        return 0;
    // Only the audio stream is selected, so GetNextSample returns that stream's samples.
    if (!wmrt::Succeeded(m_reader->SetStreamsSelected(m_streamNumber, true)) ||
        !wmrt::Succeeded(m_reader->SetReadStreamSamples(m_streamNumber, false)))
        return 0;

    // An absent attribute is fine; only a runtime error while reading one fails the open.
    if (!ReadAttributes())
        return 0;

    uint32_t outputs = 0;
    if (!wmrt::Succeeded(m_reader->GetOutputCount(&outputs)))
        return 0;
    bool found = false;
    for (uint32_t i = 0; i < outputs && !found; ++i) {
        wmrt::MediaType type;
        if (!wmrt::Succeeded(m_reader->GetOutputProps(i, &type)) || type.major != wmrt::MajorType::Audio)
            continue;
        m_sampleRate = static_cast<int32_t>(type.wave.samplesPerSec);
        m_channels = type.wave.channels;
        found = true;
    }
    if (!found || m_sampleRate <= 0 || m_channels <= 0)
        return 0;
    // More than two channels are delivered as left and right only. Deliver takes the first two
    // values of each frame and steps over the rest, using m_channels as the stride.
    m_outputChannels = m_channels < 3 ? m_channels : 2;
    // Output is taken as 16-bit samples, which Deliver relies on when it copies two bytes per
    // value.
    m_bitsPerSample = 16;
    m_bytesPerSample = 2;
    m_bufferedFrames = 0;
    m_readIndex = 0;
    return 1;
}

int CWmaReader::ReadAttribute(const char* name, wmrt::AttrType* type, std::vector<uint8_t>* value)
{
    wmrt::IHeaderInfo* header = m_reader->HeaderInfo();
    if (!header)
        return -1;
    // First the type and length, then the value into a buffer of that length.
    uint16_t length = 0;
    // A null buffer asks only for the type and length; the second call fills a buffer of that
    // size.
    wmrt::Status s = header->GetAttributeByName(0, name, type, nullptr, &length);
    // NotFound on either call gives 1, so an absent attribute is not an error.
    if (s == wmrt::Status::NotFound)
        return 1;
    if (!wmrt::Succeeded(s))
        return -1;
    value->assign(length, 0);
    s = header->GetAttributeByName(0, name, type, value->data(), &length);
    if (s == wmrt::Status::NotFound)
        return 1;
    if (!wmrt::Succeeded(s))
        return -1;
    // The second call may report a shorter length, and the value is trimmed to it.
    value->resize(length);
    return 0;
}

int CWmaReader::ReadText(const char* name, std::string* text)
{
    wmrt::AttrType type;
    std::vector<uint8_t> value;
    int r = ReadAttribute(name, &type, &value);
    // Only String attributes set the field. Any other type leaves the field as Close cleared it,
    // yet still returns 0.
    if (r == 0 && type == wmrt::AttrType::String)
        *text = wmrt::Utf16ToUtf8(wmrt::TextFromAttributeBytes(value.data(), value.size()));
    return r;
}

int32_t CWmaReader::ReadAttributes()
{
    struct Text {
        const char* name;
        std::string* field;
    };
    const Text texts[] = {{"Title", &m_title},           {"Author", &m_artist},   {"Description", &m_comment},
                          {"WM/AlbumTitle", &m_album},   {"WM/Genre", &m_genre},  {"WM/Year", &m_year},
                          {"Copyright", &m_copyright},   {"WM/Composer", &m_composer}};
    for (const Text& t : texts)
        if (ReadText(t.name, t.field) < 0)
            return 0;

    wmrt::AttrType type;
    std::vector<uint8_t> value;
    int r = ReadAttribute("WM/TrackNumber", &type, &value);
    if (r < 0)
        return 0;
    if (r == 0 && type == wmrt::AttrType::Dword && value.size() >= 4) {
        // Assembles a little-endian DWORD byte by byte. The top byte is widened before its shift
        // so it cannot land in an int's sign bit.
        uint32_t v = value[0] | (value[1] << 8) | (value[2] << 16) | (static_cast<uint32_t>(value[3]) << 24);
        m_trackNumber = static_cast<int32_t>(v);
    } else if (r == 0 && type == wmrt::AttrType::String) {
        std::string text = wmrt::Utf16ToUtf8(wmrt::TextFromAttributeBytes(value.data(), value.size()));
        if (text.size() > kMaxTrackTextBytes)
            text.resize(kMaxTrackTextBytes);
        m_trackNumber = TrackNumberFromText(text);
    }

    r = ReadAttribute("Duration", &type, &value);
    if (r < 0)
        return 0;
    if (r == 0 && type == wmrt::AttrType::Qword && value.size() >= 8) {
        uint64_t v = 0;
        // Builds the little-endian QWORD from the last byte to the first; the mask keeps the
        // result non-negative. Example: 3 minutes is 1,800,000,000 units, giving m_duration 180.
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | value[i];
        m_total = static_cast<int64_t>(v & 0x7FFFFFFFFFFFFFFFull);
        m_duration = static_cast<int32_t>(m_total / kHundredNsPerSecond);
    }

    r = ReadAttribute("Bitrate", &type, &value);
    if (r < 0)
        return 0;
    if (r == 0 && type == wmrt::AttrType::Dword && value.size() >= 4) {
        uint32_t v = value[0] | (value[1] << 8) | (value[2] << 16) | (static_cast<uint32_t>(value[3]) << 24);
        // Bits per second to kilobits, truncating: 128,000 gives 128.
        m_bitRate = static_cast<int32_t>(v / 1000);
    }
    return 1;
}

int32_t CWmaReader::Deliver(int16_t* left, int16_t* right, int32_t delivered)
{
    // The stride stays at least 1, even with a zero channel count.
    const int stride = m_channels > 0 ? m_channels : 1;
    // Stops at kMaxBlockFrames; frames still buffered stay for the next Read.
    while (m_bufferedFrames > 0 && delivered < kMaxBlockFrames) {
        // r starts at 0, so a mono file never reads a second value.
        int16_t l, r = 0;
        std::memcpy(&l, m_buffer.data() + m_readIndex, 2);
        if (m_outputChannels == 2)
            std::memcpy(&r, m_buffer.data() + m_readIndex + 2, 2);
        left[delivered] = l;
        if (m_outputChannels == 2 && right)
            right[delivered] = r;
        m_readIndex += 2 * static_cast<size_t>(stride);
        --m_bufferedFrames;
        ++delivered;
    }
    return delivered;
}

int32_t CWmaReader::Read(int16_t* left, int16_t* right)
{
    // Not open, or no left buffer: nothing is delivered.
    if (!m_reader || !m_opened || !left)
        return 0;
    // Frames buffered by the previous call go out before any new sample is fetched.
    int32_t delivered = Deliver(left, right, 0);
    while (delivered < kMaxBlockFrames) {
        std::unique_ptr<wmrt::Buffer> sample;
        int64_t time = 0, duration = 0;
        uint32_t flags = 0, output = 0;
        uint16_t stream = 0;
        // A failed fetch or no sample ends this call with what has been delivered so far. A return
        // of 0 therefore means no more audio.
        if (!wmrt::Succeeded(
                m_reader->GetNextSample(m_streamNumber, &sample, &time, &duration, &flags, &output, &stream)) ||
            !sample)
            break;
        // Presentation time of the latest sample, in 100-ns units.
        m_position = time;
        uint8_t* data = nullptr;
        uint32_t length = 0;
        if (!wmrt::Succeeded(sample->GetBufferAndLength(&data, &length)))
            break;
        // The buffer only grows. It is overwritten only once all its frames are delivered, because
        // the loop continues only when Deliver stopped short of kMaxBlockFrames.
        if (length > m_buffer.size())
            m_buffer.assign(GrownBufferSize(length), 0);
        std::memcpy(m_buffer.data(), data, length);
        m_readIndex = 0;
        // Counts whole frames only. With 4 channels, 4100 bytes gives 4100 / 8 = 512 frames, and
        // the trailing 4 bytes are dropped.
        m_bufferedFrames = static_cast<int32_t>(length / (2 * static_cast<uint32_t>(m_channels)));
        delivered = Deliver(left, right, delivered);
    }
    return delivered;
}

// Returns 1 whenever a reader object exists, even after a failed open that released the file.
int32_t CWmaReader::HasAudio() { return m_reader ? 1 : 0; }

int32_t CWmaReader::GetTags(TagSet& tags)
{
    tags.title = m_title;
    tags.artist = m_artist;
    tags.album = m_album;
    tags.year = m_year;
    tags.genre = m_genre;
    tags.comment = m_comment;
    // An absent track number still gives the text "0".
    tags.track = std::to_string(m_trackNumber);
    tags.composer = m_composer;
    tags.copyright = m_copyright;
    return 1;
}
