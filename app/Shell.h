#pragma once

#include <functional>
#include <string>

#include <QStringList>
#include <QUrl>

// Desktop services the window and the runs share: message dispatch, opening a
// link or file with its handler, revealing a file in the file manager, and the
// program's own folder.

// Dispatches every pending event without waiting for new ones.
void PumpMessages();

// Show states, kept for the callers that pass one; the desktop decides how the
// opened program shows itself.
inline constexpr int kShowNormal = 1;
inline constexpr int kShow = 5;

// Opens a web link, a "mailto:" link or a file with its desktop handler.
// Returns a value above 32 on success; on failure the shell error code 31
// ("no application associated") since the desktop reports no finer reason.
int OpenUrl(const std::string& target, int showState = kShowNormal);

// Shows a file selected in the file manager (org.freedesktop.FileManager1);
// opens its folder when no file manager answers on the session bus.
void ShowInExplorer(const std::string& path);

// The folder of the running executable with a trailing "/"; false when the
// executable's path cannot be read.
bool ProgramFolder(std::string& folder);

// A data file shipped with the program: the program folder first, then the
// installed data folder; "" when neither holds it.
std::string FindDataFile(const std::string& name);

// The text the link control shows for a shell error code.
std::string ShellErrorText(int code);

// The file URIs that ShowInExplorer hands to the file manager for a path.
QStringList RevealUris(const std::string& path);

// Test seams: replace the desktop's URL handler and the file manager call.
// An empty function restores the real service.
using UrlOpener = std::function<bool(const QUrl&)>;
void SetUrlOpener(UrlOpener opener);
using RevealHandler = std::function<bool(const QStringList& uris)>;
void SetRevealHandler(RevealHandler handler);
