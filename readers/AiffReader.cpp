/*
 * Reads AIFF and AIFF-C files as blocks of 16-bit mono or stereo samples. Open walks the chunks
 * once, taking the format from COMM, the sound data's place from SSND, and tags from an ID3 chunk
 * or the text chunks. Prepare then sizes the work buffers and any decoder state for the declared
 * format. Read hands each call to a per-format routine (plain samples, IMA4, GSM through
 * libavcodec, or DWVW), and every one of them takes its bytes through ReadData, which tracks the
 * remaining byte count and the position. Close clears the per-file state; it runs before each Open
 * and again when an Open fails, while Prepare only ever grows the buffers.
 */
#include "readers/AiffReader.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

#include "bass/Bass.h"
#include "readers/BassReader.h"
#include "readers/codecs/FoldToStereo.h"
#include "readers/codecs/G711.h"

namespace {

// One GSM 06.10 frame of these bytes decodes to kGsmFrameSamples samples; Prepare and ReadGsm size
// lengths and blocks from this pair.
constexpr int32_t kGsmFrameBytes = 33;   // GSM 06.10 full-rate frame
constexpr int32_t kGsmFrameSamples = 160;
// Size of the DWVW input window held in m_buffer; ReadDwvw refills it up to this many bytes.
constexpr size_t kDwvwInputBytes = 4096;
// Channels decoded per frame; the per-frame arrays hold this many, and later channels of wider
// files are skipped.
constexpr int32_t kMaxFoldChannels = 8;

// Big-endian reads, because AIFF stores every number most significant byte first.
uint32_t BE32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// IEEE 754 80-bit extended (the AIFF sample rate): sign, 15-bit exponent with
// bias 16383, 64-bit mantissa with an explicit integer bit.
double Extended80(const uint8_t* p)
{
    // Example: 44100 Hz is stored with exponent 16398 and high word 0xAC440000; ldexp(2890137600,
    // 16398 - 16383 - 31 = -16) gives 44100, and the low word adds nothing.
    const int exponent = ((p[0] & 0x7F) << 8) | p[1];
    const uint32_t high = BE32(p + 2);
    const uint32_t low = BE32(p + 6);
    double value;
    // All zero bits give zero. Exponent 0x7FFF (infinity or NaN) gives infinity, which Prepare
    // refuses as a rate. Any other value sums the two mantissa halves, each scaled so that its
    // lowest bit has the right weight.
    if (exponent == 0 && high == 0 && low == 0)
        value = 0;
    else if (exponent == 0x7FFF)
        value = std::numeric_limits<double>::infinity();
    else
        value = std::ldexp(double(high), exponent - 16383 - 31) + std::ldexp(double(low), exponent - 16383 - 63);
    // The sign bit is applied last, to the magnitude.
    return (p[0] & 0x80) ? -value : value;
}

// Four-character codes are compared without regard to case, so "sowt" matches "SOWT".
std::string Upper4(const uint8_t* p)
{
    std::string s(reinterpret_cast<const char*>(p), 4);
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool Seek(std::FILE* f, int64_t offset) { return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0; }

// Float to 16 bits as the 32-bit intermediate does it: scale to 31 bits,
// truncate toward zero, keep the upper half. Values beyond full scale are
// limited to it (NaN counts as silence) so the intermediate cannot overflow.
int16_t FloatSample(double x)
{
    // NaN is the only value unequal to itself, so it becomes silence before the clamp and the cast
    // to int32.
    if (!(x == x))
        x = 0;
    x = std::clamp(x, -1.0, 1.0);
    // Example: 0.5 gives 1073741823, which the shift turns into 16383. -1.0 gives -2147483647,
    // which the shift turns into -32768, because the shift rounds down.
    const int32_t v = static_cast<int32_t>(x * 2147483647.0);
    return static_cast<int16_t>(v >> 16);
}

// Two silent MPEG-1 Layer III frames (128 kbit/s, 44100 Hz, joint stereo,
// all side information zero), without and with the padding byte: behind an
// ID3 tag they make a file every MP3 tag reader accepts.
void AppendSilentMp3Frames(std::vector<uint8_t>& out)
{
    for (int padding = 0; padding < 2; ++padding) {
        // At 128 kbit/s and 44100 Hz, a Layer III frame is 144 x 128000 / 44100 = 417 bytes after
        // truncation. It is one byte longer when the padding bit in the third header byte is set.
        const size_t frameBytes = 417 + static_cast<size_t>(padding);
        const size_t start = out.size();
        // Apart from the four header bytes, each frame stays zero.
        out.resize(start + frameBytes, 0);
        out[start] = 0xFF;
        out[start + 1] = 0xFB;
        out[start + 2] = static_cast<uint8_t>(0x90 | (padding << 1));
        out[start + 3] = 0x40;
    }
}

}  // namespace

CAiffReader::CAiffReader() = default;

// Destruction goes through Close, so the file and the decoder objects are released.
CAiffReader::~CAiffReader() { Close(); }

// Returns the reader to its unopened state. Open relies on this both before parsing and after a
// failure, so nothing from an earlier file carries into the next.
void CAiffReader::Close()
{
    m_file.reset();
    m_haveComm = false;
    m_commChannels = 0;
    m_commFrames = 0;
    m_framesKnown = false;
    m_sampleBits = 0;
    m_rate = 0;
    // Format and support flag go back to plain big-endian PCM and supported, the same values
    // ParseComm starts from.
    m_format = Format::PcmBig;
    m_formatSupported = true;
    m_haveSsnd = false;
    m_dataStart = m_dataBytes = m_dataLeft = m_fileSize = 0;
    m_codedBytes = m_frameBytes = m_decodedChannels = m_blockFrames = 0;
    // The IMA4 channel states restart for every file.
    m_ima[0] = m_ima[1] = Ima4Channel{};
    // The GSM codec context, frame and packet are released by resetting their owning pointers.
    m_gsm.reset();
    m_gsmFrame.reset();
    m_gsmPacket.reset();
    // The DWVW state and its window marks are cleared, so a new file never starts partway through
    // a byte.
    m_dwvw = DwvwState{};
    m_dwvwIn = m_dwvwFill = 0;
    m_dwvwSamplesLeft = 0;
    m_tags.Clear();
    ResetFields();
}

// Returns 1 for an AIFF or AIFF-C file with a COMM and an SSND chunk and a format Prepare accepts.
// Otherwise it returns 0, and the refusal says why. The preferred rate is ignored.
int32_t CAiffReader::Open(const std::string& path, int32_t /*preferredRate*/)
{
    Close();
    // Cleared after Close so that later steps can tell whether a reason has already been named.
    m_refusal = Refusal::None;
    m_file.reset(std::fopen(path.c_str(), "rb"));
    if (!m_file) {
        m_refusal = Refusal::CannotOpen;
        return 0;
    }
    // The file size bounds the chunk walk and the data length. If seeking to the end fails, the
    // size stays at the zero Close left, so the walk finds no chunks.
    if (fseeko(m_file.get(), 0, SEEK_END) == 0)
        m_fileSize = ftello(m_file.get());
    if (m_fileSize < 0 || !Seek(m_file.get(), 0)) {
        m_refusal = Refusal::CannotOpen;
        Close();
        return 0;
    }

    if (!WalkChunks() || !Prepare()) {
        // Steps that fail without naming a reason count as malformed. The reason is taken before
        // Close and set again after it, so the caller still sees it.
        const Refusal why = m_refusal == Refusal::None ? Refusal::Malformed : m_refusal;
        Close();
        m_refusal = why;
        return 0;
    }
    return 1;
}

// Checks the FORM header and its form type, then visits each chunk by its header. COMM and SSND
// fill the format and data fields, the first ID3 chunk fills m_tags, and text chunks are gathered
// into a separate set. The walk succeeds only when both COMM and SSND were found.
bool CAiffReader::WalkChunks()
{
    std::FILE* f = m_file.get();
    uint8_t head[12];
    if (std::fread(head, 1, 12, f) != 12 || std::memcmp(head, "FORM", 4) != 0) {
        m_refusal = Refusal::NotAiff;
        return false;
    }
    bool aifc;
    if (std::memcmp(head + 8, "AIFF", 4) == 0)
        aifc = false;
    else if (std::memcmp(head + 8, "AIFC", 4) == 0)
        aifc = true;
    else {
        m_refusal = Refusal::NotAiff;
        return false;
    }

    // Chunks start right after the 12-byte FORM header. The FORM size is not used, so the walk
    // runs to the end of the file.
    int64_t offset = 12;
    uint8_t chunk[8];
    // A file has one tag chunk. Only the first is read: each costs a
    // temporary file and a tag parse, and a damaged file can hold thousands.
    bool id3Read = false;
    // Text chunks: name, author, "(c) " and annotations. An ID3 chunk, when
    // there is one, has the say; these fill what it leaves empty.
    TagSet texts;
    // Each chunk header is read at an absolute offset, so how far a parser read into the previous
    // body does not matter. The loop stops when fewer than 8 bytes remain or a read fails.
    while (offset + 8 <= m_fileSize && Seek(f, offset) && std::fread(chunk, 1, 8, f) == 8) {
        const uint32_t size = BE32(chunk + 4);
        const int64_t body = offset + 8;
        // Odd-length bodies carry a pad byte. Example: a 5-byte chunk at offset 12 puts the next
        // header at 12 + 8 + 6 = 26.
        const int64_t padded = int64_t(size) + (size & 1);
        if (std::memcmp(chunk, "COMM", 4) == 0) {
            // A COMM or SSND chunk that cannot be parsed ends the walk, but what was found before
            // it still counts. A later good COMM or SSND overrides an earlier one.
            if (!ParseComm(size, aifc))
                break;
        } else if (std::memcmp(chunk, "SSND", 4) == 0) {
            if (!ParseSsnd(size, body))
                break;
        } else if (std::memcmp(chunk, "ID3 ", 4) == 0 && !id3Read) {
            id3Read = true;
            // The copy is given the padded length, so the pad byte is copied into the temporary
            // file as well.
            ReadId3Chunk(static_cast<uint64_t>(padded));
        } else if (std::string* slot = std::memcmp(chunk, "NAME", 4) == 0   ? &texts.title
                                       : std::memcmp(chunk, "AUTH", 4) == 0 ? &texts.artist
                                       : std::memcmp(chunk, "(c) ", 4) == 0 ? &texts.copyright
                                       : std::memcmp(chunk, "ANNO", 4) == 0 ? &texts.comment
                                                                            : nullptr) {
            // Repeated chunks of one kind are joined. Example: ANNO "a" followed by ANNO "b" gives
            // "a; b".
            std::string text = ReadTextChunk(size);
            if (!text.empty())
                *slot = slot->empty() ? text : *slot + "; " + text;
        }
        // In 64 bits this cannot overflow, even for a size of 0xFFFFFFFF. A body reaching past the
        // file fails the loop test on the next pass.
        offset = body + padded;
    }
    for (int i = 0; i < TagSet::kCount; ++i)
        if (m_tags[i].empty())
            m_tags[i] = texts[i];

    if (!m_haveComm || !m_haveSsnd) {
        if (m_refusal == Refusal::None)
            m_refusal = Refusal::Malformed;
        return false;
    }
    return true;
}

// Reads up to 64 KiB of a text chunk from just past its header. The text ends at its first NUL,
// and trailing spaces, CR and LF are dropped, so "Title\0\0" gives "Title".
std::string CAiffReader::ReadTextChunk(uint32_t size)
{
    // Texts are short; a huge chunk is cut rather than read whole.
    std::string text(std::min<uint32_t>(size, 64 * 1024), '\0');
    // A short read keeps whatever arrived.
    text.resize(std::fread(text.data(), 1, text.size(), m_file.get()));
    text.resize(std::strlen(text.c_str()));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

// Reads the common chunk from just past its header. Plain AIFF needs exactly 18 bytes. AIFF-C
// needs at least 22: the four-byte compression type at offset 18 is read, and any name after it is
// skipped. Returns false only for a wrong size or a short read. An unknown type still returns true
// but is marked unsupported.
bool CAiffReader::ParseComm(uint32_t size, bool aifc)
{
    if (aifc ? size < 22 : size != 18)
        return false;
    uint8_t b[22];
    const size_t want = aifc ? 22 : 18;
    if (std::fread(b, 1, want, m_file.get()) != want)
        return false;

    m_commChannels = BE16(b);
    // Zero channels is read as mono, so the later divisions by the channel count stay defined.
    if (m_commChannels == 0)
        m_commChannels = 1;
    m_commFrames = BE32(b + 2);
    // Zero and 0xFFFFFFFF mean the length is unknown. The count then becomes 1, so duration and
    // bit rate take the declared-format path, and DWVW decodes until the data ends.
    m_framesKnown = m_commFrames != 0 && m_commFrames != 0xFFFFFFFFu;
    if (!m_framesKnown)
        m_commFrames = 1;
    m_sampleBits = BE16(b + 6);
    m_rate = Extended80(b + 8);
    // Every COMM starts again from plain big-endian PCM, so a second COMM never inherits the type
    // of the first.
    m_formatSupported = true;
    m_format = Format::PcmBig;

    if (aifc) {
        // Formats with a fixed coded width set the sample width themselves. GSM keeps the declared
        // width, and DWVW decodes at the declared width.
        const std::string type = Upper4(b + 18);
        if (type == "NONE" || type == "TWOS" || type == "IN24" || type == "IN32")
            m_format = Format::PcmBig;
        else if (type == "SOWT" || type == "23NI")
            m_format = Format::PcmLittle;
        else if (type == "ULAW")
            m_format = Format::MuLaw, m_sampleBits = 8;
        else if (type == "ALAW")
            m_format = Format::ALaw, m_sampleBits = 8;
        else if (type == "FL32")
            m_format = Format::Float32, m_sampleBits = 32;
        else if (type == "FL64")
            m_format = Format::Float64, m_sampleBits = 64;
        else if (type == "RAW ")
            m_format = Format::Unsigned8, m_sampleBits = 8;
        else if (type == "IMA4")
            m_format = Format::Ima4, m_sampleBits = 4;
        else if (type == "GSM ")
            m_format = Format::Gsm;
        else if (type == "DWVW")
            m_format = Format::Dwvw;
        else
            m_formatSupported = false;
    }
    m_haveComm = true;
    return true;
}

// Reads the SSND data offset; the block size after it is not used. Sound bytes begin that many
// bytes past the 8-byte SSND header. Example: size 1008 with offset 0 gives 1000 bytes starting at
// body + 8.
bool CAiffReader::ParseSsnd(uint32_t size, int64_t bodyStart)
{
    if (size < 8)
        return false;
    uint8_t b[8];
    if (std::fread(b, 1, 8, m_file.get()) != 8)
        return false;
    const uint32_t dataOffset = BE32(b);
    const int64_t bytes = int64_t(size) - int64_t(dataOffset) - 8;
    const int64_t start = bodyStart + 8 + int64_t(dataOffset);
    // A data offset beyond the chunk or the file is not a sound chunk.
    if (bytes < 0 || start > m_fileSize)
        return false;
    m_dataStart = start;
    // A chunk that claims more than the file holds (a cut file) is read as
    // far as it goes.
    m_dataBytes = std::min(bytes, m_fileSize - start);
    m_dataLeft = m_dataBytes;
    m_haveSsnd = true;
    return true;
}

// Passes an ID3 chunk to the BASS tag reader through a temporary file and replaces m_tags with
// what it finds. Any failure leaves m_tags as it was.
void CAiffReader::ReadId3Chunk(uint64_t bytes)
{
    // The tag reader works on files: the chunk goes into a temporary MP3
    // file made exclusively for it (mkstemps), removed again at once.
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is honoured, so the file lands in the process's temporary folder.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/transonia-id3-XXXXXX.mp3";
    // The 4 tells mkstemps to keep the last four characters, ".mp3", fixed after the six replaced
    // ones.
    const int fd = mkstemps(pattern.data(), 4);
    if (fd < 0)
        return;
    // Closes the descriptor and unlinks the file on every return below. It refers to pattern,
    // which is declared first and therefore outlives it.
    struct Remove {
        const std::string& path;
        int fd;
        ~Remove()
        {
            if (fd >= 0)
                ::close(fd);
            ::unlink(path.c_str());
        }
    } remove{pattern, fd};

    // The chunk is copied in 64 KiB pieces. A short or empty read means the chunk runs past the
    // end of the file, and what was read is kept.
    std::vector<uint8_t> copy(64 * 1024);
    bool ok = true;
    while (bytes > 0 && ok) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(bytes, copy.size()));
        const size_t got = std::fread(copy.data(), 1, want, m_file.get());
        if (got == 0)
            break;
        ok = ::write(fd, copy.data(), got) == static_cast<ssize_t>(got);
        bytes -= got;
        if (got < want)
            break;
    }
    // The silent frames go after the tag, so the file parses as an MP3 that has audio.
    std::vector<uint8_t> silence;
    AppendSilentMp3Frames(silence);
    ok = ok && ::write(fd, silence.data(), silence.size()) == static_cast<ssize_t>(silence.size());
    // close runs even after a failed write. Setting fd to -1 then stops the destructor from
    // closing it a second time, while it still unlinks the file.
    ok = ::close(fd) == 0 && ok;
    remove.fd = -1;
    if (!ok)
        return;

    // The stream is opened decode-only and freed before Remove unlinks the file at scope end.
    const BassHandle stream = BASS_StreamCreateFile(0, pattern.c_str(), 0, 0, kBassDecodeOnly);
    if (!stream)
        return;
    // Empty or absent tag text leaves m_tags untouched. Otherwise the whole set is replaced, not
    // merged.
    const char* text = TAGS_Read(stream, CBassReader::kTagFormat);
    if (text && *text) {
        TagSet tags;
        CBassReader::SplitTagText(text, tags);
        m_tags = std::move(tags);
    }
    BASS_StreamFree(stream);
}

// Turns the parsed chunks into what Read needs. It refuses unsupported formats and rates, sets the
// per-format frame and block sizes, grows the buffers, fills the stream fields, and seeks to the
// first sound byte.
bool CAiffReader::Prepare()
{
    if (!m_formatSupported) {
        m_refusal = Refusal::Unsupported;
        return false;
    }
    // A rate that is zero, negative, not finite or beyond 32 bits cannot
    // drive a conversion; refusing lets the other readers try the file.
    if (!std::isfinite(m_rate) || m_rate < 1.0 || m_rate >= 2147483648.0) {
        m_refusal = Refusal::BadSampleRate;
        return false;
    }
    // The rate is truncated: 44100.7 becomes 44100.
    const int32_t rate = static_cast<int32_t>(m_rate);
    const int32_t channels = m_commChannels;
    // Frames wider than eight channels decode only their first eight channels.
    m_decodedChannels = std::min(channels, kMaxFoldChannels);

    // This is the COMM frame count. It is replaced below for formats whose length follows from the
    // data size.
    int64_t frames = m_commFrames;
    switch (m_format) {
    case Format::PcmBig:
    case Format::PcmLittle:
        if (m_sampleBits < 1 || m_sampleBits > 32) {
            m_refusal = Refusal::Unsupported;
            return false;
        }
        // Sample widths round up to whole bytes: 12 bits use 2 bytes, and 24 bits use 3.
        m_codedBytes = (m_sampleBits + 7) / 8;
        break;
    case Format::MuLaw:
    case Format::ALaw:
    case Format::Unsigned8:
        m_codedBytes = 1;
        break;
    case Format::Float32:
        m_codedBytes = 4;
        break;
    case Format::Float64:
        m_codedBytes = 8;
        break;
    case Format::Ima4:
        if (channels != 2) {
            m_refusal = Refusal::Unsupported;
            return false;
        }
        // One IMA4 frame here is a left packet followed by a right packet. The number of whole
        // pairs in the data gives the length.
        m_frameBytes = channels * kIma4PacketBytes;
        frames = m_dataBytes / m_frameBytes * kIma4PacketSamples;
        m_blockFrames = kMaxBlockFrames / kIma4PacketSamples;  // packets per Read
        m_buffer.resize(std::max(m_buffer.size(), size_t(m_blockFrames) * size_t(m_frameBytes)));
        break;
    case Format::Gsm: {
        if (channels > 2) {
            m_refusal = Refusal::Unsupported;
            return false;
        }
        // A stereo file interleaves its two channels in one GSM stream.
        frames = m_dataBytes / kGsmFrameBytes * (kGsmFrameSamples / channels);
        // A failure while setting up the decoder names no reason, so Open reports the file as
        // malformed.
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_GSM);
        if (!codec)
            return false;
        m_gsm.reset(avcodec_alloc_context3(codec));
        m_gsmFrame.reset(av_frame_alloc());
        m_gsmPacket.reset(av_packet_alloc());
        if (!m_gsm || !m_gsmFrame || !m_gsmPacket)
            return false;
        // The decoder is given one channel even for stereo files; ReadGsm later splits the
        // interleaved samples.
        av_channel_layout_default(&m_gsm->ch_layout, 1);
        m_gsm->sample_rate = rate;
        m_gsm->block_align = kGsmFrameBytes;
        // The packet is allocated once at frame size and reused for every frame.
        if (avcodec_open2(m_gsm.get(), codec, nullptr) < 0 || av_new_packet(m_gsmPacket.get(), kGsmFrameBytes) < 0)
            return false;
        // For mono this is kMaxBlockFrames / 160 GSM frames, and for stereo kMaxBlockFrames / 80,
        // so each Read stays within kMaxBlockFrames frames.
        m_blockFrames = kMaxBlockFrames / (kGsmFrameSamples / channels);  // GSM frames per Read
        m_buffer.resize(std::max(m_buffer.size(), size_t(kGsmFrameBytes)));
        break;
    }
    case Format::Dwvw: {
        // The declared sample width is the DWVW width, and DwvwInit refuses widths it cannot
        // decode.
        if (!DwvwInit(m_dwvw, m_sampleBits)) {
            m_refusal = Refusal::Unsupported;
            return false;
        }
        // Whole frames per Read, the sample buffer limited like the work buffer.
        const int64_t limit = int64_t(kWorkBufferBytes / sizeof(int32_t)) / channels;
        m_blockFrames = static_cast<int32_t>(std::clamp<int64_t>(limit, 1, kMaxBlockFrames));
        m_dwvwSamples.resize(std::max(m_dwvwSamples.size(), size_t(m_blockFrames) * size_t(channels)));
        m_buffer.resize(std::max(m_buffer.size(), kDwvwInputBytes));
        // With a known length, exactly frames x channels samples are decoded. Otherwise decoding
        // runs until the data ends.
        m_dwvwSamplesLeft = m_framesKnown ? int64_t(m_commFrames) * channels : std::numeric_limits<int64_t>::max();
        break;
    }
    }

    // m_codedBytes is set only by the fixed-width formats above. IMA4, GSM and DWVW leave it at
    // the zero Close set.
    if (m_codedBytes) {
        m_frameBytes = channels * m_codedBytes;
        // Frames per Read fill the work buffer but stay within 1..kMaxBlockFrames. Example: stereo
        // 24-bit frames take 6 bytes, giving kWorkBufferBytes / 6 before the clamp.
        m_blockFrames =
            static_cast<int32_t>(std::clamp<int64_t>(int64_t(kWorkBufferBytes) / m_frameBytes, 1, kMaxBlockFrames));
        m_buffer.resize(std::max(m_buffer.size(), size_t(m_blockFrames) * size_t(m_frameBytes)));
    }

    m_sampleRate = rate;
    m_channels = channels;
    // Three or more channels are folded to stereo in PutFrame.
    m_outputChannels = channels == 1 ? 1 : 2;
    m_bitsPerSample = 16;
    m_bytesPerSample = 2;
    // Position and total are byte offsets in the file, so the position starts at the sound data
    // and never passes the file size.
    m_total = m_fileSize;
    // Whole seconds, capped at the int32 range; data shorter than one second gives a duration of
    // 0.
    m_duration = static_cast<int32_t>(std::min<int64_t>(frames / rate, std::numeric_limits<int32_t>::max()));
    // With a duration, the rate is file bytes x 8 / 1000 per second: 1,764,000 bytes over 10 s
    // gives 1764000 / 1250 = 1411 kbit/s. Without one, it comes from the declared format: 16 x 2 x
    // 44100 / 1000 = 1411.
    const int64_t bitRate = m_duration ? m_fileSize / (int64_t(m_duration) * 125)
                                       : int64_t(m_sampleBits) * channels * rate / 1000;
    m_bitRate = static_cast<int32_t>(std::min<int64_t>(bitRate, std::numeric_limits<int32_t>::max()));

    if (!Seek(m_file.get(), m_dataStart))
        return false;
    m_position = m_dataStart;
    return true;
}

// Reads up to count bytes, never past the SSND data. A short read sets the remaining count to 0 so
// every decoder sees the end of the stream, and the position advances by the bytes that arrived.
size_t CAiffReader::ReadData(uint8_t* buffer, size_t count)
{
    count = static_cast<size_t>(std::min<int64_t>(int64_t(count), m_dataLeft));
    if (count == 0)
        return 0;
    const size_t got = std::fread(buffer, 1, count, m_file.get());
    m_dataLeft = got < count ? 0 : m_dataLeft - int64_t(got);
    m_position += int64_t(got);
    return got;
}

int32_t CAiffReader::Read(int16_t* left, int16_t* right)
{
    // Nothing is read without an open file or with a missing plane; mono output needs only left.
    if (!m_file || !left || (m_outputChannels == 2 && !right))
        return 0;
    switch (m_format) {
    case Format::Ima4:
        return ReadIma4(left, right);
    case Format::Gsm:
        return ReadGsm(left, right);
    case Format::Dwvw:
        return ReadDwvw(left, right);
    default:
        return ReadFrames(left, right);
    }
}

// Writes one decoded frame at index: mono to left only, stereo as it stands, and wider frames
// folded by FoldToStereo.
void CAiffReader::PutFrame(const int16_t* frame, int32_t index, int16_t* left, int16_t* right) const
{
    if (m_channels == 1) {
        left[index] = frame[0];
    } else if (m_channels == 2) {
        left[index] = frame[0];
        right[index] = frame[1];
    } else {
        FoldToStereo(m_channels, frame, &left[index], &right[index]);
    }
}

// Turns one coded sample into 16 bits. Wider PCM keeps its two most significant bytes: big-endian
// 12 34 56 gives 0x1234, and so does little-endian 56 34 12. Eight-bit signed PCM is scaled by
// 256, so 0x80 gives -32768.
int16_t CAiffReader::DecodeSample(const uint8_t* p) const
{
    switch (m_format) {
    case Format::PcmBig:
        return m_codedBytes == 1 ? static_cast<int16_t>(static_cast<int8_t>(p[0]) * 256)
                                 : static_cast<int16_t>((p[0] << 8) | p[1]);
    case Format::PcmLittle: {
        // The two most significant bytes stand at the end of the container.
        const int n = m_codedBytes;
        return n == 1 ? static_cast<int16_t>(static_cast<int8_t>(p[0]) * 256)
                      : static_cast<int16_t>((p[n - 1] << 8) | p[n - 2]);
    }
    case Format::MuLaw:
        return G711MuLawExpand(p[0]);
    case Format::ALaw:
        return G711ALawExpand(p[0]);
    case Format::Unsigned8:
        // Unsigned 8-bit is centred on 128: 0x80 is silence, 0x00 gives -32768, and 0xFF gives
        // 32512.
        return static_cast<int16_t>((int(p[0]) - 128) * 256);
    case Format::Float32: {
        // The bytes are first put into host order as an integer, then their bit pattern is reused
        // as an IEEE float.
        const uint32_t bits = BE32(p);
        float x;
        std::memcpy(&x, &bits, sizeof x);
        return FloatSample(x);
    }
    case Format::Float64: {
        const uint64_t bits = (uint64_t(BE32(p)) << 32) | BE32(p + 4);
        double x;
        std::memcpy(&x, &bits, sizeof x);
        return FloatSample(x);
    }
    default:
        return 0;
    }
}

// Reads as many whole frames as one block holds and decodes each channel sample by sample. A
// trailing partial frame is read but never output.
int32_t CAiffReader::ReadFrames(int16_t* left, int16_t* right)
{
    const size_t want = size_t(m_blockFrames) * size_t(m_frameBytes);
    const size_t got = ReadData(m_buffer.data(), want);
    const int32_t frames = static_cast<int32_t>(got / size_t(m_frameBytes));
    int16_t frame[kMaxFoldChannels];
    for (int32_t i = 0; i < frames; ++i) {
        const uint8_t* p = m_buffer.data() + size_t(i) * size_t(m_frameBytes);
        // Channels beyond the eighth are skipped.
        for (int32_t c = 0; c < m_decodedChannels; ++c)
            frame[c] = DecodeSample(p + size_t(c) * size_t(m_codedBytes));
        PutFrame(frame, i, left, right);
    }
    return frames;
}

// Decodes only whole left-right packet pairs. Bytes short of a pair at the end of the data are
// never read, so the next call returns 0. The predictors carry over from call to call.
int32_t CAiffReader::ReadIma4(int16_t* left, int16_t* right)
{
    const int64_t blocks = std::min<int64_t>(m_blockFrames, m_dataLeft / m_frameBytes);
    if (blocks <= 0)
        return 0;
    const size_t got = ReadData(m_buffer.data(), size_t(blocks) * size_t(m_frameBytes));
    const int32_t whole = static_cast<int32_t>(got / size_t(m_frameBytes));
    for (int32_t b = 0; b < whole; ++b) {
        const uint8_t* block = m_buffer.data() + size_t(b) * size_t(m_frameBytes);
        // Each packet fills kIma4PacketSamples samples of its channel's plane at that pair's
        // offset.
        Ima4DecodePacket(m_ima[0], block, left + b * kIma4PacketSamples);
        Ima4DecodePacket(m_ima[1], block + kIma4PacketBytes, right + b * kIma4PacketSamples);
    }
    if (whole < blocks)
        m_dataLeft = 0;  // a short read ends the stream
    return whole * kIma4PacketSamples;
}

// Decodes up to m_blockFrames GSM frames, sending one packet and receiving one 160-sample frame
// each time. A short read, a decoder error or an unexpected frame shape ends the stream.
int32_t CAiffReader::ReadGsm(int16_t* left, int16_t* right)
{
    int32_t frames = 0;
    for (int32_t k = 0; k < m_blockFrames; ++k) {
        if (m_dataLeft < kGsmFrameBytes)
            break;
        if (ReadData(m_gsmPacket->data, kGsmFrameBytes) != size_t(kGsmFrameBytes)) {
            m_dataLeft = 0;
            break;
        }
        m_gsmPacket->size = kGsmFrameBytes;
        if (avcodec_send_packet(m_gsm.get(), m_gsmPacket.get()) < 0 ||
            avcodec_receive_frame(m_gsm.get(), m_gsmFrame.get()) < 0 ||
            m_gsmFrame->nb_samples != kGsmFrameSamples || m_gsmFrame->format != AV_SAMPLE_FMT_S16) {
            m_dataLeft = 0;  // a decoder error ends the stream
            break;
        }
        const auto* s = reinterpret_cast<const int16_t*>(m_gsmFrame->data[0]);
        if (m_channels == 1) {
            std::copy_n(s, kGsmFrameSamples, left + frames);
            frames += kGsmFrameSamples;
        } else {
            // In stereo the 160 samples alternate between channels, with even samples going left
            // and odd samples right, which gives 80 frames.
            for (int i = 0; i < kGsmFrameSamples / 2; ++i) {
                left[frames + i] = s[2 * i];
                right[frames + i] = s[2 * i + 1];
            }
            frames += kGsmFrameSamples / 2;
        }
        // The frame is released before the next receive fills it again.
        av_frame_unref(m_gsmFrame.get());
    }
    return frames;
}

// Decodes whole DWVW frames into m_dwvwSamples, refilling the input window whenever the decoder
// runs dry. It then keeps the upper 16 bits of each 32-bit sample.
int32_t CAiffReader::ReadDwvw(int16_t* left, int16_t* right)
{
    const int64_t channels = m_channels;
    // Only whole frames are read, limited by the block size and by the samples still allowed: 1001
    // samples left in stereo allow 1000.
    const size_t want = static_cast<size_t>(std::min<int64_t>(int64_t(m_blockFrames) * channels,
                                                              m_dwvwSamplesLeft / channels * channels));
    size_t got = 0;
    while (got < want) {
        size_t consumed = 0;
        got += DwvwDecode(m_dwvw, m_buffer.data() + m_dwvwIn, m_dwvwFill - m_dwvwIn, m_dwvwSamples.data() + got,
                          want - got, &consumed);
        m_dwvwIn += consumed;
        if (got == want)
            break;
        // Out of input: keep the unused bytes (a partly used byte included)
        // and refill behind them.
        std::memmove(m_buffer.data(), m_buffer.data() + m_dwvwIn, m_dwvwFill - m_dwvwIn);
        m_dwvwFill -= m_dwvwIn;
        m_dwvwIn = 0;
        // A read of zero bytes ends decoding with fewer samples than wanted.
        const size_t more = ReadData(m_buffer.data() + m_dwvwFill, kDwvwInputBytes - m_dwvwFill);
        if (more == 0)
            break;
        m_dwvwFill += more;
    }

    // Samples of an incomplete last frame are dropped and not counted against the samples left.
    const int32_t frames = static_cast<int32_t>(got / size_t(channels));
    m_dwvwSamplesLeft -= int64_t(frames) * channels;
    int16_t frame[kMaxFoldChannels];
    for (int32_t i = 0; i < frames; ++i) {
        const int32_t* s = m_dwvwSamples.data() + size_t(i) * size_t(channels);
        for (int32_t c = 0; c < m_decodedChannels; ++c)
            frame[c] = static_cast<int16_t>(s[c] >> 16);
        PutFrame(frame, i, left, right);
    }
    return frames;
}

// Copies the tags and returns 1 when any are set. With none, it returns 0 and leaves the caller's
// set as it was.
int32_t CAiffReader::GetTags(TagSet& tags)
{
    if (m_tags.Empty())
        return 0;
    tags = m_tags;
    return 1;
}
