#pragma once

#include <QWidget>

class QTextBrowser;

// The in-program help viewer, titled "Transonia Help" so the main window can
// find, raise and close it by its title.
class CHelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit CHelpWindow(const QString& file);
    QTextBrowser* Browser() const { return m_browser; }

private:
    QTextBrowser* m_browser;
};

// The open help window, or none.
QWidget* FindHelpWindow();
// Raises the open help window, or opens the program's help file; false when
// there is no help file. maximised: the first-run form.
bool ShowHelp(bool maximised);
