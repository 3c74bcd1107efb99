#include "settings/qt/IniSettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <climits>
#include <cstdlib>

namespace {

constexpr const char* kVendorPrefix = "Software\\Velmark Transonia\\";

// "Software\Velmark Transonia\Options\ID3" -> "Options/ID3"; the file itself
// stands for the vendor's key.
QString GroupOf(const std::string& key)
{
    std::string rest = key;
    const std::string prefix = kVendorPrefix;
    if (rest.compare(0, prefix.size(), prefix) == 0)
        rest.erase(0, prefix.size());
    QString group = QString::fromStdString(rest);
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return group;
}

QString KeyOf(const std::string& key, const std::string& name)
{
    return GroupOf(key) + QLatin1Char('/') + QString::fromStdString(name);
}

}  // namespace

std::string CIniSettingsStore::DefaultPath()
{
    if (const char* dir = std::getenv("TRANSONIA_CONFIG_DIR"); dir && *dir)
        return (QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("transonia.ini"))).toStdString();
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir(base).filePath(QStringLiteral("transonia/transonia.ini")).toStdString();
}

CIniSettingsStore::CIniSettingsStore(const std::string& path) : m_path(path)
{
    m_settings = std::make_unique<QSettings>(QString::fromStdString(m_path), QSettings::IniFormat);
    m_settings->setAtomicSyncRequired(true);
    if (m_settings->status() != QSettings::NoError) {
        // Unreadable or unparsable: every value keeps its default. The file is
        // only replaced when something is saved (see PrepareWrite).
        m_corrupt = QFileInfo::exists(QString::fromStdString(m_path));
    }
}

CIniSettingsStore::~CIniSettingsStore()
{
    if (m_dirty)
        Flush();
}

bool CIniSettingsStore::OpenKey(const std::string& key)
{
    if (m_corrupt)
        return false;
    const QString group = GroupOf(key);
    m_settings->beginGroup(group);
    const bool exists = !m_settings->childKeys().isEmpty() || !m_settings->childGroups().isEmpty();
    m_settings->endGroup();
    return exists;
}

bool CIniSettingsStore::PrepareWrite()
{
    if (!m_corrupt)
        return m_settings->isWritable();
    // Keep the unreadable file for the user under another name and start a
    // fresh one, so a save never merges into garbage.
    const QString file = QString::fromStdString(m_path);
    const QString aside = file + QStringLiteral(".corrupt");
    QFile::remove(aside);
    if (!QFile::rename(file, aside))
        return false;
    m_settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    m_settings->setAtomicSyncRequired(true);
    m_corrupt = false;
    return m_settings->isWritable();
}

bool CIniSettingsStore::CreateKey(const std::string& key)
{
    (void)key;
    if (!PrepareWrite())
        return false;
    // An INI group exists once it holds a value; the folder must exist for
    // the file to be written at all.
    const QString dir = QFileInfo(QString::fromStdString(m_path)).absolutePath();
    return QDir().mkpath(dir);
}

bool CIniSettingsStore::ReadInt(const std::string& key, const std::string& name, int32_t& value)
{
    if (m_corrupt)
        return false;
    const QVariant v = m_settings->value(KeyOf(key, name));
    if (!v.isValid())
        return false;
    bool ok = false;
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    if (!ok || n < INT32_MIN || n > INT32_MAX)
        return false;
    value = static_cast<int32_t>(n);
    return true;
}

bool CIniSettingsStore::ReadString(const std::string& key, const std::string& name, std::string& value)
{
    if (m_corrupt)
        return false;
    const QVariant v = m_settings->value(KeyOf(key, name));
    if (!v.isValid())
        return false;
    // A hand-edited value with unquoted commas comes back as a list.
    if (v.typeId() == QMetaType::QStringList)
        value = v.toStringList().join(QLatin1Char(',')).toStdString();
    else
        value = v.toString().toStdString();
    return true;
}

bool CIniSettingsStore::WriteInt(const std::string& key, const std::string& name, int32_t value)
{
    if (!PrepareWrite())
        return false;
    m_settings->setValue(KeyOf(key, name), static_cast<int>(value));
    m_dirty = true;
    return true;
}

bool CIniSettingsStore::WriteString(const std::string& key, const std::string& name, const std::string& value)
{
    if (!PrepareWrite())
        return false;
    m_settings->setValue(KeyOf(key, name), QString::fromStdString(value));
    m_dirty = true;
    return true;
}

bool CIniSettingsStore::Flush()
{
    if (m_corrupt)
        return false;
    const QString dir = QFileInfo(QString::fromStdString(m_path)).absolutePath();
    QDir().mkpath(dir);
    m_settings->sync();
    m_dirty = false;
    return m_settings->status() == QSettings::NoError;
}
