#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QStringList>

class QFileDialog;
class QWidget;

// The 50 rows of the open-file dialog's filter list, in their order.
QStringList OpenFileFilters();

// The open-file dialog of Add Files: several existing files; [] when cancelled.
// folder: the folder it showed last ("" for none); it opens there, or in the
// user's Music folder, and afterwards holds the folder the files came from.
std::vector<std::string> ChooseFilesToAdd(QWidget* owner, std::string& folder);

// Where Add Files opens: the folder it showed last while that exists, else
// the user's Music folder, else the home folder.
std::string AddFilesStartFolder(const std::string& remembered);

// Every file dialog is the desktop's own where the platform theme or the
// desktop portal offers one; otherwise Qt's own, made big enough that its
// columns show their text. Runs the dialog; true when accepted.
bool RunFileDialog(QFileDialog& dialog, const QStringList& filters);
// Qt's own dialog at a comfortable size on the owner's screen, the file
// names given the room they need.
void FitOwnFileDialog(QFileDialog& dialog);
// Filters as the desktop's dialogs read them: patterns apart by spaces, and
// each extension also in upper case ("*.mp3 *.MP3"), as they compare case.
QStringList DesktopDialogFilters(const QStringList& filters);

// A folder picker titled prompt, opening at start: the chosen folder; "" when
// cancelled. No test seam (BrowseForFolder has one).
std::string PickFolder(QWidget* owner, const std::string& prompt, const std::string& start);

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
