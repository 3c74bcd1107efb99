#pragma once

// The per-user store as an INI file written with QSettings (QtCore only).
// The file lives in the XDG config folder ($XDG_CONFIG_HOME, else
// ~/.config) under "transonia/transonia.ini"; TRANSONIA_CONFIG_DIR names
// another folder. Key paths keep their registry form: everything below
// "Software\Velmark Transonia\" becomes an INI group ("Options",
// "Options/ID3"). Writes reach the disk atomically (a temporary file renamed
// over the old one); a missing, unreadable or corrupt file reads as empty.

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

    const std::string& Path() const { return m_path; }
    // True when the file existed but could not be parsed; its values are ignored.
    bool WasCorrupt() const { return m_corrupt; }

private:
    bool PrepareWrite();

    std::string m_path;
    std::unique_ptr<QSettings> m_settings;
    bool m_corrupt = false;
    bool m_dirty = false;
};
