/*
 * Pulls the descriptive texts out of a RIFF WAVE file by reading it directly with stdio.
 * ReadRiffInfoTags walks the top-level chunks and keeps the body of the last INFO list plus the
 * text of a DISP chunk. ParseInfo then scans that INFO body for sub-chunks, and Classify maps each
 * identifier to a TagSet text, to the numeric genre, or to a known id whose body is jumped over.
 * Remaining, ReadUpTo and Skip clip every size taken from the file to the bytes left, so a damaged
 * size ends the walk instead of reading past the file. Last, the genre, year and title are tidied.
 */
#include "readers/RiffInfoTags.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "readers/Genres.h"

namespace {

// Deleter that lets the unique_ptr close the file on every early return.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Little-endian 32-bit value: bytes 10 00 00 00 give 16.
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// ASCII letters only. Chunk ids are recognised by this, while pad bytes and zeros are not.
bool IsLetter(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Bytes left in the file from the current position; a chunk size is never
// trusted beyond them (a size of 4 GiB must not become an allocation).
uint64_t Remaining(FILE* f, uint64_t fileSize)
{
    // When ftell fails, or the position is at or past the end, this counts as nothing left.
    const long at = std::ftell(f);
    return at < 0 || static_cast<uint64_t>(at) >= fileSize ? 0 : fileSize - static_cast<uint64_t>(at);
}

// Reads up to `want` bytes; false when fewer came (the walk then ends).
bool ReadUpTo(FILE* f, uint64_t fileSize, uint64_t want, std::vector<uint8_t>& out)
{
    // Example: a want of 100 bytes with only 60 remaining gives out 60 bytes and false. The caller
    // can still use those 60 bytes.
    const uint64_t have = std::min(want, Remaining(f, fileSize));
    out.assign(static_cast<size_t>(have), 0);
    const size_t got = have ? std::fread(out.data(), 1, out.size(), f) : 0;
    out.resize(got);
    return got == want;
}

bool Skip(FILE* f, uint64_t fileSize, uint64_t bytes)
{
    // A skip past the end of the file is refused rather than sought, so the walk stops there.
    if (bytes > Remaining(f, fileSize))
        return false;
    return std::fseek(f, static_cast<long>(bytes), SEEK_CUR) == 0;
}

// Text up to the first NUL byte, or the whole buffer when there is none: "Song\0\0" gives "Song".
std::string TextOf(const uint8_t* p, size_t n)
{
    if (n == 0)
        return {};  // an empty buffer may have no storage at all
    const void* zero = std::memchr(p, 0, n);
    return std::string(reinterpret_cast<const char*>(p), zero ? static_cast<const uint8_t*>(zero) - p : n);
}

enum class InfoKind { None, Text, NumericGenre, Skipped };

// The id arrives already upper-cased. For a text id, *slot is pointed at the matching TagSet
// member so the caller can write to it directly.
InfoKind Classify(const char id[4], std::string** slot, TagSet& tags)
{
    struct TextId { const char* id; std::string TagSet::*field; };
    static const TextId kTexts[] = {
        {"INAM", &TagSet::title},   {"IART", &TagSet::artist},  {"IPRD", &TagSet::album},
        {"IGNR", &TagSet::genre},   {"ICMT", &TagSet::comment}, {"ICOP", &TagSet::copyright},
        {"ICRD", &TagSet::year},    {"ITRK", &TagSet::track},
    };
    // Known ids that carry no wanted text. Their declared size is trusted so that the scan jumps
    // over their bodies.
    static const char* const kSkipped[] = {"IARL", "ICMS", "ICRP", "IDIM", "IDPI", "IENG", "IKEY", "ILGT",
                                           "IMED", "IPLT", "ISBJ", "ISFT", "ISHP", "ISRC", "ISRF", "ITCH"};
    for (const TextId& t : kTexts) {
        if (std::memcmp(id, t.id, 4) == 0) {
            *slot = &(tags.*(t.field));
            return InfoKind::Text;
        }
    }
    if (std::memcmp(id, "IGRE", 4) == 0)
        return InfoKind::NumericGenre;
    for (const char* s : kSkipped) {
        if (std::memcmp(id, s, 4) == 0)
            return InfoKind::Skipped;
    }
    return InfoKind::None;
}

// Walks the INFO list's sub-chunks. Returns the numeric genre found, or -1.
int ParseInfo(const std::vector<uint8_t>& info, TagSet& tags)
{
    // Stays -1 unless an IGRE sub-chunk with a body is found.
    int numericGenre = -1;
    const uint64_t end = info.size();
    uint64_t p = 0;
    // A sub-chunk header needs 8 bytes: a 4-byte id and a 4-byte size. The test is written as p <=
    // end - 8, with end >= 8 checked first, so that it does not wrap around.
    while (end >= 8 && p <= end - 8) {
        const uint8_t* at = info.data() + p;
        // Any byte that cannot start an id slides the scan one byte on. This also passes over the
        // pad byte that follows an odd-sized body.
        if (!((at[0] == 'I' || at[0] == 'i') && IsLetter(at[1]) && IsLetter(at[2]) && IsLetter(at[3]))) {
            ++p;
            continue;
        }
        char id[4];
        for (int i = 0; i < 4; ++i)
            id[i] = static_cast<char>(std::toupper(at[i]));
        // Example: "INAM" with size 5 and body "Song\0" sets title to "Song" and moves p on by 13.
        const uint64_t size = Le32(at + 4);
        const uint64_t body = p + 8;
        std::string* slot = nullptr;
        switch (Classify(id, &slot, tags)) {
        case InfoKind::Text:
            // A body that runs past the INFO data is clipped to what is there. An empty body only
            // advances past the header.
            if (size > 0 && body < end) {
                const uint64_t n = std::min(size, end - body);
                *slot = TextOf(info.data() + body, static_cast<size_t>(n));
                p = body + n;
            } else {
                p = body;
            }
            break;
        case InfoKind::NumericGenre:
            if (size > 0) {
                // Only the first body byte is taken as the genre number. A later IGRE overrides an
                // earlier one.
                if (body < end)
                    numericGenre = info[static_cast<size_t>(body)];
                p = body + size;
            } else {
                p = body;
            }
            break;
        case InfoKind::Skipped:
            // This may jump beyond end, which ends the loop.
            p = body + size;
            break;
        case InfoKind::None:
            // An unknown id that still looks like one is scanned past byte by byte rather than
            // trusted for its size.
            ++p;
            break;
        }
    }
    return numericGenre;
}

}  // namespace

int32_t ReadRiffInfoTags(const std::string& path, TagSet& tags)
{
    // The tags are cleared first, so every return of 0 leaves them empty.
    tags.Clear();
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return 0;
    FILE* f = file.get();
    if (std::fseek(f, 0, SEEK_END) != 0)
        return 0;
    const long sizeAt = std::ftell(f);
    // Less than the 12-byte RIFF/WAVE header, or a failed seek back to the start, counts as not a
    // WAVE file.
    if (sizeAt < 12 || std::fseek(f, 0, SEEK_SET) != 0)
        return 0;
    const uint64_t fileSize = static_cast<uint64_t>(sizeAt);

    uint8_t header[12];
    if (std::fread(header, 1, 12, f) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return 0;

    std::vector<uint8_t> info;
    std::string dispText;
    bool haveDisp = false;
    std::vector<uint8_t> scratch;
    for (;;) {
        // Pad bytes and strays between chunks are passed over up to the next letter.
        int c;
        // A byte read here that is a letter becomes the first byte of the chunk id.
        while ((c = std::fgetc(f)) != EOF && !IsLetter(static_cast<uint8_t>(c))) {
        }
        if (c == EOF)
            break;
        uint8_t rest[7];
        // The remaining 3 bytes of the id plus the 4-byte little-endian size.
        if (std::fread(rest, 1, 7, f) != 7)
            break;
        const char id[4] = {static_cast<char>(c), static_cast<char>(rest[0]), static_cast<char>(rest[1]),
                            static_cast<char>(rest[2])};
        const uint64_t size = Le32(rest + 3);

        if (std::memcmp(id, "LIST", 4) == 0) {
            uint8_t type[4];
            if (std::fread(type, 1, 4, f) != 4)
                break;
            // A LIST chunk's size includes its 4-byte type, so the body is 4 bytes shorter. Sizes
            // under 4 give an empty body.
            const uint64_t body = size >= 4 ? size - 4 : 0;
            if (std::memcmp(type, "INFO", 4) == 0) {
                // A later INFO list replaces an earlier one; a short one is kept as far as it goes.
                const bool whole = ReadUpTo(f, fileSize, body, info);
                if (!whole)
                    break;
            } else if (!Skip(f, fileSize, body)) {
                break;
            }
        } else if (std::memcmp(id, "DISP", 4) == 0 && size >= 5) {
            uint8_t format[4];
            if (std::fread(format, 1, 4, f) != 4)
                break;
            // Only format 1 is read as text. Other formats are skipped over.
            if (Le32(format) == 1) {
                const bool whole = ReadUpTo(f, fileSize, size - 4, scratch);
                dispText = TextOf(scratch.data(), scratch.size());
                haveDisp = true;
                if (!whole)
                    break;
            } else if (!Skip(f, fileSize, size - 4)) {
                break;
            }
        } else if (!Skip(f, fileSize, size)) {
            break;
        }
    }

    // Runs on an empty buffer when no INFO list was found. It then returns -1 and leaves the tags
    // as they are.
    const int numericGenre = ParseInfo(info, tags);

    // A text genre such as "(17)" is parsed from after the parenthesis as 17 and replaced by
    // kGenreNames[17] when that index is in range. Text outside the range stays as written.
    if (tags.genre.size() >= 2 && tags.genre[0] == '(' && std::isdigit(static_cast<unsigned char>(tags.genre[1]))) {
        const long n = std::strtol(tags.genre.c_str() + 1, nullptr, 10);
        if (n >= 0 && n < kGenreCount)
            tags.genre = kGenreNames[n];
    }
    // The numeric IGRE byte is used only when no text genre was found.
    if (tags.genre.empty() && numericGenre >= 0 && numericGenre < kGenreCount)
        tags.genre = kGenreNames[numericGenre];
    // Only the year is kept: "2003-05-01" becomes "2003".
    if (tags.year.size() > 4)
        tags.year.resize(4);
    // The DISP text stands in for a missing INAM title.
    if (tags.title.empty() && haveDisp)
        tags.title = dispText;

    // A DISP chunk or a numeric genre counts as found even when no text slot ended up filled.
    return (!tags.Empty() || haveDisp || numericGenre >= 0) ? 1 : 0;
}
