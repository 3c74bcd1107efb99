#include "common/PendingFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// One slot per file a run may have open at once; a run has one per running
// job, and a handful more never hurts. Kept static so that the signal handler
// touches no heap.
constexpr int kSlots = 256;
enum SlotState : int { kFree = 0, kFilling = 1, kListed = 2 };

char g_paths[kSlots][PATH_MAX];
std::atomic<int> g_state[kSlots];
// Steps under way in any thread, and whether the process is ending: a forced
// end waits for the steps to finish, and no step starts creating after it.
std::atomic<int> g_busy{0};
std::atomic<bool> g_ending{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read from a signal handler");

// Holds SIGINT, SIGTERM and SIGHUP back in this thread and counts the step,
// for the span of one create-and-list or rename-and-unlist.
class CStep {
public:
    CStep()
    {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        sigaddset(&held, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &held, &m_saved);
        g_busy.fetch_add(1);
    }
    ~CStep()
    {
        g_busy.fetch_sub(1);
        pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
    }
    CStep(const CStep&) = delete;
    CStep& operator=(const CStep&) = delete;

private:
    sigset_t m_saved;
};

bool List(const std::string& path)
{
    if (path.empty() || path.size() >= PATH_MAX)
        return false;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (g_state[i].compare_exchange_strong(expected, kFilling)) {
            std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
            g_state[i].store(kListed);
            return true;
        }
    }
    return false;
}

void Unlist(const std::string& path)
{
    for (int i = 0; i < kSlots; ++i) {
        if (g_state[i].load() == kListed && path == g_paths[i]) {
            g_state[i].store(kFree);
            return;
        }
    }
}

// A file that cannot be listed (too long a name, every slot taken) is not
// kept: a forced end could not remove it.
int Listed(int fd, const std::string& path)
{
    if (fd < 0 || List(path))
        return fd;
    ::close(fd);
    ::unlink(path.c_str());
    errno = ENAMETOOLONG;
    return -1;
}

}  // namespace

int CreatePendingFile(std::string& pattern, int suffixLength, const char* stopPoint)
{
    CStep step;
    if (g_ending.load()) {
        errno = EINTR;
        return -1;
    }
    const int fd = ::mkstemps(pattern.data(), suffixLength);
    if (fd >= 0)
        TestStopPoint(stopPoint);
    return Listed(fd, pattern);
}

int CreatePendingFileAt(const std::string& path, mode_t mode, const char* stopPoint)
{
    CStep step;
    if (g_ending.load()) {
        errno = EINTR;
        return -1;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0)
        TestStopPoint(stopPoint);
    return Listed(fd, path);
}

bool RenamePendingFile(const std::string& from, const std::string& to)
{
    CStep step;
    if (::rename(from.c_str(), to.c_str()) != 0)
        return false;
    TestStopPoint("temporary-renamed");
    Unlist(from);
    return true;
}

void RemovePendingFile(const std::string& path)
{
    if (path.empty())
        return;
    CStep step;
    ::unlink(path.c_str());
    Unlist(path);
}

void RemovePendingFileNow()
{
    g_ending.store(true);
    // A step in another thread is a few system calls long; should one hang
    // (a stalled network file system), remove what is listed after a second.
    const struct timespec pause = {0, 1000000};
    for (int waited = 0; g_busy.load() > 0 && waited < 1000; ++waited)
        nanosleep(&pause, nullptr);
    for (int i = 0; i < kSlots; ++i) {
        if (g_state[i].exchange(kFree) == kListed)
            ::unlink(g_paths[i]);
    }
}

void TestStopPoint(const char* point)
{
    struct Wanted {
        std::string name;
        long count = 0;
    };
    static const Wanted wanted = [] {
        Wanted w;
        const char* text = ::getenv("TRANSONIA_TEST_STOP");
        if (!text || !*text)
            return w;
        w.name = text;
        w.count = 1;
        const size_t colon = w.name.rfind(':');
        if (colon != std::string::npos) {
            w.count = std::strtol(w.name.c_str() + colon + 1, nullptr, 10);
            w.name.resize(colon);
        }
        return w;
    }();
    static std::atomic<long> reached{0};
    if (wanted.count <= 0 || wanted.name != point)
        return;
    if (reached.fetch_add(1) + 1 == wanted.count)
        ::raise(SIGSTOP);
}
