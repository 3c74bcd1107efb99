// The add loop of the main window: Add Files, Add Folder and drops end
// here; every file is probed once for its list row.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "common/Config.h"
#include "engine/Engine.h"
#include "engine/TargetFiles.h"
#include "readers/SourceType.h"

namespace fs = std::filesystem;

namespace {

// Walks the string one code point at a time and accepts only well-formed UTF-8. For example, C3 A9
// gives 0x03, then (0x03 << 6) | 0x29 = 0xE9 and passes, while E0 80 80 decodes to 0, under 0x800,
// and fails as overlong.
bool ValidUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut short by the end of the string fails here, before any continuation byte
        // past the end is read.
        if (i + extra >= s.size())
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2)
                return false;
            code = (code << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Only A to Z are changed; bytes of multi-byte characters pass through untouched.
std::string LowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

int32_t CEngine::AddOneFile(const std::string& path)
{
    // Returns 0 without opening the file when its key is already indexed, -1 when no reader opens
    // it, and otherwise whatever the host's row insertion returns.
    const std::string key = PathIndexKey(path);
    if (m_pathIndex.count(key))
        return 0;
    const int32_t type = SourceTypeFromPath(path);
    m_readers.DedicatedReaderUsed = 0;
    std::unique_ptr<CAudioReader> reader = CreateReader(m_readers, path, type, 0, false, nullptr);
    if (!reader) {
        // A CD audio track that no reader opens leaves its own hint, which the failure message in
        // AddFiles shows.
        if (type == kSourceCdAudio)
            m_readers.FailureHint = kCdaHint;
        return -1;
    }
    auto entry = std::make_unique<FileEntry>();
    entry->sourcePath = path;
    entry->channels = reader->GetChannels();
    entry->sampleRate = reader->GetSampleRate();
    entry->bitRate = reader->GetBitRate();
    // A negative duration from the reader is stored as 0, so it cannot wrap to a huge unsigned
    // value.
    entry->duration = static_cast<uint32_t>(std::max(0, reader->GetDuration()));
    entry->sourceType = type;
    // The reader is only a probe: the row keeps copied values, and the file is closed before the
    // entry is listed.
    reader->Close();
    reader.reset();
    FileEntry* raw = entry.get();
    m_entries.push_back(std::move(entry));
    // The index holds the raw pointer of an entry that m_entries owns, so the entry must stay in
    // m_entries while its key is indexed.
    m_pathIndex[key] = raw;
    m_listedFilesKnown = false;
    return m_host.InsertRow(*raw);
}

int32_t CEngine::AddFiles(const std::vector<std::string>& paths, std::unique_ptr<IProgressWindow> progress)
{
    m_host.EnableMainWindow(false);
    if (!progress)
        progress = m_host.CreateProgressWindow();
    const int32_t count = static_cast<int32_t>(paths.size());
    progress->SetRange(0, count);
    progress->SetPos(0);
    progress->SetStep(1);
    m_host.PumpMessages();
    m_readers.FailureHint.clear();

    std::string failures;
    int failed = 0;
    int added = 0;
    bool nonEnglish = false;
    for (int32_t i = 0; i < count; ++i) {
        const std::string& path = paths[static_cast<size_t>(i)];
        progress->SetStatus("[" + std::to_string(i + 1) + "/" + std::to_string(count) + "] Adding file " +
                            FileNameOf(path) + "...");
        progress->StepIt();
        bool ok = false;
        if (!ValidUtf8(path)) {
            // A name the desktop cannot show: listed as failed without opening it.
            nonEnglish = true;
        } else {
            // Added files are counted by the growth of m_entries, so a duplicate (return 0) is
            // neither a failure nor an addition.
            const size_t before = m_entries.size();
            ok = AddOneFile(path) != -1;
            if (m_entries.size() > before)
                ++added;
        }
        if (!ok) {
            ++failed;
            // At most 30 names go into the message; the 31st failure adds one "<more files>" line,
            // and later failures add nothing.
            if (failed <= 30)
                failures += path + "\n";
            else if (failed == 31)
                failures += "<more files>...\n";
        }
        m_host.PumpMessages();
        // Cancelling is checked after the current file, so a file already being probed is always
        // finished.
        if (progress->Cancelled())
            break;
    }
    progress->Close();
    progress.reset();
    m_host.EnableMainWindow(true);

    if (!failures.empty()) {
        std::string text = "Failed to load the following files.\n\n" + failures;
        // Only one hint is appended, in this order of preference: invalid UTF-8 names, then the
        // reader's hint, then the request to send the files.
        if (nonEnglish)
            text += "\nThere are non-English characters in filename of some files. Please remove the characters "
                    "from filename and then try again.";
        else if (!m_readers.FailureHint.empty())
            text += "\n" + m_readers.FailureHint;
        else
            text += std::string("\nPlease forward the files to ") + config::kSupportAddress +
                    " by e-mail so that we can help.";
        m_host.ShowMessage(text, MessageIcon::Exclamation);
    }
    return added;
}

bool CEngine::AcceptFile(std::string& path)
{
    // Following a link replaces the path by its target; a loop of links ends
    // after a bounded number of steps.
    for (int hops = 0; hops < 40; ++hops) {
        const std::string name = FileNameOf(path);
        size_t dot = name.rfind('.');
        // The extension is taken from the last dot, so "a.tar.gz" yields ".gz", and a hidden name
        // such as ".x" counts as having the extension ".x".
        const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);

        auto followLink = [&path]() {
            std::error_code ec;
            if (!fs::is_symlink(fs::symlink_status(path, ec)))
                return false;
            fs::path target = fs::read_symlink(path, ec);
            if (ec)
                return false;
            if (target.is_relative())
                target = fs::path(ParentFolder(path)) / target;
            path = target.lexically_normal().string();
            return true;
        };

        // A name that is rejected but is a link is replaced by its target and tested again. A name
        // that already passes is accepted as it stands and is not followed.
        if (m_settings.DoNotLoadHiddenFiles && !name.empty() && name[0] == '.') {
            if (followLink())
                continue;
            return false;
        }
        if (m_settings.EnableExtFilter) {
            // The comparison drops the dot and lowers ASCII letters, so "Song.MP3" is matched
            // against "mp3".
            const std::string bare = ext.empty() ? std::string() : LowerAscii(ext.substr(1));
            const auto& list = m_settings.ExtensionFilter;
            if (ext.empty() || std::find(list.begin(), list.end(), bare) == list.end()) {
                if (followLink())
                    continue;
                return false;
            }
        }
        return true;
    }
    // Reached after 40 links in a row, which ends a cycle of links.
    return false;
}

void CEngine::CollectFolder(std::vector<std::string>& result, const std::string& folder)
{
    // Depth first, the folder itself first; directory links are followed at
    // most once per real directory (device and inode), so a loop of links ends.
    std::vector<std::string> folders;
    std::set<std::pair<dev_t, ino_t>> seen;
    auto visit = [&](auto&& self, const std::string& dir) -> void {
        struct stat st {};
        // stat follows links, so a link to a directory is recorded by its target's device and
        // inode, and any other path to that directory is skipped.
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return;
        if (!seen.insert({st.st_dev, st.st_ino}).second)
            return;
        folders.push_back(dir);
        std::vector<std::string> subfolders;
        std::error_code ec;
        // An error while listing a directory ends that listing quietly; the entries read before it
        // are kept.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code ec2;
            if (it->is_directory(ec2))
                subfolders.push_back(it->path().string());
        }
        // Subfolders are sorted by full path, so the order of the result does not depend on the
        // order the file system returns.
        std::sort(subfolders.begin(), subfolders.end());
        for (const std::string& sub : subfolders)
            self(self, sub);
    };
    std::string root = folder;
    // Trailing slashes are trimmed, but a lone "/" is kept.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    visit(visit, root);

    for (const std::string& dir : folders) {
        std::vector<std::string> files;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code ec2;
            // Every directory, including a link to one, is left out here; directories were already
            // visited in the walk above.
            if (it->is_directory(ec2))
                continue;
            files.push_back(it->path().string());
        }
        std::sort(files.begin(), files.end());
        for (std::string& file : files) {
            if (AcceptFile(file))
                result.push_back(file);
        }
    }
}
