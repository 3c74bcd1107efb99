/*
 * Builds one in-memory 16-bit mono PCM WAVE image and writes copies of it into a private temporary
 * folder, naming each by its index so a call only writes the files beyond those already made. The
 * folder is a function-local static, so it is created on first use and removed with its contents
 * when statics are destroyed at exit. HeapInUse reads the glibc allocator's count of bytes in
 * allocated blocks, which callers compare before and after a piece of work.
 */
#include "bench/SmallFiles.h"

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace benchfiles {

namespace {

// Appends the low `bytes` bytes of v, least significant first, the byte order of a RIFF header.
void Put(std::vector<char>& b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<char>(v >> (8 * i)));
}

// A 44-byte header then one 16-bit sample per frame; for rate 8000 and 160 frames the data chunk
// is 320 bytes and the RIFF size field 36 + 320 = 356.
std::vector<char> WavBytes(int rate, int frames)
{
    std::vector<char> b;
    const uint32_t data = static_cast<uint32_t>(frames) * 2;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    Put(b, 36 + data, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put(b, 16, 4);
    Put(b, 1, 2);  // PCM
    Put(b, 1, 2);  // mono
    Put(b, static_cast<uint32_t>(rate), 4);
    // Byte rate and block align for one channel of 2-byte samples: rate * 2 and 2.
    Put(b, static_cast<uint32_t>(rate) * 2, 4);
    Put(b, 2, 2);
    Put(b, 16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put(b, data, 4);
    for (int i = 0; i < frames; ++i)
        Put(b, static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.0627))), 2);
    return b;
}

struct Folder {
    std::filesystem::path path;
    std::vector<std::string> files;
    Folder()
    {
        // mkdtemp replaces the trailing X's in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/transonia-bench-files-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = pattern;
    }
    ~Folder()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing while statics are
        // destroyed.
        std::filesystem::remove_all(path, ec);
    }
};

Folder& TheFolder()
{
    static Folder folder;
    return folder;
}

}  // namespace

std::vector<std::string> SmallWavFiles(size_t count)
{
    Folder& folder = TheFolder();
    static const std::vector<char> bytes = WavBytes(8000, 160);
    while (folder.files.size() < count) {
        char name[32];
        // The index is zero-padded to five digits, so up to 99999 files sort in creation order.
        std::snprintf(name, sizeof name, "tone %05zu.wav", folder.files.size());
        const std::string file = (folder.path / name).string();
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::perror(file.c_str());
            std::abort();
        }
        folder.files.push_back(file);
    }
    // Only the first count paths, even when an earlier, larger call made more.
    return {folder.files.begin(), folder.files.begin() + static_cast<std::ptrdiff_t>(count)};
}

size_t HeapInUse() { return mallinfo2().uordblks; }

}  // namespace benchfiles
