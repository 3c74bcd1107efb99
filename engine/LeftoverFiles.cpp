#include "engine/LeftoverFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

namespace {

bool Older(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Six letters or digits (what mkstemps puts in place of XXXXXX), then the
// extension: nothing, or a "." and no further ".".
bool RandomPartThenExtension(const std::string& name, size_t at)
{
    if (name.size() < at + 6)
        return false;
    for (size_t i = at; i < at + 6; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    const size_t rest = at + 6;
    return rest == name.size() || (name[rest] == '.' && name.find('.', rest + 1) == std::string::npos);
}

}  // namespace

bool IsTemporaryTargetName(const std::string& name)
{
    static const std::string kShared = ".transonia-part-";
    if (name.compare(0, kShared.size(), kShared) == 0)
        return RandomPartThenExtension(name, kShared.size());
    if (name.size() < 2 || name[0] != '.')
        return false;
    // ".<name>.part-": the stem is not empty, and the marker may appear in
    // the stem too, so every place is tried.
    static const std::string kMarker = ".part-";
    for (size_t at = name.find(kMarker, 2); at != std::string::npos; at = name.find(kMarker, at + 1))
        if (RandomPartThenExtension(name, at + kMarker.size()))
            return true;
    return false;
}

bool LockTemporaryTarget(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

namespace {

std::mutex g_heldMutex;
std::map<std::string, int>& Held()
{
    static std::map<std::string, int> held;
    return held;
}

}  // namespace

void HoldTemporaryTarget(const std::string& path, int fd)
{
    LockTemporaryTarget(fd);
    std::lock_guard<std::mutex> guard(g_heldMutex);
    auto [it, added] = Held().emplace(path, fd);
    if (!added) {
        ::close(it->second);
        it->second = fd;
    }
}

void ReleaseTemporaryTarget(const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_heldMutex);
    auto it = Held().find(path);
    if (it == Held().end())
        return;
    ::close(it->second);
    Held().erase(it);
}

int RemoveLeftoverTemporaries(const std::string& folder, const timespec& before)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryTargetName(name))
            continue;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            !Older(st.st_mtim, before))
            continue;
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Locked: a run (of this process or another) is writing it. Unlocked
        // and older than this run: what a killed run left. The name is
        // checked to be the same file while the lock is held.
        struct stat held {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && held.st_ino == st.st_ino &&
            held.st_dev == st.st_dev && ::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

void CLeftoverSweep::Start()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ::clock_gettime(CLOCK_REALTIME, &m_start);
    m_swept.clear();
}

void CLeftoverSweep::Sweep(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_start.tv_sec == 0 || !m_swept.insert(folder).second)
        return;
    RemoveLeftoverTemporaries(folder, m_start);
}
