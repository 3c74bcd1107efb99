/*
 * Sends the program's message boxes and desktop requests through one place. ShowMessageBox and
 * AskYesNoBox ask a process-wide interceptor first and build a modal Qt box only when none is set.
 * CQtDesktop passes the engine's desktop calls on to these functions and to the shell helpers, and
 * parents each box on its owner widget.
 */
#include "app/QtDesktop.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

#include "app/AppConfig.h"
#include "app/Shell.h"

namespace {
MessageInterceptor& InterceptorSlot()
{
    // Function-local static, so the slot exists before any caller sets or reads it; an empty
    // function means real boxes are shown.
    static MessageInterceptor interceptor;
    return interceptor;
}

QMessageBox::Icon ToQtIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// $XDG_DOCUMENTS_DIR as user-dirs.dirs spells it ("$HOME/Documents").
QString XdgDocumentsDir()
{
    // Lookup order: this environment variable, then user-dirs.dirs under the config home, then
    // ~/Documents.
    const QString env = qEnvironmentVariable("XDG_DOCUMENTS_DIR");
    if (!env.isEmpty())
        return env;
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = QDir::homePath() + "/.config";
    QFile dirs(configHome + "/user-dirs.dirs");
    if (dirs.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&dirs);
        static const QRegularExpression line(R"re(^\s*XDG_DOCUMENTS_DIR\s*=\s*"(.*)"\s*$)re");
        while (!in.atEnd()) {
            const QRegularExpressionMatch m = line.match(in.readLine());
            if (m.hasMatch()) {
                QString value = m.captured(1);
                // With home /home/u, the line XDG_DOCUMENTS_DIR="$HOME/Docs" gives /home/u/Docs. A
                // value equal to the home folder itself is skipped, so a later line or the
                // fallback decides.
                value.replace("$HOME", QDir::homePath());
                if (!value.isEmpty() && value != QDir::homePath())
                    return value;
            }
        }
    }
    return QDir::homePath() + "/Documents";
}
} // namespace

void SetMessageInterceptor(MessageInterceptor interceptor)
{
    InterceptorSlot() = std::move(interceptor);
}

void ShowMessageBox(QWidget* parent, const std::string& text, MessageIcon icon)
{
    if (InterceptorSlot()) {
        // The interceptor's answer is ignored; a plain message only needs its text and icon.
        InterceptorSlot()(text, icon);
        return;
    }
    QMessageBox box(ToQtIcon(icon), AppConfig::kAppName, QString::fromStdString(text),
                    QMessageBox::Ok, parent);
    box.exec();
}

bool AskYesNoBox(QWidget* parent, const std::string& text)
{
    if (InterceptorSlot())
        return InterceptorSlot()(text, MessageIcon::Question);
    QMessageBox box(QMessageBox::Question, AppConfig::kAppName, QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}

CQtDesktop::CQtDesktop(QWidget* owner) : m_owner(owner) {}

void CQtDesktop::SetOwner(QWidget* owner)
{
    m_owner = owner;
}

void CQtDesktop::ShowMessage(const std::string& text, MessageIcon icon)
{
    // m_owner is a QPointer, so once the owner widget is destroyed the box gets a null parent.
    ShowMessageBox(m_owner, text, icon);
}

bool CQtDesktop::AskYesNo(const std::string& text)
{
    return AskYesNoBox(m_owner, text);
}

void CQtDesktop::PumpMessages()
{
    ::PumpMessages();
}

bool CQtDesktop::OpenUrl(const std::string& url)
{
    // The shell helper returns 33 on success and 31 on failure, and the above-32 test turns that
    // into true or false.
    return ::OpenUrl(url, kShowNormal) > 32;
}

void CQtDesktop::ShowInExplorer(const std::string& path)
{
    ::ShowInExplorer(path);
}

std::string CQtDesktop::DocumentsFolder()
{
    const QString folder = XdgDocumentsDir();
    // An empty string tells the caller the folder could not be created.
    if (!QDir().mkpath(folder))
        return {};
    return folder.toStdString();
}
