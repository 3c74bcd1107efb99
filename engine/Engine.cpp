// The engine's own state: options, the output format catalogue and the list
// entries with their PathIndex. The add loop (AddFiles.cpp), target naming
// (TargetNaming.cpp), the job (ConversionJob.cpp) and the runs (Runs.cpp,
// BatchRun.cpp, MergeRun.cpp) live in their own files.

#include "engine/Engine.h"

#include <sys/stat.h>

#include <unordered_set>

#include "engine/TargetNaming.h"

// ---------------------------------------------------------------- set-up

CEngine::CEngine(IEngineHost& host, ISettingsStore& store) : m_host(host), m_store(store)
{
    // Only named here: the folder is made when a target goes there.
    SetOutputFolderDefaults(m_settings, m_host.DocumentsFolderPath());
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
    const TargetRules rules{m_settings, m_host, [this](const std::string& path) { return IsListedSource(path); },
                            &m_leftovers};
    return ::PrepareTarget(rules, CurrentEntry->sourcePath, format.extension, CurrentEntry->destinationPath, status);
}
