#pragma once

#include <string>

#include <QString>
#include <QWidget>

#include "common/Desktop.h"

// One page of the Options sheet. Like a property sheet page, its controls
// are created the first time it is shown; until then it only holds the
// values copied in, and those go back unchanged on OK.
class COptPage : public QWidget {
    Q_OBJECT
public:
    explicit COptPage(const QString& title, QWidget* parent = nullptr);

    const QString& Title() const { return m_title; }
    void SetTitle(const QString& title) { m_title = title; }
    void SetDesktop(IDesktop* desktop) { m_desktop = desktop; }

    // Creates and initialises the controls once.
    void EnsureCreated();
    bool IsCreated() const { return m_created; }

    // Leaving the page (another page chosen, or OK): false keeps the user here.
    virtual bool OnKillActive() { return true; }
    // OK was pressed and every check passed: read the controls into the values.
    virtual void OnApply() {}

protected:
    virtual void OnInitDialog() = 0;
    void Message(const std::string& text, MessageIcon icon) const;

    IDesktop* m_desktop = nullptr;

private:
    QString m_title;
    bool m_created = false;
};

// The sheet's and every page's font: the application's, as in the main window
// (a fixed 11-pixel face would be smaller than the rest of the program and
// tiny on a high-resolution screen).
void ApplyDialogFont(QWidget* widget);
