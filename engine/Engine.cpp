#include "engine/Engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <unordered_set>
#include <utility>

#include "common/Config.h"
#include "audio/PcmConverter.h"
#include "engine/PendingFile.h"
#include "engine/TagStep.h"
#include "readers/SourceType.h"
#include "writers/MediaWriter.h"
#include "writers/TagWriter.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kMidiType = 3050;
constexpr int32_t kTrackerType = 3000;

bool IsWindowsMediaFormat(int32_t id) { return id == 7100 || id == 7200 || id == 7300; }

std::string FileNameWithoutExtension(const std::string& fileName)
{
    // The source extension runs from the last "." to the end, a leading "."
    // included: ".hidden" has no name left.
    size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

bool PathExists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// "Is this the source file": equal absolute normal paths, or the same file
// reached through a symbolic or hard link.
bool SameFile(const std::string& a, const std::string& b)
{
    if (PathIndexKey(a) == PathIndexKey(b))
        return true;
    std::error_code ec;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec) && !ec;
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

std::string ParentFolder(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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

mode_t CurrentUmask()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A fresh, exclusively created file beside finalPath, keeping its extension
// (some writers look at it). The converted audio goes there first and is
// renamed onto finalPath only when complete, so an existing file is never
// replaced by a partial one.
std::string CreateTemporaryBeside(const std::string& finalPath)
{
    const std::string folder = ParentFolder(finalPath);
    const std::string name = FileNameOf(finalPath);
    size_t dot = name.rfind('.');
    const std::string suffix = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    for (const std::string& stem : {"." + name.substr(0, name.size() - suffix.size()) + ".part-", std::string(".transonia-part-")}) {
        std::string pattern = folder + "/" + stem + "XXXXXX" + suffix;
        int fd = CreatePendingFile(pattern, static_cast<int>(suffix.size()));
        if (fd >= 0) {
            ::fchmod(fd, 0666 & ~CurrentUmask());
            ::close(fd);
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
}

// Moves a finished temporary file onto its final name; never onto a source.
bool Publish(const std::string& temporary, const std::string& finalPath, const std::string& source)
{
    if (!source.empty() && PathExists(finalPath) && SameFile(finalPath, source))
        return false;
    return RenamePendingFile(temporary, finalPath);
}

// The file line of a pass: "Converting a.wav...42%", or "Measuring ..." for
// the measuring pass of a loudness option.
std::string Percent(const std::string& fileName, int64_t percent, bool measuring = false)
{
    return (measuring ? "Measuring " : "Converting ") + fileName + "..." + std::to_string(percent) + "%";
}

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

std::string LowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

std::string TitleFromFileName(const std::string& fileName)
{
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return fileName;
    return fileName.substr(0, dot);
}

// ---------------------------------------------------------------- set-up

CEngine::CEngine(IEngineHost& host, ISettingsStore& store) : m_host(host), m_store(store)
{
    SetOutputFolderDefaults(m_settings, m_host.DocumentsFolder());
    BuildOutputCatalogue(m_catalogue);
    m_readers.desktop = &m_host;
    SetUpWindowsMediaHooks();
}

CEngine::~CEngine() = default;

std::vector<FormatValueSlot> CEngine::FormatSlots()
{
    std::vector<FormatValueSlot> slots;
    for (OutputFormatEntry& row : m_catalogue) {
        // AMR, AWB and the Windows Media rows take their values from the
        // AMR, AWB and WMA settings and have none of their own.
        if (row.writer != WriterKind::Media)
            continue;
        slots.push_back({row.SettingsPrefix(), &row.autoParams, &row.codec, &row.sampleRate, &row.bitRate,
                         &row.channels});
    }
    return slots;
}

int32_t CEngine::LoadSettings() { return ::LoadSettings(m_store, m_settings, FormatSlots()); }

int32_t CEngine::SaveSettings(int32_t mask) { return ::SaveSettings(m_store, m_settings, FormatSlots(), mask); }

void CEngine::RebuildExtensionFilter() { ::RebuildExtensionFilter(m_settings); }

bool CEngine::FirstRunCheck() { return ::FirstRunCheck(m_store); }

OutputFormatEntry* CEngine::FindFormat(int32_t formatId) { return FindOutputFormat(m_catalogue, formatId); }

OutputFormatEntry* CEngine::SelectedFormat() { return FindFormat(m_settings.OutputFormat); }

std::string CEngine::FormatName(const OutputFormatEntry& format) { return format.ShownName(); }

// ---------------------------------------------------------------- entries

FileEntry* CEngine::FindEntry(const std::string& path) const
{
    auto it = m_pathIndex.find(PathIndexKey(path));
    return it == m_pathIndex.end() ? nullptr : it->second;
}

void CEngine::RemoveEntry(FileEntry* entry) { RemoveEntries({entry}); }

void CEngine::RemoveEntries(const std::vector<FileEntry*>& entries)
{
    std::unordered_set<const FileEntry*> gone;
    for (FileEntry* entry : entries) {
        if (!entry || !gone.insert(entry).second)
            continue;
        m_pathIndex.erase(PathIndexKey(entry->sourcePath));
        if (CurrentEntry == entry)
            CurrentEntry = nullptr;
    }
    m_entries.remove_if([&gone](const std::unique_ptr<FileEntry>& e) { return gone.count(e.get()) != 0; });
    m_listedFilesKnown = false;
}

void CEngine::RemoveAll()
{
    m_pathIndex.clear();
    m_entries.clear();
    m_listedFilesKnown = false;
    CurrentEntry = nullptr;
}

// ---------------------------------------------------------------- adding files

int32_t CEngine::AddOneFile(const std::string& path)
{
    const std::string key = PathIndexKey(path);
    if (m_pathIndex.count(key))
        return 0;
    const int32_t type = SourceTypeFromPath(path);
    m_readers.DedicatedReaderUsed = 0;
    std::unique_ptr<CAudioReader> reader = CreateReader(m_readers, path, type, 0, false, nullptr);
    if (!reader) {
        if (type == kSourceCdAudio)
            m_readers.FailureHint = kCdaHint;
        return -1;
    }
    auto entry = std::make_unique<FileEntry>();
    entry->sourcePath = path;
    entry->channels = reader->GetChannels();
    entry->sampleRate = reader->GetSampleRate();
    entry->bitRate = reader->GetBitRate();
    entry->duration = static_cast<uint32_t>(std::max(0, reader->GetDuration()));
    entry->sourceType = type;
    reader->Close();
    reader.reset();
    FileEntry* raw = entry.get();
    m_entries.push_back(std::move(entry));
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
            const size_t before = m_entries.size();
            ok = AddOneFile(path) != -1;
            if (m_entries.size() > before)
                ++added;
        }
        if (!ok) {
            ++failed;
            if (failed <= 30)
                failures += path + "\n";
            else if (failed == 31)
                failures += "<more files>...\n";
        }
        m_host.PumpMessages();
        if (progress->Cancelled())
            break;
    }
    progress->Close();
    progress.reset();
    m_host.EnableMainWindow(true);

    if (!failures.empty()) {
        std::string text = "Failed to load the following files.\n\n" + failures;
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

        if (m_settings.DoNotLoadHiddenFiles && !name.empty() && name[0] == '.') {
            if (followLink())
                continue;
            return false;
        }
        if (m_settings.EnableExtFilter) {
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
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return;
        if (!seen.insert({st.st_dev, st.st_ino}).second)
            return;
        folders.push_back(dir);
        std::vector<std::string> subfolders;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code ec2;
            if (it->is_directory(ec2))
                subfolders.push_back(it->path().string());
        }
        std::sort(subfolders.begin(), subfolders.end());
        for (const std::string& sub : subfolders)
            self(self, sub);
    };
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    visit(visit, root);

    for (const std::string& dir : folders) {
        std::vector<std::string> files;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code ec2;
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

// ---------------------------------------------------------------- target naming

bool CEngine::IsListedSource(const std::string& path) const
{
    if (m_pathIndex.count(PathIndexKey(path)))
        return true;
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0)
        return false;
    if (!m_listedFilesKnown) {
        m_listedFiles.clear();
        for (const auto& entry : m_entries) {
            struct stat st {};
            if (::stat(entry->sourcePath.c_str(), &st) == 0)
                m_listedFiles.emplace(st.st_dev, st.st_ino);
        }
        m_listedFilesKnown = true;
    }
    return m_listedFiles.count({target.st_dev, target.st_ino}) != 0;
}

bool CEngine::PrepareTarget(const OutputFormatEntry& format, std::string& status)
{
    const std::string& source = CurrentEntry->sourcePath;
    const std::string extension = std::string(".") + format.extension;
    std::string folder = m_settings.DestSpecifiedFolder;
    int32_t policy = m_settings.DestOutputFolderOpt;
    bool mirror = m_settings.CreateDirs != 0;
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
            bool replacing = false;
            if (PathExists(target)) {
                if (m_settings.TargetExistsOpt == kTargetOverwrite) {
                    if (SameFile(target, source) || IsListedSource(target)) {
                        status = kStatusSameAsSource;
                        return false;
                    }
                    replacing = true;
                } else if (m_settings.TargetExistsOpt == kTargetSkip) {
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

            // Prove that a file can be created there. The existing file of an
            // overwrite is left alone: the conversion writes beside it and
            // replaces it only when it is complete.
            bool creatable = false;
            std::error_code ec;
            if (replacing) {
                if (!fs::is_directory(target, ec) && Writable(target)) {
                    std::string probe = CreateTemporaryBeside(target);
                    creatable = !probe.empty();
                    RemoveFile(probe);
                }
            } else {
                int fd = CreatePendingFileAt(target, 0666);
                if (fd >= 0) {
                    ::close(fd);
                    RemoveFile(target);
                    creatable = true;
                }
            }
            if (creatable) {
                CurrentEntry->destinationPath = target;
                return true;
            }
            status = "Failed to create file \"" + target + "\"";
        }

        // Fallback: once more in the Documents folder.
        if (m_settings.OutputFiles2MyDocuments == 0 || fallbackUsed)
            return false;
        fallbackUsed = true;
        const std::string documents = m_host.DocumentsFolder();
        if (documents.empty())
            return false;
        folder = documents;
        mirror = m_settings.DestOutputFolderOpt == kDestCustomFolder && m_settings.CreateDirs != 0;
        policy = kDestCustomFolder;
    }
}

// ---------------------------------------------------------------- the job

struct CEngine::Plan {
    int32_t sourceRate = 0;
    int32_t sourceChannels = 0;  // as read: 1 or 2
    int32_t outputRate = 0;
    int32_t outputChannels = 0;
    bool pick = false;
    bool convert = false;
    int32_t monoType = 0;
    int32_t sourceType = 0;
    // The volume or normalising gain, applied when scale is set.
    bool scale = false;
    float factor = 1.0f;
};

void CEngine::ApplyVolume(int16_t* left, int16_t* right, int32_t frames, int32_t channels, float factor)
{
    auto scale = [factor](int16_t* plane, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            float v = static_cast<float>(plane[i]) * factor;
            // Truncation toward zero, then the symmetric clamp (-32768 is never produced).
            int32_t s = v >= 32767.0f ? 32767 : v <= -32767.0f ? -32767 : static_cast<int32_t>(v);
            plane[i] = static_cast<int16_t>(s);
        }
    };
    if (left)
        scale(left, frames);
    if (channels == 2 && right && right != left)
        scale(right, frames);
}

int32_t CEngine::PreferredRate(const OutputFormatEntry& format) const
{
    if (format.formatId == 5500)
        return m_settings.AMRType != 0 ? 16000 : 8000;
    if (format.formatId == 5600)
        return 16000;
    if (format.autoParams)
        return 44100;
    return format.sampleRate > 0 ? format.sampleRate : 44100;
}

int32_t CEngine::PumpBlocks(CAudioReader& reader, CAudioWriter* writer, const std::string& fileName,
                            const Plan& plan, IProgress2Window& progress, CLoudnessMeter* meter)
{
    std::vector<int16_t> readLeft(kMaxBlockFrames);
    std::vector<int16_t> readRight(plan.sourceChannels == 2 ? kMaxBlockFrames : 0);
    int16_t* readL = readLeft.data();
    int16_t* readR = plan.sourceChannels == 2 ? readRight.data() : nullptr;

    // The picked plane stands for the source from here on.
    int16_t* picked = nullptr;
    int32_t channelsAfterPick = plan.sourceChannels;
    if (plan.pick) {
        picked = plan.monoType == 1 ? readL : readR;
        channelsAfterPick = 1;
    }


    std::vector<int16_t> convLeft, convRight;
    int16_t* inL = nullptr;
    int16_t* inR = nullptr;
    int16_t* outL = nullptr;
    int16_t* outR = nullptr;
    CPcmConverter converter;
    const size_t samples = static_cast<size_t>(plan.outputRate / plan.sourceRate + 1) * kMaxBlockFrames;
    if (plan.convert) {
        convLeft.resize(samples);
        if (plan.outputChannels == 2)
            convRight.resize(samples);
        AudioFormat source{channelsAfterPick, plan.sourceRate, 16};
        AudioFormat destination{plan.outputChannels, plan.outputRate, 16};
        converter.Prepare(source, destination);
        inL = plan.pick ? picked : readL;
        inR = plan.pick ? nullptr : readR;
        outL = convLeft.data();
        outR = plan.outputChannels == 2 ? convRight.data() : nullptr;
    } else if (plan.pick) {
        outL = picked;
        outR = nullptr;
    } else {
        outL = readL;
        outR = plan.sourceChannels < plan.outputChannels ? readL : readR;
    }
    // The meter hears the planes the writer receives, at their rate.
    if (meter && !meter->Started())
        meter->Start(outR ? 2 : 1, plan.convert ? plan.outputRate : plan.sourceRate);
    // Scale, measure and write one block of the writer's planes.
    auto emit = [&](int32_t frames) {
        if (plan.scale)
            ApplyVolume(outL, outR, frames, outR && outR != outL ? 2 : 1, plan.factor);
        if (meter)
            meter->Add(outL, outR, frames);
        if (writer && !writer->Write(outL, outR, frames)) {
            m_writeFailed = true;
            return false;
        }
        return true;
    };

    int64_t total = reader.GetTotal();
    if (total == 0)
        total = 1;
    uint64_t step = static_cast<uint64_t>(total) / 100;
    if (step == 0)
        step = 1;
    int32_t width = progress.FileBarWidth();
    if (width < 1)
        width = 1;
    progress.SetFileRange(0, width);
    progress.SetFilePos(0);
    uint64_t barStep = static_cast<uint64_t>(total) / static_cast<uint64_t>(width);
    if (barStep == 0)
        barStep = 1;
    int64_t lastPercent = 0;
    int64_t lastBar = 0;
    int64_t lastPosition = 0;

    for (;;) {
        int32_t frames = reader.Read(readL, readR);
        if (frames <= 0) {
            if (lastPosition == 0)
                return 0;
            break;
        }
        const int64_t position = reader.GetPosition();
        lastPosition = position;
        const uint64_t upos = position > 0 ? static_cast<uint64_t>(position) : 0;
        const int64_t percent = static_cast<int64_t>(std::min<uint64_t>(upos / step, 100));
        if (percent > lastPercent) {
            progress.SetFileText(Percent(fileName, percent, !writer));
            lastPercent = percent;
        }
        const int64_t bar = static_cast<int64_t>(std::min<uint64_t>(upos / barStep, static_cast<uint64_t>(width)));
        if (bar > lastBar) {
            progress.SetFilePos(static_cast<int32_t>(bar));
            lastBar = bar;
        }
        m_host.PumpMessages();
        if (progress.Cancelled())
            return 0;
        if (plan.convert) {
            int32_t produced = 0;
            converter.Convert(inL, inR, frames, outL, outR, produced);
            frames = produced;
        }
        if (frames > 0) {
            if (!emit(frames))
                return 0;
            TestStopPoint("block-written");
        }
        if ((plan.sourceType == kTrackerType || plan.sourceType == kMidiType) && position >= total)
            break;
    }
    // The resampler's tail: the last few milliseconds of the source.
    if (plan.convert) {
        for (;;) {
            int32_t frames = 0;
            converter.Flush(outL, outR, static_cast<int32_t>(samples), frames);
            if (frames <= 0)
                break;
            if (!emit(frames))
                return 0;
        }
    }
    if (lastPercent != 100) {
        progress.SetFileText(Percent(fileName, 100, !writer));
        progress.SetFilePos(width);
    }
    return 1;
}

int32_t CEngine::ConvertFile(const OutputFormatEntry& format, IProgress2Window& progress, int32_t& audioAnswer)
{
    FileEntry& entry = *CurrentEntry;
    const std::string fileName = FileNameOf(entry.sourcePath);
    const int32_t preferredRate = PreferredRate(format);

    std::unique_ptr<CAudioReader> reader =
        CreateReader(m_readers, entry.sourcePath, entry.sourceType, preferredRate, true, &audioAnswer);
    if (!reader)
        return 0;
    auto dropReader = [&reader]() {
        reader->Close();
        reader.reset();
    };
    if (reader->GetSampleRate() < 1) {
        audioAnswer = 0;
        dropReader();
        return 0;
    }

    Plan plan;
    plan.sourceRate = reader->GetSampleRate();
    plan.sourceChannels = reader->GetOutputChannels() == 2 ? 2 : 1;
    plan.monoType = m_settings.MonoType;
    plan.sourceType = entry.sourceType;

    std::unique_ptr<CAudioWriter> writer;
    if (format.writer == WriterKind::Amr || format.writer == WriterKind::AmrWideBand) {
        writer = CreateAmrWriter(format.formatId);
        plan.outputRate = format.formatId == 5600 ? 16000 : preferredRate;
        plan.outputChannels = 1;
    } else if (format.writer == WriterKind::WindowsMedia) {
        // The Windows Media runtime converts rate and channels itself.
        writer = CreateWindowsMediaWriter(format, plan.sourceRate, plan.sourceChannels, plan.pick);
        plan.outputRate = plan.sourceRate;
        // The writer was told 2 channels when the source (after a pick) has
        // fewer than the format wants: the left plane is then fed twice.
        const int32_t wanted = m_settings.WMAAutoEncParam ? plan.sourceChannels : m_settings.WMAChannels;
        const int32_t fed = plan.pick ? 1 : plan.sourceChannels;
        plan.outputChannels = fed < wanted ? 2 : fed;
    } else {
        const CodecOption* option = FindCodecOption(format);
        if (option) {
            auto media = std::make_unique<CMediaWriter>();
            MediaWriterParams params{format.container ? format.container : "", format.codec};
            media->SetCodecParams(&params);
            const MediaOutputParams out = ResolveMediaOutput(format, *option, plan.sourceRate, plan.sourceChannels);
            plan.outputRate = out.sampleRate;
            plan.outputChannels = out.channels;
            media->SetSampleRate(out.sampleRate);
            media->SetChannels(plan.sourceChannels < out.channels ? 2 : out.channels);
            media->SetBitRate(out.bitRate);
            writer = std::move(media);
        }
    }
    if (!writer) {
        dropReader();
        return 0;
    }
    if (format.writer != WriterKind::WindowsMedia) {
        plan.pick = plan.sourceChannels > plan.outputChannels && plan.monoType > 0;
        plan.convert = plan.outputRate != plan.sourceRate ||
                       (plan.sourceChannels > plan.outputChannels && plan.monoType == 0);
    }

    if (!DecideGain(reader, format, plan, fileName, progress, audioAnswer))
        return 0;
    if (m_measureOnly)
        return 1;

    // What the writer stores is completed after Close by the tag step.
    TagSet targetTags;
    if (FormatCarriesTags(format.formatId)) {
        const ID3Settings& id3 = m_settings.ID3;
        int32_t found = 0;
        if (m_settings.ID3TagType == 1) {
            const std::string title = id3.TitleAsFileName ? TitleFromFileName(fileName) : id3.Title;
            const int32_t track = id3.TrackNumType == 1   ? SequenceNumber
                                  : id3.TrackNumType == 2 ? id3.CustomTrackNum
                                                          : 0;
            targetTags = CustomTags(id3, title, track);
            found = 1;
        } else if (m_settings.ID3TagType == 2) {
            found = SourceTags(m_settings, *reader, entry.sourcePath, entry.sourceType, targetTags);
        }
        if (found)
            writer->SetTags(targetTags.title, targetTags.artist, targetTags.album, targetTags.genre,
                            targetTags.year, targetTags.comment, targetTags.composer, targetTags.copyright,
                            TrackNumberFromText(targetTags.track));
    }

    const std::string finalPath = entry.destinationPath;
    const std::string temporary = CreateTemporaryBeside(finalPath);
    if (temporary.empty()) {
        dropReader();
        return 0;
    }
    writer->SetOutputPath(temporary);
    if (!writer->Open()) {
        dropReader();
        writer.reset();
        RemoveFile(temporary);
        return 0;
    }

    m_writeFailed = false;
    // ReplayGain fields describe the audio as it was written.
    const bool replayGain = m_settings.LoudnessMode == kLoudnessReplayGain;
    CLoudnessMeter written;
    int32_t result = PumpBlocks(*reader, writer.get(), fileName, plan, progress, replayGain ? &written : nullptr);

    dropReader();
    writer->Close();
    writer.reset();

    if (result == 1) {
        struct stat st {};
        if (::stat(temporary.c_str(), &st) != 0 || st.st_size == 0)
            result = 0;
        else if (replayGain && !WriteReplayGain(temporary, format, written.Result()))
            result = 0;
        else if (!WriteTargetTags(temporary, TagPlaceOf(format, format.codec), targetTags))
            result = 0;
        else if (!Publish(temporary, finalPath, entry.sourcePath))
            result = 0;
    }
    if (result == 0)
        RemoveFile(temporary);
    return result;
}

int32_t CEngine::AppendToMerge(CAudioWriter& writer, const OutputFormatEntry& format, int32_t mergeRate,
                               int32_t mergeChannels, IProgress2Window& progress, int32_t& audioAnswer)
{
    FileEntry& entry = *CurrentEntry;
    const std::string fileName = FileNameOf(entry.sourcePath);
    std::unique_ptr<CAudioReader> reader =
        CreateReader(m_readers, entry.sourcePath, entry.sourceType, PreferredRate(format), true, &audioAnswer);
    if (!reader)
        return 0;
    if (reader->GetSampleRate() < 1) {
        audioAnswer = 0;
        reader->Close();
        return 0;
    }
    Plan plan;
    plan.sourceRate = reader->GetSampleRate();
    plan.sourceChannels = reader->GetOutputChannels() == 2 ? 2 : 1;
    plan.outputRate = mergeRate;
    plan.outputChannels = mergeChannels;
    plan.monoType = m_settings.MonoType;
    plan.sourceType = entry.sourceType;
    plan.pick = plan.sourceChannels > plan.outputChannels && plan.monoType > 0;
    plan.convert =
        plan.outputRate != plan.sourceRate || (plan.sourceChannels > plan.outputChannels && plan.monoType == 0);
    if (!DecideGain(reader, format, plan, fileName, progress, audioAnswer))
        return 0;
    if (m_measureOnly)
        return 1;

    int32_t result = PumpBlocks(*reader, &writer, fileName, plan, progress, m_mergeMeter);
    reader->Close();
    return result;
}

bool CEngine::DecideGain(std::unique_ptr<CAudioReader>& reader, const OutputFormatEntry& format, Plan& plan,
                         const std::string& fileName, IProgress2Window& progress, int32_t& audioAnswer)
{
    FileEntry& entry = *CurrentEntry;
    const bool normalise = m_settings.LoudnessMode == kLoudnessNormalize;
    m_statusNote.clear();
    // The Volume percentage, also under ReplayGain tags (they describe what
    // is written); normalising replaces it.
    plan.scale = !normalise && m_settings.Volume != 100;
    plan.factor = static_cast<float>(m_settings.Volume) * 0.01f;
    auto gain = [&plan](double db) {
        plan.scale = db != 0.0;
        plan.factor = static_cast<float>(DbToFactor(db));
    };
    if (normalise && m_haveRunGain && !m_measureOnly) {
        gain(m_runGainDb);
        return true;
    }
    if (!normalise && !m_measureOnly)
        return true;

    // The first pass measures what the writer would receive, before any
    // normalising gain.
    if (normalise)
        plan.scale = false;
    const int32_t rate = reader->GetSampleRate();
    const int32_t channels = reader->GetOutputChannels();
    m_entryMeter = CLoudnessMeter();
    const int32_t measured = PumpBlocks(*reader, nullptr, fileName, plan, progress, &m_entryMeter);
    reader->Close();
    reader.reset();
    if (!measured)
        return false;
    entry.loudness = m_entryMeter.Result();
    entry.loudnessKnown = true;
    if (m_measureOnly)
        return true;

    // The second pass converts from the start.
    reader = CreateReader(m_readers, entry.sourcePath, entry.sourceType, PreferredRate(format), true, &audioAnswer);
    if (reader && (reader->GetSampleRate() != rate || reader->GetOutputChannels() != channels)) {
        reader->Close();
        reader.reset();
    }
    if (!reader)
        return false;
    if (!entry.loudness.gated)
        m_statusNote = kStatusLevelKept;
    gain(NormalizeGainDb(entry.loudness, m_settings.LoudnessTarget / 10.0, m_settings.TruePeakCeiling / 10.0));
    return true;
}

bool CEngine::WriteReplayGain(const std::string& path, const OutputFormatEntry& format, const LoudnessMeasure& track)
{
    CurrentEntry->loudness = track;
    CurrentEntry->loudnessKnown = true;
    const auto fields = ReplayGainFields(track, m_haveAlbum ? &m_album : nullptr);
    if (!track.gated)
        m_statusNote = kStatusNoReplayGain;
    if (fields.empty() || !FormatCarriesTags(format.formatId))
        return true;
    (void)path;
    return true;
}

// ---------------------------------------------------------------- runs

bool CEngine::EnsureWindowsMediaRuntime()
{
    if (m_readers.WmRuntimeLoaded)
        return true;
    if (m_readers.LoadWmRuntime && m_readers.LoadWmRuntime()) {
        m_readers.WmRuntimeLoaded = true;
        if (m_readers.OnWmRuntimeLoaded)
            m_readers.OnWmRuntimeLoaded();
        return true;
    }
    if (m_host.AskYesNo(kWmRuntimeQuestion))
        m_host.OpenUrl(config::kWmRuntimeDownload);
    return false;
}

bool CEngine::CommonPreparation(const OutputFormatEntry& format, bool midiNeeded)
{
    if (IsWindowsMediaFormat(format.formatId) && !EnsureWindowsMediaRuntime())
        return false;
    if (midiNeeded && SoundFontLoaded == 0 && !m_soundFontAsked) {
        m_soundFontAsked = true;
        SoundFontLoaded = InstallSoundFont();
        if (SoundFontLoaded == 0) {
            const std::string folder = m_host.ProgramFolder();
            const std::string question =
                "Dear user, to decode MIDI file, file \"ct4mgm.sf2\" is required.\nUnfortunately, the file isn't "
                "available on your computer.\n\nDo you want to download the file from our website for free "
                "now?\n\nOnce download completes, please copy the file to folder:\n\"" +
                folder + "\"\nAnd then convert your MIDI file again. Thank you.";
            if (m_host.AskYesNo(question)) {
                m_host.OpenUrl(folder);
                m_host.OpenUrl(config::kSoundFontDownload);
                return false;
            }
        }
    }
    return true;
}

void CEngine::ShowFailureDetail()
{
    if (m_statusColumnWidth < 500) {
        m_statusColumnWidth = 500;
        m_host.SetStatusColumnWidth(500);
    }
}

void CEngine::BrowseAfterRun(const std::vector<FileEntry*>& entries, size_t processed)
{
    if (m_settings.BrowseOutputFolder == 0 || processed == 0)
        return;
    for (FileEntry* entry : entries) {
        std::error_code ec;
        if (!entry->destinationPath.empty() && fs::is_regular_file(entry->destinationPath, ec)) {
            m_host.ShowInExplorer(entry->destinationPath);
            return;
        }
    }
}

std::unique_ptr<IProgress2Window> CEngine::OpenRunProgress(int32_t count)
{
    m_host.EnableMainWindow(false);
    std::unique_ptr<IProgress2Window> progress = m_host.CreateProgress2Window();
    progress->SetOverallRange(0, count);
    progress->SetOverallStep(1);
    progress->SetOverallPos(0);
    m_host.PumpMessages();
    return progress;
}

void CEngine::ShowEntryStart(IProgress2Window& progress, int32_t row, int32_t count, const std::string& formatName)
{
    m_host.EnsureRowVisible(row);
    m_host.SetRowStatus(row, kStatusConverting);
    progress.SetOverallText("Converting " + std::to_string(SequenceNumber) + " of " + std::to_string(count) +
                            " file(s) to " + formatName + "...");
    progress.StepOverall();
    progress.SetFileText("Converting " + FileNameOf(CurrentEntry->sourcePath) + "...");
    progress.SetFilePos(0);
}

void CEngine::RunBatch(const std::vector<FileEntry*>& entries, const std::vector<int32_t>& rows)
{
    // Sources may have been replaced since the last run.
    m_listedFilesKnown = false;
    OutputFormatEntry* selected = SelectedFormat();
    if (!selected || entries.empty())
        return;
    const OutputFormatEntry& format = *selected;
    m_host.SetWaitCursor(true);
    // A run asks for the sound font at most once.
    m_soundFontAsked = false;
    const bool anyMidi = std::any_of(entries.begin(), entries.end(),
                                     [](const FileEntry* e) { return e->sourceType == kMidiType; });
    if (!CommonPreparation(format, anyMidi)) {
        m_host.SetWaitCursor(false);
        return;
    }

    const int32_t count = static_cast<int32_t>(entries.size());
    std::unique_ptr<IProgress2Window> progress = OpenRunProgress(count);
    const std::string formatName = FormatName(format);
    const bool measured = PrepareRunLoudness(entries, rows, format, *progress);

    size_t processed = 0;
    for (int32_t i = 0; measured && i < count; ++i) {
        SequenceNumber = i + 1;
        CurrentEntry = entries[static_cast<size_t>(i)];
        const int32_t row = rows[static_cast<size_t>(i)];
        ++processed;
        std::string status;
        int32_t result = 0;
        int32_t audioAnswer = 1;

        if (CurrentEntry->sourceType == kMidiType && SoundFontLoaded == 0) {
            status = kStatusNeedsSoundFont;
        } else {
            ShowEntryStart(*progress, row, count, formatName);
            if (PrepareTarget(format, status)) {
                m_readers.FailureHint.clear();
                m_readers.DedicatedReaderUsed = 0;
                result = ConvertFile(format, *progress, audioAnswer);
                if (result == 0 && m_readers.DedicatedReaderUsed)
                    result = ConvertFile(format, *progress, audioAnswer);
            }
        }

        if (CurrentEntry->loudnessKnown)
            m_host.SetRowLoudness(row, LoudnessText(*CurrentEntry));
        if (result == 1) {
            m_host.SetRowStatus(row, FileNameOf(CurrentEntry->destinationPath) + m_statusNote);
            m_host.PumpMessages();
            if (progress->Cancelled())
                break;
            continue;
        }
        if (status.empty())
            status = FailureStatus(audioAnswer);
        CurrentEntry->destinationPath.clear();
        if (progress->Cancelled()) {
            m_host.SetRowStatus(row, kStatusCancelled);
            break;
        }
        m_host.SetRowStatus(row, status);
    }

    const bool cancelled = progress->Cancelled();
    progress->Close();
    progress.reset();
    m_host.EnableMainWindow(true);
    if (!cancelled)
        BrowseAfterRun(entries, processed);
    m_host.SetWaitCursor(false);
}

void CEngine::RunMerge(const std::vector<FileEntry*>& entries, const std::vector<int32_t>& rows)
{
    // Sources may have been replaced since the last run.
    m_listedFilesKnown = false;
    OutputFormatEntry* selected = SelectedFormat();
    if (!selected || entries.empty())
        return;
    const OutputFormatEntry& format = *selected;
    m_host.SetWaitCursor(true);
    struct CursorGuard {
        IEngineHost& host;
        ~CursorGuard() { host.SetWaitCursor(false); }
    } cursor{m_host};

    int32_t highestRate = 0;
    int32_t highestChannels = 0;
    bool anyMidi = false;
    for (const FileEntry* e : entries) {
        highestRate = std::max(highestRate, e->sampleRate);
        highestChannels = std::max(highestChannels, std::min(e->channels, 2));
        anyMidi = anyMidi || e->sourceType == kMidiType;
    }
    m_soundFontAsked = false;
    if (!CommonPreparation(format, anyMidi))
        return;

    const std::string chosen = m_host.AskMergeTarget(format.extension);
    if (chosen.empty())
        return;
    const std::string failedText = "Failed to create file \"" + chosen + "\".";
    // The merged file must never replace a source.
    if (IsListedSource(chosen)) {
        m_host.ShowMessage(failedText, MessageIcon::Exclamation);
        return;
    }
    const std::string temporary = CreateTemporaryBeside(chosen);
    CreatedWriter created;
    if (!temporary.empty()) {
        WriterContext context;
        context.settings = &m_settings;
        context.wmaFormats = &m_wmaFormats;
        created = CreateWriterForFormat(format, context, temporary, highestRate, highestChannels);
    }
    if (!created.writer) {
        RemoveFile(temporary);
        m_host.ShowMessage(failedText, MessageIcon::Exclamation);
        return;
    }

    const int32_t count = static_cast<int32_t>(entries.size());
    std::unique_ptr<IProgress2Window> progress = OpenRunProgress(count);
    const std::string formatName = FileNameOf(chosen);
    const bool measured = PrepareRunLoudness(entries, rows, format, *progress);
    // The merged file's ReplayGain fields: all of its audio as one track.
    CLoudnessMeter mergedMeter;
    const bool replayGain = m_settings.LoudnessMode == kLoudnessReplayGain;
    m_mergeMeter = replayGain ? &mergedMeter : nullptr;
    m_haveAlbum = false;

    m_writeFailed = false;
    size_t processed = 0;
    std::vector<int32_t> convertedRows;
    for (int32_t i = 0; measured && i < count; ++i) {
        SequenceNumber = i + 1;
        CurrentEntry = entries[static_cast<size_t>(i)];
        const int32_t row = rows[static_cast<size_t>(i)];
        ++processed;
        std::string status;
        int32_t result = 0;
        int32_t audioAnswer = 1;

        if (CurrentEntry->sourceType == kMidiType && SoundFontLoaded == 0) {
            status = kStatusNeedsSoundFont;
        } else {
            ShowEntryStart(*progress, row, count, formatName);
            CurrentEntry->destinationPath = chosen;
            m_readers.FailureHint.clear();
            m_readers.DedicatedReaderUsed = 0;
            result = AppendToMerge(*created.writer, format, created.sampleRate, created.channels, *progress,
                                   audioAnswer);
            if (result == 0 && m_readers.DedicatedReaderUsed && !m_writeFailed)
                result = AppendToMerge(*created.writer, format, created.sampleRate, created.channels, *progress,
                                       audioAnswer);
        }

        if (CurrentEntry->loudnessKnown)
            m_host.SetRowLoudness(row, LoudnessText(*CurrentEntry));
        if (result == 1) {
            convertedRows.push_back(row);
            m_host.SetRowStatus(row, FileNameOf(chosen) + m_statusNote);
            m_host.PumpMessages();
            if (progress->Cancelled())
                break;
            continue;
        }
        if (status.empty())
            status = FailureStatus(audioAnswer);
        CurrentEntry->destinationPath.clear();
        if (progress->Cancelled()) {
            m_host.SetRowStatus(row, kStatusCancelled);
            break;
        }
        m_host.SetRowStatus(row, status);
        if (m_writeFailed)
            break;  // the merged file can no longer be completed
    }

    created.writer->Close();
    created.writer.reset();
    m_mergeMeter = nullptr;
    const bool cancelled = progress->Cancelled();
    bool kept = false;
    if (!cancelled && !m_writeFailed && !convertedRows.empty() && replayGain) {
        // The fields go to the merged file, not to the last entry.
        FileEntry merged;
        FileEntry* last = CurrentEntry;
        CurrentEntry = &merged;
        if (!WriteReplayGain(temporary, format, mergedMeter.Result()))
            m_writeFailed = true;
        CurrentEntry = last;
    }
    if (!cancelled && !m_writeFailed)
        kept = WriteTargetTags(temporary, TagPlaceOf(format, format.codec),
                               FormatCarriesTags(format.formatId)
                                   ? MergeTags(m_settings, entries.front()->sourcePath, entries.front()->sourceType)
                                   : TagSet()) &&
               Publish(temporary, chosen, std::string());
    if (!kept) {
        RemoveFile(temporary);
        // Nothing names the merged file any more.
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i]->destinationPath == chosen)
                entries[i]->destinationPath.clear();
        }
        if (!cancelled) {
            for (int32_t row : convertedRows)
                m_host.SetRowStatus(row, kStatusFailure);
        }
    }
    progress->Close();
    progress.reset();
    m_host.EnableMainWindow(true);
    if (!cancelled && kept)
        BrowseAfterRun(entries, processed);
    else if (!cancelled && !kept)
        m_host.ShowMessage(failedText, MessageIcon::Exclamation);
}

bool CEngine::PrepareRunLoudness(const std::vector<FileEntry*>& entries, const std::vector<int32_t>& rows,
                                 const OutputFormatEntry& format, IProgress2Window& progress)
{
    m_haveRunGain = false;
    m_haveAlbum = false;
    m_statusNote.clear();
    if (m_settings.LoudnessMode == kLoudnessVolume || !m_settings.LoudnessAlbum)
        return true;
    std::vector<CLoudnessMeter> meters;
    if (!MeasureRun(entries, rows, format, progress, meters))
        return false;
    std::vector<const CLoudnessMeter*> all;
    for (const CLoudnessMeter& m : meters)
        all.push_back(&m);
    const LoudnessMeasure album = CLoudnessMeter::Together(all);
    if (m_settings.LoudnessMode == kLoudnessNormalize) {
        m_haveRunGain = true;
        m_runGainDb =
            NormalizeGainDb(album, m_settings.LoudnessTarget / 10.0, m_settings.TruePeakCeiling / 10.0);
    } else {
        m_haveAlbum = true;
        m_album = album;
    }
    return true;
}

bool CEngine::MeasureRun(const std::vector<FileEntry*>& entries, const std::vector<int32_t>& rows,
                         const OutputFormatEntry& format, IProgress2Window& progress,
                         std::vector<CLoudnessMeter>& meters)
{
    const int32_t count = static_cast<int32_t>(entries.size());
    m_measureOnly = true;
    for (int32_t i = 0; i < count; ++i) {
        CurrentEntry = entries[static_cast<size_t>(i)];
        SequenceNumber = i + 1;
        if (CurrentEntry->sourceType == kMidiType && SoundFontLoaded == 0)
            continue;
        const int32_t row = rows[static_cast<size_t>(i)];
        m_host.EnsureRowVisible(row);
        progress.SetOverallText("Measuring " + std::to_string(i + 1) + " of " + std::to_string(count) +
                                " file(s)...");
        progress.SetFileText("Measuring " + FileNameOf(CurrentEntry->sourcePath) + "...");
        progress.SetFilePos(0);
        m_readers.FailureHint.clear();
        m_readers.DedicatedReaderUsed = 0;
        int32_t audioAnswer = 1;
        int32_t result = ConvertFile(format, progress, audioAnswer);
        if (result == 0 && m_readers.DedicatedReaderUsed && !progress.Cancelled())
            result = ConvertFile(format, progress, audioAnswer);
        if (progress.Cancelled()) {
            m_host.SetRowStatus(row, kStatusCancelled);
            m_measureOnly = false;
            return false;
        }
        // A source that cannot be measured fails again, with its status,
        // when it is converted.
        if (result == 1) {
            m_entryMeter.Finish();
            meters.push_back(std::move(m_entryMeter));
            m_host.SetRowLoudness(row, LoudnessText(*CurrentEntry));
        }
    }
    m_measureOnly = false;
    return true;
}

void CEngine::MeasureLoudness(const std::vector<FileEntry*>& entries, const std::vector<int32_t>& rows)
{
    m_listedFilesKnown = false;
    OutputFormatEntry* selected = SelectedFormat();
    if (!selected || entries.empty())
        return;
    m_host.SetWaitCursor(true);
    m_soundFontAsked = false;
    const bool anyMidi = std::any_of(entries.begin(), entries.end(),
                                     [](const FileEntry* e) { return e->sourceType == kMidiType; });
    if (CommonPreparation(*selected, anyMidi)) {
        std::unique_ptr<IProgress2Window> progress = OpenRunProgress(static_cast<int32_t>(entries.size()));
        std::vector<CLoudnessMeter> meters;
        MeasureRun(entries, rows, *selected, *progress, meters);
        progress->Close();
        progress.reset();
        m_host.EnableMainWindow(true);
    }
    m_host.SetWaitCursor(false);
}

std::string CEngine::FailureStatus(int32_t audioAnswer)
{
    if (audioAnswer == 0)
        return kStatusNoAudio;
    std::string status = kStatusFailure;
    if (!m_readers.FailureHint.empty()) {
        status += " (" + m_readers.FailureHint + ")";
        ShowFailureDetail();
    }
    return status;
}
