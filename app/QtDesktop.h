#pragma once

#include <functional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "common/Desktop.h"

// Every message box of the window goes through these two functions so that
// each is captioned "Transonia" and tests can answer them without a person.
void ShowMessageBox(QWidget* parent, const std::string& text, MessageIcon icon);
bool AskYesNoBox(QWidget* parent, const std::string& text);

// Test seam: while set, boxes are not shown; the function receives the text
// and icon and gives the answer (true = Yes / OK).
using MessageInterceptor = std::function<bool(const std::string& text, MessageIcon icon)>;
void SetMessageInterceptor(MessageInterceptor interceptor);

// The desktop interface of the engine on Qt: message boxes over the main
// window, event dispatch, the desktop's handlers and the Documents folder.
class CQtDesktop : public IDesktop {
public:
    explicit CQtDesktop(QWidget* owner = nullptr);
    void SetOwner(QWidget* owner);

    void ShowMessage(const std::string& text, MessageIcon icon) override;
    bool AskYesNo(const std::string& text) override;
    void PumpMessages() override;
    bool OpenUrl(const std::string& url) override;
    void ShowInExplorer(const std::string& path) override;
    std::string DocumentsFolder() override;

private:
    QPointer<QWidget> m_owner;
};
