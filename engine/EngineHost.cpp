/*
 * Finds two folders from the Linux environment: the running executable's folder, read through
 * /proc/self/exe, and the user's documents folder, taken from the XDG user-dirs file or else
 * $HOME/Documents and created on request. IEngineHost's default ProgramFolder forwards to the
 * first, and its default SetRowLoudness does nothing.
 */
#include "engine/EngineHost.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

std::string ExecutableFolder()
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink writes no terminating null, and a result that fills the whole buffer may be cut
    // short, so that case gives "".
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
        return {};
    std::string path(buffer, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    // The trailing slash is kept: "/opt/x/bin/tool" gives "/opt/x/bin/".
    return path.substr(0, slash + 1);
}

std::string IEngineHost::ProgramFolder() { return ExecutableFolder(); }

std::string XdgDocumentsFolder(bool create)
{
    const char* homeEnv = std::getenv("HOME");
    const std::string home = homeEnv ? homeEnv : "";
    std::string folder;
    const char* configEnv = std::getenv("XDG_CONFIG_HOME");
    // An empty XDG_CONFIG_HOME counts as unset; with no HOME either, the file is not read.
    const std::string config = configEnv && *configEnv ? configEnv : home.empty() ? "" : home + "/.config";
    if (!config.empty()) {
        // A line such as XDG_DOCUMENTS_DIR="$HOME/Documents".
        std::ifstream dirs(config + "/user-dirs.dirs");
        std::string line;
        // Each valid line replaces the folder found so far, so the last one wins.
        while (std::getline(dirs, line)) {
            const std::string key = "XDG_DOCUMENTS_DIR=";
            if (line.compare(0, key.size(), key) != 0)
                continue;
            std::string value = line.substr(key.size());
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            if (value.compare(0, 5, "$HOME") == 0)
                value = home + value.substr(5);
            // "$HOME/" alone means the feature is off.
            if (!value.empty() && value[0] == '/' && value != home && value != home + "/")
                folder = value;
        }
    }
    if (folder.empty()) {
        if (home.empty())
            return {};
        folder = home + "/Documents";
    }
    if (!create)
        return folder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Errors from create_directories are ignored; success means a directory exists afterwards.
    if (!std::filesystem::is_directory(folder, ec))
        return {};
    return folder;
}

void IEngineHost::SetRowLoudness(int32_t, const std::string&) {}
