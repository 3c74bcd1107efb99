#include "engine/TargetNaming.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/Desktop.h"
#include "engine/FileEntry.h"
#include "engine/LeftoverFiles.h"
#include "common/PendingFile.h"
#include "engine/TargetFiles.h"

namespace fs = std::filesystem;

namespace {

std::string FileNameWithoutExtension(const std::string& fileName)
{
    // The source extension runs from the last "." to the end, a leading "."
    // included: ".hidden" has no name left.
    size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// An existing file that may be replaced: one that could be opened for
// writing. A write-protected file (no write permission for anyone) counts
// as protected for root too.
bool Writable(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0;
}

bool MakeFolders(const std::string& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

// The mirrored part of a source's folder: its absolute, normal folder without
// the leading "/", ending with "/" (empty for a file in the root).
std::string MirroredFolder(const std::string& source)
{
    std::error_code ec;
    fs::path folder = fs::absolute(fs::path(source), ec).lexically_normal().parent_path();
    std::string text = folder.relative_path().string();
    if (!text.empty() && text.back() != '/')
        text += '/';
    return text;
}

}  // namespace

bool PrepareTarget(const TargetRules& rules, const std::string& source, const std::string& formatExtension,
                   std::string& chosen, std::string& status)
{
    const Settings& settings = rules.settings;
    const std::string extension = "." + formatExtension;
    std::string folder = settings.DestSpecifiedFolder;
    int32_t policy = settings.DestOutputFolderOpt;
    bool mirror = settings.CreateDirs != 0;
    bool fallbackUsed = false;

    for (;;) {
        std::string base;
        bool built = true;
        if (policy == kDestCustomFolder) {
            if (folder.empty() || !MakeFolders(folder)) {
                status = "Failed to create folder \"" + folder + "\"";
                built = false;
            } else {
                base = folder;
                if (base.back() != '/')
                    base += '/';
                if (mirror) {
                    base += MirroredFolder(source);
                    if (!MakeFolders(base)) {
                        status = "Failed to create folder \"" + base + "\"";
                        built = false;
                    }
                }
                base += FileNameWithoutExtension(FileNameOf(source));
            }
        } else {
            const std::string name = FileNameOf(source);
            base = source.substr(0, source.size() - name.size()) + FileNameWithoutExtension(name);
        }

        if (built) {
            std::string target = base + extension;
            // What killed runs left in the folder goes first.
            if (rules.leftovers)
                rules.leftovers->Sweep(ParentFolder(target));
            bool replacing = false;
            if (PathExists(target)) {
                if (settings.TargetExistsOpt == kTargetOverwrite) {
                    if (SameFile(target, source) || rules.isListedSource(target)) {
                        status = kStatusSameAsSource;
                        return false;
                    }
                    replacing = true;
                } else if (settings.TargetExistsOpt == kTargetSkip) {
                    status = kStatusSkipped;
                    return false;
                } else {
                    for (int64_t n = 1;; ++n) {
                        target = base + "_" + std::to_string(n) + extension;
                        if (!PathExists(target))
                            break;
                    }
                }
            }

            // Prove that a file can be created there, under a temporary name:
            // a probe under the final name, were the run killed right then,
            // would leave an empty file that later runs take for a finished
            // target. The existing file of an overwrite is left alone: the
            // conversion writes beside it and replaces it only when complete.
            bool creatable = false;
            std::error_code ec;
            if (!replacing || (!fs::is_directory(target, ec) && Writable(target))) {
                const std::string probe =
                    NameFits(target) ? CreateTemporaryBeside(target, "probe-created") : std::string();
                creatable = !probe.empty();
                RemoveFile(probe);
            }
            if (creatable) {
                chosen = target;
                return true;
            }
            status = "Failed to create file \"" + target + "\"";
        }

        // Fallback: once more in the Documents folder.
        if (settings.OutputFiles2MyDocuments == 0 || fallbackUsed)
            return false;
        fallbackUsed = true;
        const std::string documents = rules.desktop.DocumentsFolder();
        if (documents.empty())
            return false;
        folder = documents;
        mirror = settings.DestOutputFolderOpt == kDestCustomFolder && settings.CreateDirs != 0;
        policy = kDestCustomFolder;
    }
}
