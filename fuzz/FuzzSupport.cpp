/*
 * Keeps one scratch file per name suffix for each fuzz process. Each new input overwrites it, and
 * it is unlinked when the process exits normally.
 */
#include "fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "common/MediaLibrary.h"

namespace fuzzsupport {

namespace {

std::string ScratchFolder()
{
    // /dev/shm is used when it is writable; otherwise a non-empty TMPDIR, and then /tmp.
    if (access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

struct Scratch {
    // Unlinked at static destruction, so a killed process leaves its files behind.
    std::map<std::string, std::string> paths;  // suffix -> path
    ~Scratch()
    {
        for (const auto& [suffix, path] : paths)
            ::unlink(path.c_str());
    }
};

Scratch g_scratch;

}  // namespace

const std::string& WriteScratch(const uint8_t* data, size_t size, const char* suffix)
{
    std::string& path = g_scratch.paths[suffix];
    if (path.empty())
        path = ScratchFolder() + "/transonia-fuzz-" + std::to_string(::getpid()) + suffix;
    // O_TRUNC stops a shorter input from keeping the tail of the previous one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    size_t done = 0;
    // Writes are looped because write may store fewer bytes than asked; a zero return also aborts.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            std::perror(path.c_str());
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return path;
}

}  // namespace fuzzsupport

// Every harness starts the media library as the programs do: quiet, and with
// the same bound on a single allocation.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartMediaLibrary();
    return 0;
}
