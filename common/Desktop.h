#pragma once

#include <string>

// What the engine needs of the desktop. The window implements it with Qt,
// the command-line front end with the terminal, the tests with a recorder.
// The engine never asks the user anything except through this interface.
enum class MessageIcon { Information, Exclamation, Error, Question };

class IDesktop {
public:
    virtual ~IDesktop() = default;
    // A message box captioned "Transonia" with one OK button.
    virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;
    // A Yes/No question box captioned "Transonia"; true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;
    // Dispatches pending window messages without waiting.
    virtual void PumpMessages() = 0;
    // Opens a URL, a mail address or a file with the desktop's handler;
    // false when that failed.
    virtual bool OpenUrl(const std::string& url) = 0;
    // Shows a file selected in the file manager.
    virtual void ShowInExplorer(const std::string& path) = 0;
    // The user's Documents folder (created when missing); "" when unknown.
    virtual std::string DocumentsFolder() = 0;
    // Where the Documents folder is, without creating it: the default output
    // folder names it, and it is made only when a target goes there.
    virtual std::string DocumentsFolderPath() { return DocumentsFolder(); }
};
