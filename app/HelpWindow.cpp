/*
 * Shows the help file in a top-level text browser that deletes itself when closed. An open help
 * window is found by its title, so a second request raises it rather than opening another.
 * ShowHelp returns false when the program folder or the help file cannot be found.
 */
#include "app/HelpWindow.h"

#include <QApplication>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "app/AppConfig.h"
#include "app/Shell.h"

CHelpWindow::CHelpWindow(const QString& file) : QWidget(nullptr, Qt::Window)
{
    // Deleted on close, so after a close FindHelpWindow finds nothing and the next ShowHelp builds
    // a fresh window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(AppConfig::kHelpTitle);
    setWindowIcon(QApplication::windowIcon());
    m_browser = new QTextBrowser(this);
    m_browser->setOpenExternalLinks(true);
    m_browser->setSource(QUrl::fromLocalFile(file));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(760, 600);
}

QWidget* FindHelpWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() == AppConfig::kHelpTitle && !w->testAttribute(Qt::WA_WState_Hidden) &&
            w->isVisible())
            return w;
    }
    return nullptr;
}

bool ShowHelp(bool maximised)
{
    if (QWidget* open = FindHelpWindow()) {
        // A minimised window is restored first, since raising it alone would leave it minimised.
        if (open->isMinimized())
            open->showNormal();
        open->raise();
        open->activateWindow();
        return true;
    }
    std::string folder;
    if (!ProgramFolder(folder))
        return false;
    const std::string file = FindDataFile(AppConfig::kHelpFile);
    if (file.empty())
        return false;
    auto* help = new CHelpWindow(QString::fromStdString(file));
    if (maximised)
        help->showMaximized();
    else
        help->show();
    help->raise();
    help->activateWindow();
    return true;
}
