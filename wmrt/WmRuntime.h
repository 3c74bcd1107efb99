#pragma once

// The program's own Windows Media runtime: the operations the Windows Media
// reader, writer and format list need, built on the media library (ASF
// demuxer and muxer, the WMA decoders and the wmav2 encoder).
//
// Objects are reached through abstract interfaces created by the three entry
// points of RuntimeEntryPoints, so a test can stand in for the whole runtime.
// Every operation reports a Status; nothing throws across this boundary.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wmrt {

enum class Status : int32_t {
    Ok = 0,
    Fail,              // unspecified failure
    InvalidArgument,
    NotFound,          // attribute, stream or output not present
    NoMoreSamples,     // end of the stream
    BufferTooSmall,
    OutOfMemory,
    IoError,           // the file could not be read or written (disk full, ...)
    Unsupported,       // a format or attribute type this runtime cannot handle
    WrongState,        // called in the wrong order (e.g. writing before BeginWriting)
};

inline bool Succeeded(Status s) { return s == Status::Ok; }

// Wave format tags (the audio subtype of a media type).
inline constexpr uint16_t kFormatTagPcm = 0x0001;
inline constexpr uint16_t kFormatTagWma = 0x0161;     // Windows Media Audio (version 2)
inline constexpr uint16_t kFormatTagWmaPro = 0x0162;  // Windows Media Audio Professional

// Profile version of the 9 series.
inline constexpr uint32_t kProfileVersion9 = 0x90000;

enum class MajorType { Audio, Video, Script, Other };

// The WAVEFORMATEX record: the fixed 18 bytes plus the codec's extra bytes.
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> extra;  // cbSize = extra.size()

    bool operator==(const WaveFormat&) const = default;
};

struct MediaType {
    MajorType major = MajorType::Other;
    uint16_t subtype = 0;  // audio: the wave format tag
    bool fixedSizeSamples = false;
    bool temporalCompression = false;
    uint32_t sampleSize = 0;
    WaveFormat wave;  // audio only

    bool operator==(const MediaType&) const = default;
};

// Attribute data types as the ASF header stores them.
enum class AttrType : uint16_t { String = 0, Binary = 1, Bool = 2, Dword = 3, Qword = 4, Word = 5, Guid = 6 };

// A block of sample data: a decoded sample from the reader, or a buffer the
// writer hands out for PCM input.
class Buffer {
public:
    explicit Buffer(uint32_t maxLength) : m_data(maxLength) {}
    uint8_t* Data() { return m_data.data(); }
    const uint8_t* Data() const { return m_data.data(); }
    uint32_t Length() const { return m_length; }
    uint32_t MaxLength() const { return static_cast<uint32_t>(m_data.size()); }
    Status GetBufferAndLength(uint8_t** data, uint32_t* length);
    Status SetLength(uint32_t length);

private:
    std::vector<uint8_t> m_data;
    uint32_t m_length = 0;
};

class IStreamConfig {
public:
    virtual ~IStreamConfig() = default;
    virtual MajorType GetStreamType() const = 0;
    virtual uint16_t GetStreamNumber() const = 0;
    virtual Status SetStreamNumber(uint16_t number) = 0;
    virtual Status SetStreamName(const std::string& name) = 0;
    virtual Status SetConnectionName(const std::string& name) = 0;
    virtual uint32_t GetBitrate() const = 0;
    virtual Status SetBitrate(uint32_t bitsPerSecond) = 0;
    virtual Status SetBufferWindow(uint32_t milliseconds) = 0;
    virtual Status GetMediaType(MediaType* type) const = 0;
    virtual Status SetMediaType(const MediaType& type) = 0;
    virtual std::unique_ptr<IStreamConfig> Clone() const = 0;
};

class IProfile {
public:
    virtual ~IProfile() = default;
    virtual uint32_t GetVersion() const = 0;
    virtual uint32_t GetStreamCount() const = 0;
    // A copy of stream index (0-based).
    virtual Status GetStream(uint32_t index, std::unique_ptr<IStreamConfig>* config) const = 0;
    virtual Status CreateNewStream(MajorType type, std::unique_ptr<IStreamConfig>* config) = 0;
    // Adds a copy of config; its stream number must be 1..127 and unused.
    virtual Status AddStream(const IStreamConfig& config) = 0;
    virtual std::unique_ptr<IProfile> Clone() const = 0;
};

// The profile manager, with the codec information of the formats it offers.
class IProfileManager {
public:
    virtual ~IProfileManager() = default;
    virtual Status CreateEmptyProfile(uint32_t version, std::unique_ptr<IProfile>* profile) = 0;
    virtual Status GetCodecInfoCount(MajorType type, uint32_t* count) = 0;
    virtual Status GetCodecFormatCount(MajorType type, uint32_t codec, uint32_t* count) = 0;
    // A stream configuration (media type and bit rate) and the description
    // text of one format of one codec.
    virtual Status GetCodecFormatDesc(MajorType type, uint32_t codec, uint32_t format,
                                      std::unique_ptr<IStreamConfig>* config, std::string* description) = 0;
};

// File-level attributes live on stream 0. Text values are UTF-16LE with a
// terminating NUL; numbers are little-endian.
class IHeaderInfo {
public:
    virtual ~IHeaderInfo() = default;
    // With value null only type and length are returned; otherwise length is
    // the room in value on entry and the bytes written on return.
    virtual Status GetAttributeByName(uint16_t stream, const std::string& name, AttrType* type, uint8_t* value,
                                      uint16_t* length) = 0;
    virtual Status AddAttribute(uint16_t stream, const std::string& name, uint16_t* index, AttrType type,
                                uint16_t language, const uint8_t* value, uint32_t length) = 0;
};

// Flags of a sample from GetNextSample.
inline constexpr uint32_t kSampleFlagDiscontinuity = 0x1;

class ISyncReader {
public:
    virtual ~ISyncReader() = default;
    virtual Status Open(const std::string& path) = 0;  // UTF-8 path
    virtual Status Close() = 0;
    virtual Status GetProfile(std::unique_ptr<IProfile>* profile) = 0;
    virtual Status SetStreamsSelected(uint16_t stream, bool selected) = 0;
    // compressed = false asks for decoded samples (PCM).
    virtual Status SetReadStreamSamples(uint16_t stream, bool compressed) = 0;
    // The next sample of the given stream; time and duration in 100-ns units.
    virtual Status GetNextSample(uint16_t stream, std::unique_ptr<Buffer>* sample, int64_t* time,
                                 int64_t* duration, uint32_t* flags, uint32_t* output, uint16_t* streamOut) = 0;
    virtual Status GetOutputCount(uint32_t* count) = 0;
    virtual Status GetOutputProps(uint32_t output, MediaType* type) = 0;
    virtual IHeaderInfo* HeaderInfo() = 0;
};

class IWriter {
public:
    virtual ~IWriter() = default;
    virtual Status SetProfile(const IProfile& profile) = 0;
    virtual Status GetInputCount(uint32_t* count) = 0;
    virtual Status GetInputProps(uint32_t input, MediaType* type) = 0;
    // The format of the samples the caller will write to an input. Audio
    // inputs take 16-bit PCM at any rate and 1 or 2 channels and are
    // converted to the stream's format.
    virtual Status SetInputProps(uint32_t input, const MediaType& type) = 0;
    virtual Status SetOutputFilename(const std::string& path) = 0;  // UTF-8 path
    virtual Status BeginWriting() = 0;
    virtual Status AllocateSample(uint32_t size, std::unique_ptr<Buffer>* sample) = 0;
    virtual Status WriteSample(uint32_t input, int64_t time, uint32_t flags, const Buffer& sample) = 0;
    virtual Status EndWriting() = 0;
    virtual IHeaderInfo* HeaderInfo() = 0;
};

struct RuntimeEntryPoints {
    Status (*CreateSyncReader)(std::unique_ptr<ISyncReader>* reader) = nullptr;
    Status (*CreateWriter)(std::unique_ptr<IWriter>* writer) = nullptr;
    Status (*CreateProfileManager)(std::unique_ptr<IProfileManager>* manager) = nullptr;
};

// True when the media library holds the ASF demuxer and muxer, a WMA decoder
// and the wmav2 encoder; then entry points are filled, otherwise cleared.
bool LoadRuntime(RuntimeEntryPoints* entryPoints);

// The runtime's own objects, also reachable directly.
Status CreateSyncReader(std::unique_ptr<ISyncReader>* reader);
Status CreateWriter(std::unique_ptr<IWriter>* writer);
Status CreateProfileManager(std::unique_ptr<IProfileManager>* manager);

// UTF-16LE attribute text (with or without its NUL) <-> UTF-8. Malformed
// input becomes U+FFFD rather than failing.
std::string Utf16ToUtf8(const std::u16string& text);
std::u16string Utf8ToUtf16(const std::string& text);
// Bytes of a text attribute value: UTF-16LE with the terminating NUL.
std::vector<uint8_t> TextAttributeBytes(const std::u16string& text);
std::u16string TextFromAttributeBytes(const uint8_t* value, size_t length);

}  // namespace wmrt
