/*
 * Implements the storage-format helpers shared by both bands. They open a file and check its
 * magic, create a file and write its magic unbuffered, read one frame whose length follows from
 * its table-of-contents byte, and close a file with an error check. The codec modules pass
 * NbFrameBytes or WbFrameBytes to ReadFrame to select the band's size table.
 */
#include "amr/AmrStorage.h"

#include <cstring>

namespace amrstorage {

namespace {

// Speech bytes per frame type (RFC 4867, section 3.6 and 3.3.1): the bit
// counts of TS 26.101 / TS 26.201 rounded up to whole bytes, plus the
// table-of-contents byte.
constexpr int kNbBytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
constexpr int kWbBytes[16] = {18, 24, 33, 37, 41, 47, 51, 59, 61, 6, 1, 1, 1, 1, 1, 1};

}  // namespace

// Masking with 0x0F keeps the index within the 16 table entries whatever value the caller passes.
int NbFrameBytes(unsigned frameType) { return kNbBytes[frameType & 0x0F]; }
int WbFrameBytes(unsigned frameType) { return kWbBytes[frameType & 0x0F]; }

File OpenWithMagic(const char* path, const char* magic, size_t magicBytes)
{
    if (!path)
        return nullptr;
    File file(std::fopen(path, "rb"));
    if (!file)
        return nullptr;
    char head[16] = {};
    // A magic longer than the 16-byte buffer, a file shorter than the magic and a mismatch all
    // return null, and the File closes the stream as it goes out of scope.
    if (magicBytes > sizeof head || std::fread(head, 1, magicBytes, file.get()) != magicBytes ||
        std::memcmp(head, magic, magicBytes) != 0)
        return nullptr;
    return file;
}

File CreateWithMagic(const char* path, const char* magic, size_t magicBytes)
{
    if (!path)
        return nullptr;
    File file(std::fopen(path, "wb"));
    if (!file)
        return nullptr;
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    if (!WriteAll(file.get(), reinterpret_cast<const uint8_t*>(magic), magicBytes))
        return nullptr;
    return file;
}

size_t ReadFrame(std::FILE* file, uint8_t* frame, int (*frameBytes)(unsigned))
{
    const int toc = std::fgetc(file);
    if (toc == EOF)
        return 0;
    // Zeroing the whole buffer first leaves no bytes of an earlier, longer frame behind the new
    // one.
    std::memset(frame, 0, kMaxFrameBytes);
    frame[0] = static_cast<uint8_t>(toc);
    const size_t size = static_cast<size_t>(frameBytes((static_cast<unsigned>(toc) >> 3) & 0x0F));
    // One-byte frames have no speech bits to read. Example: a table-of-contents byte of 0x3C is
    // narrow-band type 7, 32 bytes, so 31 more bytes are read.
    if (size > 1 && std::fread(frame + 1, 1, size - 1, file) != size - 1)
        return 0;
    return size;
}

bool WriteAll(std::FILE* file, const uint8_t* bytes, size_t count)
{
    return std::fwrite(bytes, 1, count, file) == count;
}

bool Finish(File file)
{
    if (!file)
        return false;
    const bool ok = std::ferror(file.get()) == 0;
    // release hands the stream to fclose so the deleter does not close it a second time; both the
    // earlier error flag and fclose must report success.
    return std::fclose(file.release()) == 0 && ok;
}

}  // namespace amrstorage
