/*
 * Reads the file-level attributes of an ASF header and rewrites chosen text descriptors as DWORDs
 * in place. Both public file paths read the header from the file's start with ReadHeaderBytes,
 * which bounds its size. They then walk the Header Object's children with WalkHeader. Attribute
 * parsing sends each child, by its GUID, to the File Properties parser, the Content Description
 * parser or WalkDescriptors, and collects results through Put so each name appears once.
 * PatchDwordAttributes walks the same buffer, edits matching descriptors inside it, and writes the
 * whole header back over the file's start only when the walk succeeded and every requested name
 * was patched.
 */
#include "wmrt/AsfHeader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace wmrt::asf {

namespace {

using Guid = std::array<uint8_t, 16>;

// GUIDs are stored with their first three fields little-endian.
constexpr Guid MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, uint8_t a, uint8_t b, uint8_t c, uint8_t d,
                        uint8_t e, uint8_t f, uint8_t g, uint8_t h)
{
    // For example, d1 = 0x75B22630 becomes the bytes 0x30, 0x26, 0xB2, 0x75; d2 and d3 also go low
    // byte first, and the last eight bytes keep the order given.
    return Guid{static_cast<uint8_t>(d1), static_cast<uint8_t>(d1 >> 8), static_cast<uint8_t>(d1 >> 16),
                static_cast<uint8_t>(d1 >> 24), static_cast<uint8_t>(d2), static_cast<uint8_t>(d2 >> 8),
                static_cast<uint8_t>(d3), static_cast<uint8_t>(d3 >> 8), a, b, c, d, e, f, g, h};
}

// IsGuid compares these against the first 16 bytes of each object to choose how the object is
// read.
constexpr Guid kHeaderObject = MakeGuid(0x75B22630, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C);
constexpr Guid kFileProperties = MakeGuid(0x8CABDCA1, 0xA947, 0x11CF, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65);
constexpr Guid kContentDescription =
    MakeGuid(0x75B22633, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C);
constexpr Guid kExtendedContentDescription =
    MakeGuid(0xD2D0A440, 0xE307, 0x11D2, 0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50);

// Every object starts with a 16-byte GUID and a 64-bit size, so its data begins at offset 24; the
// Header Object adds a 32-bit child count and two reserved bytes, so its children begin at 30.
constexpr size_t kObjectHeaderSize = 24;     // GUID + 64-bit size
constexpr size_t kHeaderObjectSize = 30;     // + object count + two reserved bytes
// 64 << 20 is 67,108,864 bytes; ReadHeaderBytes rejects a larger declared size before it resizes
// its buffer.
constexpr uint64_t kMaxHeaderSize = 64u << 20;  // a header this big is not a real one
// Bit 0 of the File Properties flags; when it is set, ParseFileProperties reports no Duration.
constexpr uint32_t kBroadcastFlag = 0x1;

// The readers build on each other: Le32 joins two Le16 reads and Le64 joins two Le32 reads, low
// half first. They do no bounds check, so callers must first ensure that 2, 4 or 8 bytes are
// readable.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16); }
uint64_t Le64(const uint8_t* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

// p must have at least 16 readable bytes.
bool IsGuid(const uint8_t* p, const Guid& g) { return std::memcmp(p, g.data(), g.size()) == 0; }

std::string NameFromUtf16(const uint8_t* p, size_t bytes)
{
    return Utf16ToUtf8(TextFromAttributeBytes(p, bytes));
}

// Searches linearly for an exact name match. A match is overwritten where it stands, so the
// attribute keeps the position of its first occurrence. A new name is appended at the end.
void Put(std::vector<Attribute>* out, Attribute a)
{
    for (auto& old : *out)
        if (old.name == a.name) {
            old = std::move(a);
            return;
        }
    out->push_back(std::move(a));
}

// Writes sizeof(T) bytes, lowest first; for example, uint32_t 0x12345678 gives 78 56 34 12.
template <typename T>
std::vector<uint8_t> LeBytes(T v)
{
    std::vector<uint8_t> b(sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
    return b;
}

// Calls visit(guid, data, dataSize, objectOffset) for each child of the
// Header Object; false when the header is malformed.
template <typename Visit>
bool WalkHeader(const std::vector<uint8_t>& bytes, Visit visit)
{
    if (bytes.size() < kHeaderObjectSize || !IsGuid(bytes.data(), kHeaderObject))
        return false;
    // The declared size must cover at least the Header Object's own 30 bytes and must not run past
    // the buffer; any bytes after it are ignored.
    uint64_t headerSize = Le64(bytes.data() + 16);
    if (headerSize < kHeaderObjectSize || headerSize > bytes.size())
        return false;
    uint32_t count = Le32(bytes.data() + 24);
    size_t pos = kHeaderObjectSize;
    // The loop ends after count children or when fewer than 24 bytes remain, so a header with
    // fewer children than its count still yields true.
    for (uint32_t i = 0; i < count && pos + kObjectHeaderSize <= headerSize; ++i) {
        uint64_t size = Le64(bytes.data() + pos + 16);
        // pos + 24 <= headerSize holds here, so headerSize - pos cannot wrap. For example, with
        // headerSize 100 and pos 30, a child of size 70 fits exactly, while size 71 fails the
        // whole walk.
        if (size < kObjectHeaderSize || size > headerSize - pos)
            return false;
        visit(bytes.data() + pos, bytes.data() + pos + kObjectHeaderSize,
              static_cast<size_t>(size - kObjectHeaderSize), pos);
        pos += static_cast<size_t>(size);
    }
    return true;
}

void ParseFileProperties(const uint8_t* d, size_t n, std::vector<Attribute>* out)
{
    // 80 bytes are needed because the last field read, the maximum bit rate, occupies data bytes
    // 76 to 79.
    if (n < 80)
        return;
    uint64_t playDuration = Le64(d + 40);
    uint64_t prerollMs = Le64(d + 56);
    uint32_t flags = Le32(d + 64);
    uint64_t fileSize = Le64(d + 16);
    uint32_t maxBitrate = Le32(d + 76);
    // Preroll is stored in milliseconds, while play duration uses 100-ns units. For example, a
    // preroll of 3000 ms becomes 30,000,000.
    uint64_t preroll = prerollMs * 10000;
    // For example, a play duration of 50,000,000 with that preroll gives a Duration of 20,000,000,
    // which is 2 seconds. A play duration no larger than the preroll gives no Duration at all.
    const bool timed = !(flags & kBroadcastFlag) && playDuration > preroll;
    if (timed)
        Put(out, {"Duration", AttrType::Qword, LeBytes<uint64_t>(playDuration - preroll)});
    // All ones means the writer did not know the rate: the file's own size
    // over its duration stands in for it, or nothing when that is unknown.
    if (maxBitrate == 0xFFFFFFFFu) {
        maxBitrate = 0;
        if (timed && fileSize > 0) {
            // For example, continuing the figures above, a file size of 250,000 bytes gives 250000
            // × 8 × 1e7 / 20,000,000 = 1,000,000 bits per second. The result is clamped just below
            // the all-ones value.
            const double rate = double(fileSize) * 8.0 * 1e7 / double(playDuration - preroll);
            maxBitrate = static_cast<uint32_t>(std::min(rate, double(0xFFFFFFFEu)));
        }
    }
    // A rate of zero is never reported, whether it was stored as zero or could not be derived.
    if (maxBitrate != 0)
        Put(out, {"Bitrate", AttrType::Dword, LeBytes<uint32_t>(maxBitrate)});
}

void ParseContentDescription(const uint8_t* d, size_t n, std::vector<Attribute>* out)
{
    // These names follow the order in which the object stores the five lengths.
    static const char* const kNames[5] = {"Title", "Author", "Copyright", "Description", "Rating"};
    if (n < 10)
        return;
    // The five 16-bit lengths fill the first 10 bytes, and the strings follow back to back in the
    // same order.
    size_t pos = 10;
    for (int i = 0; i < 5; ++i) {
        size_t len = Le16(d + 2 * i);
        // A length larger than what remains ends parsing there, but fields already read are kept.
        if (len > n - pos)
            return;
        std::u16string text = TextFromAttributeBytes(d + pos, len);
        if (!text.empty())
            Put(out, {kNames[i], AttrType::String, TextAttributeBytes(text)});
        pos += len;
    }
}

// Calls visit(name, type, valueOffsetInData, valueLength, typeOffsetInData)
// for each descriptor; stops at the first malformed one.
template <typename Visit>
void WalkDescriptors(const uint8_t* d, size_t n, Visit visit)
{
    if (n < 2)
        return;
    // Each descriptor is laid out as a 16-bit name length, the name, a 16-bit type, a 16-bit value
    // length and then the value.
    uint16_t count = Le16(d);
    size_t pos = 2;
    for (uint16_t i = 0; i < count; ++i) {
        // pos never exceeds n, because every advance is checked first, so n - pos cannot wrap.
        if (n - pos < 2)
            return;
        size_t nameLen = Le16(d + pos);
        pos += 2;
        // This one check covers both the name and the 4 bytes of the type and value-length fields
        // that follow it.
        if (n - pos < nameLen + 4)
            return;
        std::string name = NameFromUtf16(d + pos, nameLen);
        pos += nameLen;
        size_t typePos = pos;
        uint16_t type = Le16(d + pos);
        size_t valueLen = Le16(d + pos + 2);
        pos += 4;
        if (n - pos < valueLen)
            return;
        // Offsets are relative to d, so PatchDwordAttributes can write back at the same positions
        // in its own buffer.
        visit(name, type, pos, valueLen, typePos);
        pos += valueLen;
    }
}

bool ReadHeaderBytes(std::FILE* f, std::vector<uint8_t>* bytes)
{
    bytes->assign(kHeaderObjectSize, 0);
    if (std::fread(bytes->data(), 1, kHeaderObjectSize, f) != kHeaderObjectSize)
        return false;
    if (!IsGuid(bytes->data(), kHeaderObject))
        return false;
    uint64_t size = Le64(bytes->data() + 16);
    // The declared size is bounded on both sides before the buffer is resized to it.
    if (size < kHeaderObjectSize || size > kMaxHeaderSize)
        return false;
    bytes->resize(static_cast<size_t>(size));
    size_t rest = bytes->size() - kHeaderObjectSize;
    // A short read returns false; on success, the file position sits just past the header.
    return std::fread(bytes->data() + kHeaderObjectSize, 1, rest, f) == rest;
}

// The deleter calls fclose when a File is destroyed, so every return path closes the file. A null
// File never calls it.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool ParseHeaderAttributes(const std::vector<uint8_t>& bytes, std::vector<Attribute>* attributes)
{
    attributes->clear();
    // The result is WalkHeader's result; attributes gathered before a malformed child stay in the
    // list.
    return WalkHeader(bytes, [&](const uint8_t* guid, const uint8_t* d, size_t n, size_t) {
        if (IsGuid(guid, kFileProperties)) {
            ParseFileProperties(d, n, attributes);
        } else if (IsGuid(guid, kContentDescription)) {
            ParseContentDescription(d, n, attributes);
        } else if (IsGuid(guid, kExtendedContentDescription)) {
            WalkDescriptors(d, n, [&](const std::string& name, uint16_t type, size_t at, size_t len, size_t) {
                // Types numbered above AttrType::Guid and descriptors with an empty name are
                // skipped; any other value is copied as stored.
                if (type > static_cast<uint16_t>(AttrType::Guid) || name.empty())
                    return;
                Put(attributes, {name, static_cast<AttrType>(type), std::vector<uint8_t>(d + at, d + at + len)});
            });
        }
    });
}

bool ReadHeaderAttributes(const std::string& path, std::vector<Attribute>* attributes)
{
    // The list is cleared first, so an open or read failure leaves it empty.
    attributes->clear();
    File f(std::fopen(path.c_str(), "rb"));
    std::vector<uint8_t> bytes;
    if (!f || !ReadHeaderBytes(f.get(), &bytes))
        return false;
    return ParseHeaderAttributes(bytes, attributes);
}

bool PatchDwordAttributes(const std::string& path, const std::vector<std::pair<std::string, uint32_t>>& numbers)
{
    // An empty list succeeds without opening the file.
    if (numbers.empty())
        return true;
    File f(std::fopen(path.c_str(), "r+b"));
    std::vector<uint8_t> bytes;
    if (!f || !ReadHeaderBytes(f.get(), &bytes))
        return false;
    std::vector<bool> done(numbers.size(), false);
    // The const data pointer is ignored; a writable pointer into bytes is rebuilt from the
    // object's offset.
    bool ok = WalkHeader(bytes, [&](const uint8_t* guid, const uint8_t*, size_t n, size_t objectPos) {
        if (!IsGuid(guid, kExtendedContentDescription))
            return;
        uint8_t* d = bytes.data() + objectPos + kObjectHeaderSize;
        WalkDescriptors(d, n, [&](const std::string& name, uint16_t type, size_t at, size_t len, size_t typePos) {
            for (size_t i = 0; i < numbers.size(); ++i) {
                // type holds the value read before any edit, and a value of exactly 4 bytes leaves
                // room for a DWORD without changing the header's size.
                if (done[i] || numbers[i].first != name || type != static_cast<uint16_t>(AttrType::String) ||
                    len != 4)
                    continue;
                // The 16-bit type field is written as a low byte with a zero high byte.
                d[typePos] = static_cast<uint8_t>(AttrType::Dword);
                d[typePos + 1] = 0;
                auto v = LeBytes<uint32_t>(numbers[i].second);
                std::memcpy(d + at, v.data(), 4);
                done[i] = true;
            }
        });
    });
    // Nothing is written unless the walk succeeded and every entry in numbers was patched.
    for (bool b : done)
        ok = ok && b;
    if (!ok)
        return false;
    // The whole header is rewritten from offset 0. Its size is unchanged, so the media data after
    // it stays in place; the fflush result decides success.
    if (std::fseek(f.get(), 0, SEEK_SET) != 0 || std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
        return false;
    return std::fflush(f.get()) == 0;
}

}  // namespace wmrt::asf
