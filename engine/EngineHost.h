#pragma once

// What the engine needs of the main window beyond common/Desktop.h: the two
// progress windows, the list rows, the save dialog of the merge run and the
// window's enabled state. The Qt window implements these with widgets,
// transonia-cli with the terminal, the tests with recorders.

#include <cstdint>
#include <memory>
#include <string>

#include "common/Desktop.h"

struct FileEntry;

// The one-bar progress window (adding files). Created shown; Cancel only sets
// a flag the running operation reads between steps. Close ends the window;
// the engine touches the object no more after it (it only destroys it).
class IProgressWindow {
public:
    virtual ~IProgressWindow() = default;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetRange(int32_t low, int32_t high) = 0;
    virtual void SetPos(int32_t pos) = 0;
    virtual void SetStep(int32_t step) = 0;
    virtual void StepIt() = 0;
    virtual bool Cancelled() = 0;
    virtual void Close() = 0;
};

// The two-bar progress window of a conversion run: the file line and file bar
// (upper pair) and the overall line and overall bar (lower pair).
class IProgress2Window {
public:
    virtual ~IProgress2Window() = default;
    virtual void SetFileText(const std::string& text) = 0;
    virtual void SetFileRange(int32_t low, int32_t high) = 0;
    virtual void SetFilePos(int32_t pos) = 0;
    // Width of the file bar in pixels: the conversion moves the bar only
    // when its pixel position grows.
    virtual int32_t FileBarWidth() = 0;
    virtual void SetOverallText(const std::string& text) = 0;
    virtual void SetOverallRange(int32_t low, int32_t high) = 0;
    virtual void SetOverallStep(int32_t step) = 0;
    virtual void SetOverallPos(int32_t pos) = 0;
    virtual void StepOverall() = 0;
    virtual bool Cancelled() = 0;
    // The posted close request: the window goes away once messages are pumped.
    virtual void Close() = 0;
};

// The main window as the engine sees it.
class IEngineHost : public IDesktop {
public:
    // Creates and shows a progress window ("Searching files..." and the add
    // loop use the one-bar window, conversion runs the two-bar window).
    virtual std::unique_ptr<IProgressWindow> CreateProgressWindow() = 0;
    virtual std::unique_ptr<IProgress2Window> CreateProgress2Window() = 0;
    // Disables or enables the main window for the span of a long operation.
    virtual void EnableMainWindow(bool enable) = 0;
    // The wait cursor for the span of a command.
    virtual void SetWaitCursor(bool on) = 0;
    // Appends a row for a new entry (file name and the four information
    // columns, empty Status), scrolls it into view and returns its index.
    virtual int32_t InsertRow(FileEntry& entry) = 0;
    // The Status column of a row.
    virtual void SetRowStatus(int32_t row, const std::string& text) = 0;
    // The optional "Loudness" column of a row, filled after a measurement;
    // a window shows the column once it has a text. The default shows nothing.
    virtual void SetRowLoudness(int32_t row, const std::string& text);
    // Scrolls a row into view.
    virtual void EnsureRowVisible(int32_t row) = 0;
    // Resizes the Status column (pixels).
    virtual void SetStatusColumnWidth(int32_t pixels) = 0;
    // The save dialog of "Convert to One": filter "<EXT> File (*.<ext>)",
    // default suffix ext, asks before overwriting. "" when cancelled.
    virtual std::string AskMergeTarget(const std::string& extension) = 0;
    // Folder of the running executable with a trailing "/" ("" when unknown).
    // The default reads /proc/self/exe.
    virtual std::string ProgramFolder();
};

// The folder of the running executable with a trailing "/"; "" when unknown.
std::string ExecutableFolder();

// The XDG documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs, else
// $HOME/Documents), created when missing unless create is false; "" when
// there is none (or it cannot be created).
std::string XdgDocumentsFolder(bool create = true);
