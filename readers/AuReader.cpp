#include "readers/AuReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "readers/codecs/FoldToStereo.h"
#include "readers/codecs/G711.h"

namespace {

constexpr int32_t kHeaderProbeBytes = 120;
constexpr int32_t kMinHeaderBytes = 24;
constexpr uint32_t kUnknownDataSize = 0xFFFFFFFFu;

// Sample decoders: Bytes is the coded sample size, Decode turns the bytes
// at p into one 16-bit sample.
template <bool BigEndian>
struct Linear8 {
    static constexpr int kBytes = 1;
    static int16_t Decode(const uint8_t* p) { return static_cast<int16_t>(static_cast<int8_t>(p[0]) * 256); }
};

template <bool BigEndian>
struct Linear16 {
    static constexpr int kBytes = 2;
    static int16_t Decode(const uint8_t* p)
    {
        return static_cast<int16_t>(BigEndian ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
    }
};

// 24 and 32 bits keep their two most significant bytes (for 32 bits, the
// value shifted right arithmetically by 16).
template <bool BigEndian>
struct Linear24 {
    static constexpr int kBytes = 3;
    static int16_t Decode(const uint8_t* p)
    {
        return static_cast<int16_t>(BigEndian ? (p[0] << 8) | p[1] : (p[2] << 8) | p[1]);
    }
};

template <bool BigEndian>
struct Linear32 {
    static constexpr int kBytes = 4;
    static int16_t Decode(const uint8_t* p)
    {
        return static_cast<int16_t>(BigEndian ? (p[0] << 8) | p[1] : (p[3] << 8) | p[2]);
    }
};

template <bool BigEndian, int Bytes>
uint64_t LoadUnsigned(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < Bytes; ++i)
        v = (v << 8) | p[BigEndian ? i : Bytes - 1 - i];
    return v;
}

// Full scale is +-1.0. Values beyond it (and infinities) are clamped to full
// scale and NaN becomes silence, so the product with 2^31 - 1 always fits
// the 32-bit intermediate.
int16_t FloatToSample(double x)
{
    if (!(x == x))
        return 0;
    if (x > 1.0)
        x = 1.0;
    else if (x < -1.0)
        x = -1.0;
    return static_cast<int16_t>(static_cast<int32_t>(x * 2147483647.0) >> 16);
}

template <bool BigEndian>
struct Float32 {
    static constexpr int kBytes = 4;
    static int16_t Decode(const uint8_t* p)
    {
        return FloatToSample(std::bit_cast<float>(static_cast<uint32_t>(LoadUnsigned<BigEndian, 4>(p))));
    }
};

template <bool BigEndian>
struct Float64 {
    static constexpr int kBytes = 8;
    static int16_t Decode(const uint8_t* p) { return FloatToSample(std::bit_cast<double>(LoadUnsigned<BigEndian, 8>(p))); }
};

// G.711 data is byte-wide, so the byte order does not matter.
struct MuLaw {
    static constexpr int kBytes = 1;
    static int16_t Decode(const uint8_t* p) { return G711MuLawTable()[p[0]]; }
};

struct ALaw {
    static constexpr int kBytes = 1;
    static int16_t Decode(const uint8_t* p) { return G711ALawTable()[p[0]]; }
};

uint32_t Load32(const uint8_t* p, bool bigEndian)
{
    return bigEndian ? static_cast<uint32_t>(LoadUnsigned<true, 4>(p)) : static_cast<uint32_t>(LoadUnsigned<false, 4>(p));
}

// Reads up to `count` bytes, continuing after short reads; -1 on error.
ssize_t ReadFully(int file, uint8_t* into, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(file, into + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return done ? static_cast<ssize_t>(done) : -1;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int32_t ClampToInt32(uint64_t v) { return v > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(v); }

}  // namespace

CAuReader::CAuReader() : m_buffer(new uint8_t[kWorkBufferSize]) {}

CAuReader::~CAuReader() { Close(); }

void CAuReader::Close()
{
    if (m_file >= 0) {
        ::close(m_file);
        m_file = -1;
    }
    m_dataOffset = 0;
    m_codedBits = 0;
    m_encoding = 0;
    m_bigEndian = 0;
    m_decoder = nullptr;
    m_decodedChannels = 0;
    m_skipBytes = 0;
    m_blockFrames = 0;
    m_adpcm = G72xState{};
    m_codeDecoder = nullptr;
    m_codeBits = 0;
    m_bitAccumulator = 0;
    m_bitCount = 0;
    ResetFields();
}

int32_t CAuReader::Fail(OpenError error)
{
    m_lastError = error;
    Close();
    return 0;
}

int32_t CAuReader::Open(const std::string& path, int32_t /*preferredRate*/)
{
    Close();
    m_lastError = OpenError::None;

    m_file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_file < 0)
        return Fail(OpenError::CannotOpen);

    // Bytes past what the file holds read as zero, so the encoding search
    // below never looks at stale data.
    uint8_t* header = m_buffer.get();
    std::memset(header, 0, kHeaderProbeBytes);
    const ssize_t got = ReadFully(m_file, header, kHeaderProbeBytes);
    if (got < kMinHeaderBytes)
        return Fail(OpenError::ShortHeader);

    static const uint8_t kMagics[4][4] = {
        {0x2E, 0x73, 0x6E, 0x64},  // ".snd"
        {0x2E, 0x73, 0x64, 0x00},
        {0x64, 0x6E, 0x73, 0x2E},  // "dns."
        {0x00, 0x64, 0x73, 0x2E},
    };
    int magic = 0;
    while (magic < 4 && std::memcmp(header, kMagics[magic], 4) != 0)
        ++magic;
    if (magic == 4)
        return Fail(OpenError::BadMagic);
    const bool big = magic < 2;
    m_bigEndian = big ? 1 : 0;

    m_dataOffset = Load32(header + 4, big);
    if (m_dataOffset < 24)
        return Fail(OpenError::BadDataOffset);
    const uint32_t dataSize = Load32(header + 8, big);

    // Some writers misplace the encoding by a few bytes: when the field at
    // 12 is out of range, take the first value of 27 or less starting at
    // byte 13 ... 32, with rate and channels following it.
    uint32_t encoding = Load32(header + 12, big);
    uint32_t rate = Load32(header + 16, big);
    uint32_t channels = Load32(header + 20, big);
    if (encoding > 27) {
        bool found = false;
        for (int offset = 13; offset <= 32 && offset + 4 <= got; ++offset) {
            const uint32_t candidate = Load32(header + offset, big);
            if (candidate <= 27) {
                encoding = candidate;
                rate = Load32(header + offset + 4, big);
                channels = Load32(header + offset + 8, big);
                found = true;
                break;
            }
        }
        if (!found)
            return Fail(OpenError::NoEncoding);
    }

    int32_t bytesPerSample = 0;
    switch (encoding) {
    case 1: m_codedBits = 8; bytesPerSample = 1; m_decoder = &CAuReader::ReadPcm<MuLaw>; break;
    case 27: m_codedBits = 8; bytesPerSample = 1; m_decoder = &CAuReader::ReadPcm<ALaw>; break;
    case 2:
        m_codedBits = 8;
        bytesPerSample = 1;
        m_decoder = big ? &CAuReader::ReadPcm<Linear8<true>> : &CAuReader::ReadPcm<Linear8<false>>;
        break;
    case 3:
        m_codedBits = 16;
        bytesPerSample = 2;
        m_decoder = big ? &CAuReader::ReadPcm<Linear16<true>> : &CAuReader::ReadPcm<Linear16<false>>;
        break;
    case 4:
        m_codedBits = 24;
        bytesPerSample = 3;
        m_decoder = big ? &CAuReader::ReadPcm<Linear24<true>> : &CAuReader::ReadPcm<Linear24<false>>;
        break;
    case 5:
        m_codedBits = 32;
        bytesPerSample = 4;
        m_decoder = big ? &CAuReader::ReadPcm<Linear32<true>> : &CAuReader::ReadPcm<Linear32<false>>;
        break;
    case 6:
        m_codedBits = 32;
        bytesPerSample = 4;
        m_decoder = big ? &CAuReader::ReadPcm<Float32<true>> : &CAuReader::ReadPcm<Float32<false>>;
        break;
    case 7:
        m_codedBits = 64;
        bytesPerSample = 8;
        m_decoder = big ? &CAuReader::ReadPcm<Float64<true>> : &CAuReader::ReadPcm<Float64<false>>;
        break;
    case 23: m_codedBits = 4; break;
    case 25: m_codedBits = 3; break;
    case 26: m_codedBits = 5; break;
    default: return Fail(OpenError::UnsupportedEncoding);
    }
    m_encoding = static_cast<int32_t>(encoding);

    if (rate < 1000 || rate > 100000)
        rate = 8000;
    if (channels == 0)
        channels = 1;

    const bool adpcm = bytesPerSample == 0;
    if (adpcm) {
        // Only two codes per frame could be decoded: wider G.72x data would
        // fall out of step with its frames, so it is refused.
        if (channels > 2)
            return Fail(OpenError::TooManyChannels);
        m_codeBits = m_codedBits;
        m_codeDecoder = G72xDecoderForBits(m_codeBits);
        m_bitAccumulator = 0;
        m_bitCount = 0;
        G72xReset(m_adpcm, m_g72xRules);
        m_decoder = &CAuReader::ReadAdpcm;
        m_blockFrames = kMaxBlockFrames;
    } else {
        // A block must fit the work buffer: wide frames get shorter blocks,
        // and a single frame wider than the buffer is refused.
        const uint64_t frameBytes = static_cast<uint64_t>(channels) * static_cast<uint64_t>(bytesPerSample);
        if (frameBytes > static_cast<uint64_t>(m_bufferSize))
            return Fail(OpenError::TooManyChannels);
        const uint64_t fit = static_cast<uint64_t>(m_bufferSize) / frameBytes;
        m_blockFrames = static_cast<int32_t>(fit < static_cast<uint64_t>(kMaxBlockFrames) ? fit : kMaxBlockFrames);
    }

    struct stat info {};
    if (::fstat(m_file, &info) != 0 || ::lseek(m_file, static_cast<off_t>(m_dataOffset), SEEK_SET) < 0)
        return Fail(OpenError::CannotOpen);

    m_channels = static_cast<int32_t>(channels);
    m_decodedChannels = m_channels < 8 ? m_channels : 8;
    m_skipBytes = m_channels > 8 ? (m_channels - 8) * (m_codedBits / 8) : 0;
    m_sampleRate = static_cast<int32_t>(rate);
    m_outputChannels = m_channels == 1 ? 1 : 2;
    m_bitsPerSample = 16;
    m_bytesPerSample = 2;

    if (dataSize == kUnknownDataSize) {
        const int64_t rest = static_cast<int64_t>(info.st_size) - static_cast<int64_t>(m_dataOffset);
        m_total = rest > 0 ? rest : 0;
    } else {
        m_total = dataSize;
    }
    m_position = 0;

    const uint64_t total = static_cast<uint64_t>(m_total);
    const uint64_t bitsPerFrame = static_cast<uint64_t>(m_codedBits) * channels;
    const uint64_t duration = ((total * 8) / bitsPerFrame) / rate;
    m_duration = ClampToInt32(duration);
    m_bitRate = duration ? ClampToInt32(total / (duration * 125)) : ClampToInt32((bitsPerFrame * rate) / 1000);
    return 1;
}

int32_t CAuReader::Read(int16_t* left, int16_t* right)
{
    if (m_file < 0 || !m_decoder)
        return 0;
    // A caller that passes no right plane for a two-plane source still gets
    // its left plane; the right samples go nowhere.
    int16_t sink[kMaxBlockFrames];
    if (!right && m_outputChannels == 2)
        right = sink;
    return (this->*m_decoder)(left, right);
}

size_t CAuReader::ReadBlockBytes(size_t wanted)
{
    if (m_position >= m_total)
        return 0;
    // The position counts bytes requested, so a file shorter than its
    // header claims ends with empty reads rather than an error.
    const int64_t remaining = m_total - m_position;
    if (static_cast<int64_t>(wanted) > remaining)
        wanted = static_cast<size_t>(remaining);
    m_position += static_cast<int64_t>(wanted);
    const ssize_t got = ReadFully(m_file, m_buffer.get(), wanted);
    return got > 0 ? static_cast<size_t>(got) : 0;
}

template <typename Codec>
int32_t CAuReader::ReadPcm(int16_t* left, int16_t* right)
{
    constexpr size_t kBytes = Codec::kBytes;
    const size_t frameBytes = static_cast<size_t>(m_channels) * kBytes;
    const size_t got = ReadBlockBytes(frameBytes * static_cast<size_t>(m_blockFrames));
    const int32_t frames = static_cast<int32_t>(got / frameBytes);
    const uint8_t* p = m_buffer.get();

    if (m_channels == 1) {
        for (int32_t i = 0; i < frames; ++i, p += kBytes)
            left[i] = Codec::Decode(p);
    } else if (m_channels == 2) {
        for (int32_t i = 0; i < frames; ++i, p += 2 * kBytes) {
            left[i] = Codec::Decode(p);
            right[i] = Codec::Decode(p + kBytes);
        }
    } else {
        int16_t scratch[8] = {};
        for (int32_t i = 0; i < frames; ++i, p += frameBytes) {
            for (int32_t c = 0; c < m_decodedChannels; ++c)
                scratch[c] = Codec::Decode(p + c * kBytes);
            FoldToStereo(m_channels, scratch, &left[i], &right[i]);
        }
    }
    return frames;
}

int32_t CAuReader::ReadAdpcm(int16_t* left, int16_t* right)
{
    const int32_t bitsPerFrame = m_channels * m_codeBits;
    const size_t wanted = static_cast<size_t>(bitsPerFrame) * kMaxBlockFrames / 8;
    const size_t got = ReadBlockBytes(wanted);
    const int32_t frames = static_cast<int32_t>(got * 8 / static_cast<size_t>(bitsPerFrame));
    const uint8_t* p = m_buffer.get();
    const uint8_t* const end = p + got;
    const uint32_t mask = (1u << m_codeBits) - 1;

    // Codes are packed least significant bit first; the accumulator keeps
    // the bits left over from one block for the next.
    auto nextCode = [&]() -> unsigned {
        if (m_bitCount < m_codeBits && p < end) {
            m_bitAccumulator |= static_cast<uint32_t>(*p++) << m_bitCount;
            m_bitCount += 8;
        }
        const unsigned code = m_bitAccumulator & mask;
        m_bitAccumulator >>= m_codeBits;
        m_bitCount -= m_codeBits;
        return code;
    };

    for (int32_t i = 0; i < frames; ++i) {
        left[i] = m_codeDecoder(m_adpcm, nextCode());
        if (m_channels == 2)
            right[i] = m_codeDecoder(m_adpcm, nextCode());
    }
    return frames;
}
