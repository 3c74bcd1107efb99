/*
 * Gives each options page one-time control creation, messages routed to the desktop only when one
 * is set, and the application font on the page and its children.
 */
#include "app/OptPage.h"

#include <QApplication>
#include <QFont>

COptPage::COptPage(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
{
}

void COptPage::EnsureCreated()
{
    if (m_created)
        return;
    // Set before OnInitDialog, so a nested EnsureCreated call from inside it returns instead of
    // building the controls twice.
    m_created = true;
    OnInitDialog();
    ApplyDialogFont(this);
}

void COptPage::Message(const std::string& text, MessageIcon icon) const
{
    if (m_desktop)
        m_desktop->ShowMessage(text, icon);
}

void ApplyDialogFont(QWidget* widget)
{
    const QFont font = QApplication::font();
    widget->setFont(font);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setFont(font);
}
