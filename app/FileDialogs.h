#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QStringList>

class QWidget;

// The 50 rows of the open-file dialog's filter list, in their order.
QStringList OpenFileFilters();

// The open-file dialog of Add Files: several existing files; [] when cancelled.
std::vector<std::string> ChooseFilesToAdd(QWidget* owner);

// The folder picker: the chosen folder with a trailing "/"; "" when cancelled.
std::string BrowseForFolder(QWidget* owner, const std::string& prompt, const std::string& initialFolder);

// The save dialog of a merge run: filter "<EXT> File (*.<ext>)", the default
// suffix ext, a question before overwriting; "" when cancelled.
std::string ChooseSaveTarget(QWidget* owner, const std::string& extension);

// Test seams: while set, the dialogs are not shown and the function answers.
struct FileDialogHooks {
    std::function<std::vector<std::string>()> openFiles;
    std::function<std::string(const std::string& prompt, const std::string& initial)> folder;
    std::function<std::string(const std::string& extension)> save;
};
void SetFileDialogHooks(FileDialogHooks hooks);
