#pragma once

// The per-user store as an INI file written with QSettings (QtCore only).
// The file lives in the XDG config folder ($XDG_CONFIG_HOME, else
// ~/.config) under "transonia/transonia.ini"; TRANSONIA_CONFIG_DIR names
// another folder. Key paths keep their registry form: everything below
// "Software\Velmark Transonia\" becomes an INI group ("Options",
// "Options/ID3"). Writes reach the disk atomically (a temporary file renamed
// over the old one). A missing or unreadable file reads as empty. A file with
// broken lines keeps every line that can be read: the broken ones are left
// out, the file as it was is kept as "<file>.corrupt.<n>" (numbered, never
// replaced) and LoadNotice() tells the user once. Only a regular file is
// ever opened: a FIFO or device in its place reads as empty and is never
// written.

#include <memory>
#include <string>

#include "settings/Settings.h"

class QSettings;

class CIniSettingsStore : public ISettingsStore {
public:
    // The default file: $TRANSONIA_CONFIG_DIR/transonia.ini, else the XDG
    // config folder's transonia/transonia.ini.
    static std::string DefaultPath();

    explicit CIniSettingsStore(const std::string& path = DefaultPath());
    ~CIniSettingsStore() override;

    bool OpenKey(const std::string& key) override;
    bool CreateKey(const std::string& key) override;
    bool ReadInt(const std::string& key, const std::string& name, int32_t& value) override;
    bool ReadString(const std::string& key, const std::string& name, std::string& value) override;
    bool WriteInt(const std::string& key, const std::string& name, int32_t value) override;
    bool WriteString(const std::string& key, const std::string& name, const std::string& value) override;
    bool Flush() override;

    std::string LoadNotice() const override { return m_notice; }

    const std::string& Path() const { return m_path; }
    // True when the file existed but could not be read at all; its values
    // are ignored and a save first moves it aside.
    bool WasCorrupt() const { return m_corrupt; }
    // Lines of the file that could not be read and were left out (0 for a
    // sound file), and where the file as it was is kept ("" when no copy
    // was needed or none could be made).
    int SkippedLines() const { return m_skippedLines; }
    const std::string& BackupPath() const { return m_backupPath; }

private:
    bool PrepareWrite();
    // Leaves out the broken lines of the file, keeping a copy of it as it was.
    void RepairBrokenLines();

    std::string m_path;
    std::unique_ptr<QSettings> m_settings;
    bool m_corrupt = false;
    bool m_dirty = false;
    // Something other than a regular file is in the file's place.
    bool m_notAFile = false;
    int m_skippedLines = 0;
    std::string m_backupPath;
    // Read from a repaired copy because the file itself could not be
    // rewritten; removed with the store.
    std::string m_readCopy;
    std::string m_notice;
};

// The lines of an INI text that the INI reader can take one by one: blank
// lines, ";" comments, "[group]" lines and "key=value" lines whose quotes
// close and that do not run on into the next line. Every other line is left
// out and counted in skipped. Line ends are kept as they were.
std::string ReadableIniLines(const std::string& text, int& skipped);
