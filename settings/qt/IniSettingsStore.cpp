#include "settings/qt/IniSettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string_view>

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

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The first free "<file>.corrupt.<n>", created exclusively so that no older
// copy is ever replaced; "" when none can be made.
std::string WriteNumberedBackup(const std::string& file, const std::string& bytes)
{
    for (int n = 1; n < 10000; ++n) {
        const std::string name = file + ".corrupt." + std::to_string(n);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const bool written = WriteAll(fd, bytes);
        if (::close(fd) != 0 || !written) {
            ::unlink(name.c_str());
            return {};
        }
        return name;
    }
    return {};
}

// Moves an unreadable file to the first free "<file>.corrupt.<n>" without
// replacing anything; "" when it cannot be moved.
std::string MoveToNumberedBackup(const std::string& file)
{
    for (int n = 1; n < 10000; ++n) {
        const std::string name = file + ".corrupt." + std::to_string(n);
        if (::link(file.c_str(), name.c_str()) == 0) {
            ::unlink(file.c_str());
            return name;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// Replaces the file's content atomically (a temporary beside it, renamed
// over it), keeping its permissions; a link is followed to the real file.
bool ReplaceContent(const std::string& file, const std::string& bytes, mode_t mode)
{
    std::error_code ec;
    const std::string real = std::filesystem::canonical(file, ec).string();
    if (ec)
        return false;
    std::string temporary = real + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes) && ::fchmod(fd, mode & 07777) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), real.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

// A line the INI reader takes on its own (see ReadableIniLines).
bool ReadableIniLine(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.find('\0') != std::string_view::npos)
        return false;
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return true;
    line.remove_prefix(first);
    if (line.front() == ';' || line.front() == '#')
        return true;
    if (line.front() == '[')
        return line.find(']') != std::string_view::npos;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || line.substr(0, equals).find_first_not_of(" \t") == std::string_view::npos)
        return false;
    // Quotes must close on the line, and a trailing backslash would join
    // the next line to this one.
    bool quoted = false;
    for (size_t i = equals + 1; i < line.size(); ++i) {
        if (line[i] == '\\') {
            if (++i == line.size())
                return false;
        } else if (line[i] == '"') {
            quoted = !quoted;
        }
    }
    return !quoted;
}

}  // namespace

std::string ReadableIniLines(const std::string& text, int& skipped)
{
    skipped = 0;
    std::string kept;
    kept.reserve(text.size());
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        const size_t length = (end == std::string::npos ? text.size() : end) - start;
        if (ReadableIniLine(std::string_view(text).substr(start, length)))
            kept.append(text, start, next - start);
        else
            ++skipped;
        start = next;
    }
    return kept;
}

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
    // Reading a FIFO would wait for a writer forever, and a device is no
    // settings file: only a regular file (or a link to one) is opened.
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        m_notAFile = true;
        m_notice = "The settings file \"" + m_path +
                   "\" is not a regular file. It was not read and will not be written; the default settings are used.";
        return;
    }
    RepairBrokenLines();
    const std::string& source = m_readCopy.empty() ? m_path : m_readCopy;
    m_settings = std::make_unique<QSettings>(QString::fromStdString(source), QSettings::IniFormat);
    m_settings->setAtomicSyncRequired(true);
    // A format error still leaves every key that was read; only a file that
    // cannot be read at all counts as lost. It is only replaced when
    // something is saved (see PrepareWrite).
    if (m_settings->status() == QSettings::AccessError && QFileInfo::exists(QString::fromStdString(m_path))) {
        m_corrupt = true;
        m_notice = "The settings file \"" + m_path + "\" could not be read; the default settings are used.";
    }
}

void CIniSettingsStore::RepairBrokenLines()
{
    QFile file(QString::fromStdString(m_path));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray raw = file.readAll();
    file.close();
    const std::string original(raw.constData(), static_cast<size_t>(raw.size()));
    const std::string readable = ReadableIniLines(original, m_skippedLines);
    if (m_skippedLines == 0)
        return;

    struct stat st {};
    const mode_t mode = ::stat(m_path.c_str(), &st) == 0 ? st.st_mode : 0600;
    m_backupPath = WriteNumberedBackup(m_path, original);
    const std::string count = std::to_string(m_skippedLines) + (m_skippedLines == 1 ? " line" : " lines");
    if (!m_backupPath.empty() && ReplaceContent(m_path, readable, mode)) {
        m_notice = "The settings file \"" + m_path + "\" had " + count +
                   " that could not be read; they were left out and the other settings kept. The file as it was is "
                   "saved as \"" + m_backupPath + "\".";
        return;
    }
    // The file cannot be rewritten (or no copy of it kept): read what can be
    // read from a repaired copy and leave the file alone.
    ::unlink(m_backupPath.c_str());
    m_backupPath.clear();
    const char* tmp = std::getenv("TMPDIR");
    std::string copy = std::string(tmp && *tmp ? tmp : "/tmp") + "/transonia-settings-XXXXXX";
    const int fd = ::mkstemp(copy.data());
    if (fd >= 0) {
        const bool written = WriteAll(fd, readable);
        if (::close(fd) == 0 && written)
            m_readCopy = copy;
        else
            ::unlink(copy.c_str());
    }
    m_notice = "The settings file \"" + m_path + "\" has " + count +
               " that cannot be read; they are left out and the other settings are used.";
}

CIniSettingsStore::~CIniSettingsStore()
{
    if (m_dirty)
        Flush();
    if (!m_readCopy.empty())
        ::unlink(m_readCopy.c_str());
}

bool CIniSettingsStore::OpenKey(const std::string& key)
{
    if (m_notAFile || m_corrupt)
        return false;
    const QString group = GroupOf(key);
    m_settings->beginGroup(group);
    const bool exists = !m_settings->childKeys().isEmpty() || !m_settings->childGroups().isEmpty();
    m_settings->endGroup();
    return exists;
}

bool CIniSettingsStore::PrepareWrite()
{
    // The repaired copy is only for reading: the file itself could not be
    // rewritten, so a save would not reach it either.
    if (m_notAFile || !m_readCopy.empty())
        return false;
    if (!m_corrupt)
        return m_settings->isWritable();
    // Keep the unreadable file for the user under another name and start a
    // fresh one, so a save never merges into garbage.
    if (MoveToNumberedBackup(m_path).empty())
        return false;
    m_settings = std::make_unique<QSettings>(QString::fromStdString(m_path), QSettings::IniFormat);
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
    if (m_notAFile || m_corrupt)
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
    if (m_notAFile || m_corrupt)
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
    if (m_notAFile || m_corrupt || !m_readCopy.empty())
        return false;
    const QString dir = QFileInfo(QString::fromStdString(m_path)).absolutePath();
    QDir().mkpath(dir);
    m_settings->sync();
    m_dirty = false;
    return m_settings->status() == QSettings::NoError;
}
