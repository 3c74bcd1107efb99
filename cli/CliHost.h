#pragma once

// The main window of transonia-cli: message boxes go to stderr, questions
// are answered by --yes, the list rows live in memory, the two progress
// lines are drawn on stderr when it is a terminal, and Ctrl-C (or SIGTERM, SIGHUP) is Cancel.

#include <csignal>
#include <string>
#include <vector>

#include "engine/EngineHost.h"
#include "engine/FileEntry.h"

// Set by the cancel signals' handler; the progress windows report it as Cancel.
extern volatile std::sig_atomic_t g_cancelRequested;
void InstallCancelHandler();

class CCliHost : public IEngineHost {
public:
    struct Row {
        FileEntry* entry = nullptr;
        std::string status;
    };

    CCliHost(bool answerYes, bool showProgress);

    void ShowMessage(const std::string& text, MessageIcon icon) override;
    bool AskYesNo(const std::string& text) override;
    void PumpMessages() override {}
    bool OpenUrl(const std::string& url) override;
    void ShowInExplorer(const std::string&) override {}
    std::string DocumentsFolder() override;
    std::string DocumentsFolderPath() override;

    std::unique_ptr<IProgressWindow> CreateProgressWindow() override;
    std::unique_ptr<IProgress2Window> CreateProgress2Window() override;
    void EnableMainWindow(bool) override {}
    void SetWaitCursor(bool) override {}
    int32_t InsertRow(FileEntry& entry) override;
    void SetRowStatus(int32_t row, const std::string& text) override;
    void EnsureRowVisible(int32_t) override {}
    void SetStatusColumnWidth(int32_t) override {}
    std::string AskMergeTarget(const std::string& extension) override;

    void SetMergeTarget(const std::string& path) { m_mergeTarget = path; }
    const std::vector<Row>& Rows() const { return m_rows; }

private:
    bool m_answerYes;
    bool m_showProgress;
    std::string m_mergeTarget;
    std::vector<Row> m_rows;
};
