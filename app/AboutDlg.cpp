/*
 * Builds the About dialog in code and supplies the URLs its links and buttons open. Every child
 * widget is created with the dialog as parent, so Qt deletes them with it. OK only accepts the
 * dialog, while the update and share buttons each open a URL through the shell. ProductLine and
 * the link getters expose the widgets the constructor made.
 */
#include "app/AboutDlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/AppConfig.h"
#include "app/HyperLink.h"
#include "app/Shell.h"

std::string TellAFriendUrl()
{
    // The subject goes in as written, and the configured web site is appended to the body.
    return std::string("mailto:?subject=Transonia - very COOL application!!!&body=Download from ") +
           AppConfig::kWebSite;
}

std::string SupportUrl()
{
    return std::string("mailto:") + AppConfig::kSupportMail;
}

std::string CheckUpdatesUrl()
{
    return AppConfig::kUpdateUrl;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("158");
    setWindowTitle("About");
    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(48, 48));
    m_product = new QLabel(this);
    // Reads as the application name, a space, "v" and the build's version text.
    m_product->setText(QString::asprintf("%s v%s", AppConfig::kAppName, AppConfig::kVersionText));
    QFont bold = m_product->font();
    bold.setBold(true);
    m_product->setFont(bold);

    m_homepage = new CHyperLink(QString::asprintf("Visit %s Homepage", AppConfig::kAppName), this);
    m_homepage->SetTarget(AppConfig::kWebSite);
    m_homepage->SetUnderlineMode(CHyperLink::kUnderlineAlways);
    m_support = new CHyperLink("Feedback and Support", this);
    // The support link opens a mailto URL built from the configured support address.
    m_support->SetTarget(QString::fromStdString(SupportUrl()));
    m_support->SetUnderlineMode(CHyperLink::kUnderlineAlways);

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("IDOK");
    ok->setDefault(true);
    auto* updates = new QPushButton("&Check Updates", this);
    auto* tell = new QPushButton("Tell a Friend", this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // The lambdas capture nothing; each click builds its URL afresh and passes it to OpenUrl with
    // the normal show flag.
    connect(updates, &QPushButton::clicked, this, [] { OpenUrl(CheckUpdatesUrl(), kShowNormal); });
    connect(tell, &QPushButton::clicked, this, [] { OpenUrl(TellAFriendUrl(), kShowNormal); });

    auto* text = new QVBoxLayout;
    text->addWidget(m_product);
    text->addSpacing(8);
    text->addWidget(m_homepage);
    text->addWidget(m_support);
    text->addStretch();
    // The icon sits top-left, the text column takes the spare width, and the buttons stack at the
    // right; stretches push both columns to the top.
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(text, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(updates);
    buttons->addWidget(tell);
    buttons->addStretch();
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    resize(446, 210);
}

QString CAboutDlg::ProductLine() const
{
    // Returns whatever the label currently shows, which the constructor set from name and version.
    return m_product->text();
}
