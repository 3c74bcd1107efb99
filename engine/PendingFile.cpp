#include "engine/PendingFile.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace {

// Two slots, so that a new name is complete before it is published to the
// handler; the index says which one holds the current name (-1: none).
char g_paths[2][PATH_MAX];
std::atomic<int> g_current{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

}  // namespace

void NotePendingFile(const std::string& path)
{
    if (path.empty() || path.size() >= PATH_MAX) {
        g_current.store(-1);
        return;
    }
    const int slot = g_current.load() == 0 ? 1 : 0;
    std::memcpy(g_paths[slot], path.c_str(), path.size() + 1);
    g_current.store(slot);
}

void ForgetPendingFile(const std::string& path)
{
    const int slot = g_current.load();
    if (slot >= 0 && path == g_paths[slot])
        g_current.store(-1);
}

void RemovePendingFileNow()
{
    const int slot = g_current.exchange(-1);
    if (slot >= 0)
        ::unlink(g_paths[slot]);
}
