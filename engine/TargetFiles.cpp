/*
 * Creates, removes and publishes the temporary files a run writes beside its targets. Each
 * temporary is made exclusively and held while it exists, then released when it is renamed onto
 * its final name or removed. The path helpers decide where a temporary goes and whether a final
 * name is the source file.
 */
#include "engine/TargetFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/FileEntry.h"
#include "engine/LeftoverFiles.h"
#include "common/PendingFile.h"

namespace fs = std::filesystem;

namespace {

mode_t CurrentUmask()
{
    // The umask can only be read by setting it, so it is set to 0 and then restored at once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

bool PathExists(const std::string& path)
{
    std::error_code ec;
    // symlink_status makes a dangling link count as existing. An error gives a "not found" status,
    // which is false.
    return fs::exists(fs::symlink_status(path, ec));
}

bool SameFile(const std::string& a, const std::string& b)
{
    if (PathIndexKey(a) == PathIndexKey(b))
        return true;
    std::error_code ec;
    // The filesystem comparison runs only when both paths exist, and any error gives false.
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec) && !ec;
}

std::string ParentFolder(const std::string& path)
{
    size_t slash = path.rfind('/');
    // "a.wav" gives ".", "/a.wav" gives "/", "/x/a.wav" gives "/x".
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string CreateTemporaryBeside(const std::string& finalPath, const char* stopPoint)
{
    const std::string folder = ParentFolder(finalPath);
    const std::string name = FileNameOf(finalPath);
    size_t dot = name.rfind('.');
    // A leading dot is not an extension, so ".hidden" keeps its whole name in the stem.
    const std::string suffix = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    // "/out/song.mp3" first tries "/out/.song.part-XXXXXX.mp3". Only when that name is too long
    // does it try the short "/out/.transonia-part-XXXXXX.mp3"; any other error ends the attempts.
    for (const std::string& stem : {"." + name.substr(0, name.size() - suffix.size()) + ".part-", std::string(".transonia-part-")}) {
        std::string pattern = folder + "/" + stem + "XXXXXX" + suffix;
        int fd = CreatePendingFile(pattern, static_cast<int>(suffix.size()), stopPoint);
        if (fd >= 0) {
            ::fchmod(fd, 0666 & ~CurrentUmask());
            HoldTemporaryTarget(pattern, fd);
            return pattern;
        }
        if (errno != ENAMETOOLONG)
            break;
    }
    return {};
}

void RemoveFile(const std::string& path)
{
    RemovePendingFile(path);
    ReleaseTemporaryTarget(path);
}

bool NameFits(const std::string& path)
{
    const long most = ::pathconf(ParentFolder(path).c_str(), _PC_NAME_MAX);
    // A result of 0 or below (no limit or an error) counts as fitting. With a limit of 255, a
    // 260-character name fails.
    return most <= 0 || FileNameOf(path).size() <= static_cast<size_t>(most);
}

bool Publish(const std::string& temporary, const std::string& finalPath, const std::string& source)
{
    // A final name that is the source is refused before the rename.
    if (!source.empty() && PathExists(finalPath) && SameFile(finalPath, source))
        return false;
    if (!RenamePendingFile(temporary, finalPath))
        return false;
    // The temporary is released only after a successful rename; on failure it stays held.
    ReleaseTemporaryTarget(temporary);
    return true;
}
