#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPoint>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/FormatBox.h"
#include "engine/EngineHost.h"

class CEngine;
class CFileListCtrl;
class CHyperLink;
class ISettingsStore;
class QComboBox;
class QMenu;
class QPushButton;
class QToolButton;

// Command ids of the main window (also the object names of its controls).
enum MainCommand : int {
    kCmdAddFiles = 32773,
    kCmdAddFolder = 1024,
    kCmdRemoveAll = 1005,
    kCmdRemove = 32772,
    kCmdSelectAll = 1156,
    kCmdConvertAll = 32787,
    kCmdConvertAllToOne = 32788,
    kCmdConvertSelected = 32786,
    kCmdConvertSelectedToOne = 32789,
    kCmdMeasureLoudness = 32790,
    kCmdOptions = 1014,
    kCmdPlaySource = 32775,
    kCmdPlayDestination = 32781,
    kCmdBrowseSource = 32777,
    kCmdBrowseDestination = 32780,
    kCmdHelpTopics = 57670,
    kCmdTellAFriend = 32782,
    kCmdFeedback = 32783,
    kCmdHomepage = 32784,
    kCmdCheckVersion = 32785,
    kCmdAbout = 1017,
    kCmdHelpMenu = 1060,
    kCmdMinimize = 1030,
    kCmdClose = 1000,
    kCtlFormatBox = 1039,
    kCtlFileList = 1007,
};

// The main window: the file list with its commands, the output format box
// and the help menu. It owns the engine (options, catalogue, list entries)
// and is the engine's host: progress windows, rows, message boxes, dialogs.
class CMainDlg : public QDialog, public IEngineHost {
    Q_OBJECT
public:
    // store: the per-user store to use; none for the INI file of this user.
    explicit CMainDlg(ISettingsStore* store = nullptr, QWidget* parent = nullptr);
    ~CMainDlg() override;

    // Shows the window and returns when it has closed, with its result.
    int Run();

    CEngine& Engine() { return *m_engine; }
    CFileListCtrl* List() const { return m_list; }
    CFormatBox* FormatBox() const { return m_formatBox; }

    // Runs one command of the command table.
    void OnCommand(int id);
    // The context menu as it would open now (enable rules applied).
    std::unique_ptr<QMenu> BuildContextMenu();
    std::unique_ptr<QMenu> BuildHelpMenu();
    // Adds the files given on the command line (or by "Open with").
    void AddPathsFromCommandLine(const std::vector<std::string>& paths);
    // The desktop or the terminal asks the program to end: a running add loop
    // or conversion is cancelled first (so nothing half-written stays), then
    // the window closes.
    void RequestQuit();
    // The dropped-files entry: folders are searched, files filtered.
    void OnDropFiles(const std::vector<std::string>& paths);

    // IDesktop
    void ShowMessage(const std::string& text, MessageIcon icon) override;
    bool AskYesNo(const std::string& text) override;
    void PumpMessages() override;
    bool OpenUrl(const std::string& url) override;
    void ShowInExplorer(const std::string& path) override;
    std::string DocumentsFolder() override;
    // IEngineHost
    std::unique_ptr<IProgressWindow> CreateProgressWindow() override;
    std::unique_ptr<IProgress2Window> CreateProgress2Window() override;
    void EnableMainWindow(bool enable) override;
    void SetWaitCursor(bool on) override;
    int32_t InsertRow(FileEntry& entry) override;
    void SetRowStatus(int32_t row, const std::string& text) override;
    void SetRowLoudness(int32_t row, const std::string& text) override;
    void EnsureRowVisible(int32_t row) override;
    void SetStatusColumnWidth(int32_t pixels) override;
    std::string AskMergeTarget(const std::string& extension) override;

    // Hook for the options sheet: shown by the Options command.
    using OptionsHandler = void (*)(CMainDlg& dlg);
    static void SetOptionsHandler(OptionsHandler handler);

    // The background the window paints, of its own making.
    static QPixmap MakeBackground(const QSize& size, int panelWidth = 130);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void InitWindow();
    void CreateControls();
    // Places the controls for the window's size and the font in use.
    void LayoutControls();
    // Notes the window's size and maximised state in the settings.
    void RememberGeometry();
    void FillFormatBox();
    void OnFormatChanged(int index);
    void ShowContextMenu(const QPoint& globalPos);
    void ShowOptions();
    void AddFilesCommand();
    void AddFolderCommand();
    void Remove();
    void RemoveAll();
    void SelectAll();
    void Convert(bool all, bool merge);
    // Measures the selected rows' loudness without converting.
    void MeasureSelected();
    // The run arrays of every row or of the selected rows; false (after the
    // message) when there is none.
    bool ChosenRows(bool all, std::vector<FileEntry*>& entries, std::vector<int32_t>& indices);
    void WithWaitCursor(const std::function<void()>& action);
    QPushButton* MakeButton(int id, const QString& label, const QString& tip);
    QToolButton* MakeSmallButton(int id, const QString& tip);

    std::unique_ptr<ISettingsStore> m_ownStore;
    ISettingsStore* m_store = nullptr;
    std::unique_ptr<CEngine> m_engine;
    QWidget* m_content = nullptr;
    CFileListCtrl* m_list = nullptr;
    CFormatBox* m_formatBox = nullptr;
    CHyperLink* m_homeLink = nullptr;
    std::vector<QPushButton*> m_panelButtons;
    std::vector<QToolButton*> m_smallButtons;
    QPixmap m_background;
    int m_backgroundPanel = 0;
    int m_busy = 0;
    bool m_quitWhenIdle = false;
    bool m_helpOnShow = false;
    int m_waitCursor = 0;
    QElapsedTimer m_pumpClock;  // since the last PumpMessages that handled events
};
