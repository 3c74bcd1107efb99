/*
 * Desktop services built on Qt and the session D-Bus. Opening takes a path or URL through
 * TargetToUrl to the desktop's URL handler. Revealing asks the file manager over D-Bus and falls
 * back to opening the parent folder. FindDataFile searches fixed places in order. Both services
 * can be replaced through function slots that tests fill. An empty slot means the real service is
 * used.
 */
#include "app/Shell.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/AppConfig.h"

namespace {
UrlOpener& UrlOpenerSlot()
{
    static UrlOpener opener;
    return opener;
}
RevealHandler& RevealHandlerSlot()
{
    static RevealHandler handler;
    return handler;
}

// A target with a scheme ("https:", "mailto:", "file:") is a URL; anything
// else is a path on this machine.
QUrl TargetToUrl(const std::string& target)
{
    const QString text = QString::fromStdString(target);
    // An absolute path becomes a file URL without being parsed as a URL.
    if (text.startsWith('/'))
        return QUrl::fromLocalFile(text);
    const QUrl url(text, QUrl::TolerantMode);
    // A one-letter scheme is not accepted, so text such as "a:b" is treated as a relative path.
    // Relative paths are resolved against the current folder.
    if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1)
        return url;
    return QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
}

bool CallFileManager(const QStringList& uris)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems");
    // ShowItems takes the list of URIs and a startup id, which is left empty here.
    call << uris << QString();
    // An activatable file manager may take a moment to start; do not let a
    // missing one hold the window for the default 25 s.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    // An error reply, a timeout or no reply at all count as not shown.
    return reply.type() == QDBusMessage::ReplyMessage;
}
} // namespace

void PumpMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int OpenUrl(const std::string& target, int /*showState*/)
{
    const QUrl url = TargetToUrl(target);
    const bool ok = UrlOpenerSlot() ? UrlOpenerSlot()(url) : QDesktopServices::openUrl(url);
    // 33 passes the above-32 success test. 31 is the "no application associated" code, since the
    // desktop gives no finer reason.
    return ok ? 33 : 31;
}

QStringList RevealUris(const std::string& path)
{
    const QString abs = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
    return {QUrl::fromLocalFile(abs).toString(QUrl::FullyEncoded)};
}

void ShowInExplorer(const std::string& path)
{
    const QStringList uris = RevealUris(path);
    const bool shown = RevealHandlerSlot() ? RevealHandlerSlot()(uris) : CallFileManager(uris);
    if (shown)
        return;
    const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    // The fallback opens the containing folder, so the user still lands near the file, just
    // without it selected.
    OpenUrl(folder.toStdString(), kShowNormal);
}

bool ProgramFolder(std::string& folder)
{
    folder.clear();
    std::error_code ec;
    // /proc/self/exe is the kernel's link to the running executable. A failed read leaves folder
    // empty and returns false.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path())
        return false;
    folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return true;
}

std::string FindDataFile(const std::string& name)
{
    std::error_code ec;
    std::string folder;
    if (ProgramFolder(folder)) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        // Errors from exists are not reported; they count as the file being absent, and the search
        // goes on.
        if (std::filesystem::exists(candidate, ec))
            return candidate.string();
        // An installed program keeps its data in share/transonia beside bin/,
        // wherever the tree was installed to.
        const std::filesystem::path relative = std::filesystem::path(folder) / "../share/transonia" / name;
        if (std::filesystem::exists(relative, ec))
            return relative.lexically_normal().string();
    }
    // TRANSONIA_DATA_DIR names another data folder (tests, portable use).
    const char* env = std::getenv("TRANSONIA_DATA_DIR");
    if (env && *env) {
        const std::filesystem::path candidate = std::filesystem::path(env) / name;
        if (std::filesystem::exists(candidate, ec))
            return candidate.string();
    }
#ifdef TRANSONIA_DATA_DIR
    const std::filesystem::path installed = std::filesystem::path(TRANSONIA_DATA_DIR) / name;
    if (std::filesystem::exists(installed, ec))
        return installed.string();
#endif
    return {};
}

std::string ShellErrorText(int code)
{
    switch (code) {
    case 0: return "The operating system is out\nof memory or resources.";
    case 2: return "The specified file was not found.";
    case 3: return "The specified path was not found.";
    case 5: return "The operating system denied\naccess to the specified file.";
    case 8: return "There was not enough memory to complete the operation.";
    case 11: return "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
    case 26: return "A sharing violation occurred. ";
    case 27: return "The filename association is\nincomplete or invalid.";
    case 28: return "The DDE transaction could not\nbe completed because the request timed out.";
    case 29: return "The DDE transaction failed.";
    case 30: return "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
    case 31: return "There is no application associated\nwith the given filename extension.";
    case 32: return "The specified dynamic-link library was not found.";
    // Any other code is shown by number, for example 99 gives "Unknown Error (99) occurred."
    default: return "Unknown Error (" + std::to_string(code) + ") occurred.";
    }
}

void SetUrlOpener(UrlOpener opener)
{
    UrlOpenerSlot() = std::move(opener);
}

void SetRevealHandler(RevealHandler handler)
{
    RevealHandlerSlot() = std::move(handler);
}
