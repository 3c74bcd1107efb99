#pragma once

#include <QDialog>

class CHyperLink;
class QLabel;

// The About box: product line, the homepage and support links, and the
// update check and "Tell a Friend" shortcuts.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QString ProductLine() const;
    CHyperLink* HomepageLink() const { return m_homepage; }
    CHyperLink* SupportLink() const { return m_support; }

private:
    QLabel* m_product;
    CHyperLink* m_homepage;
    CHyperLink* m_support;
};

// The main window's commands the About box shares.
std::string TellAFriendUrl();
std::string SupportUrl();
std::string CheckUpdatesUrl();
