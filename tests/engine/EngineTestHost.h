/*
 * Stands in for the main window in engine tests with no GUI at all. Each IEngineHost call either
 * appends what it was given to a public vector or counter, or returns a scripted field. The two
 * progress window kinds it creates hold a reference back to the host, so all output lands in the
 * same vectors and both read the same cancel flag. The onFileText and onRowStatus hooks run right
 * after the text is recorded, which lets a test raise cancel at an exact moment of a run.
 */
#pragma once

// A main window for engine tests: it records every row status, message,
// question and progress text, answers questions as told, and can press
// Cancel when a chosen progress text or row status appears.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"

class CTestHost : public IEngineHost {
public:
    // entry points at the engine's FileEntry passed to InsertRow and is not owned here; status
    // stays empty until SetRowStatus.
    struct Row {
        FileEntry* entry = nullptr;
        std::string status;
    };
    struct Message {
        std::string text;
        MessageIcon icon;
    };

    // Answers and scripted behaviour.
    bool answer = false;
    std::string documents;    // "" = no Documents folder
    std::string mergeTarget;  // the save dialog's answer
    // Returned by every Progress2 window's FileBarWidth, so a test can control the width the
    // engine sizes its file text for.
    int32_t fileBarWidth = 200;
    // Both window kinds read this on each Cancelled call, so setting it from a hook takes effect
    // at the engine's next poll.
    bool cancel = false;
    // Called for every file line; may set cancel.
    std::function<void(const std::string&)> onFileText;
    // Called for every row status; may set cancel.
    std::function<void(int32_t, const std::string&)> onRowStatus;

    // What happened.
    std::vector<Row> rows;
    std::vector<Message> messages;
    std::vector<std::string> questions;
    std::vector<std::string> urls;
    std::vector<std::string> revealed;
    std::vector<std::string> fileTexts;
    std::vector<std::string> overallTexts;
    std::vector<std::string> addTexts;
    std::vector<int32_t> statusWidths;
    // Counts both window kinds. Comparing it with closedWindows shows whether every window created
    // was closed.
    int progressWindows = 0;
    int closedWindows = 0;
    // Each enable adds one and each disable subtracts one. Zero after a run means every disable
    // was matched by an enable.
    int enabledBalance = 0;
    int pumps = 0;

    void ShowMessage(const std::string& text, MessageIcon icon) override { messages.push_back({text, icon}); }
    bool AskYesNo(const std::string& text) override
    {
        questions.push_back(text);
        // Every question gets the same answer; the text is kept so tests can check what was asked.
        return answer;
    }
    void PumpMessages() override { ++pumps; }
    bool OpenUrl(const std::string& url) override
    {
        urls.push_back(url);
        // Reports success without opening anything.
        return true;
    }
    void ShowInExplorer(const std::string& path) override { revealed.push_back(path); }
    std::string DocumentsFolder() override { return documents; }

    std::unique_ptr<IProgressWindow> CreateProgressWindow() override
    {
        ++progressWindows;
        // The window keeps a reference to this host, so it must not outlive the host.
        return std::make_unique<Progress>(*this);
    }
    std::unique_ptr<IProgress2Window> CreateProgress2Window() override
    {
        ++progressWindows;
        return std::make_unique<Progress2>(*this);
    }
    void EnableMainWindow(bool enable) override { enabledBalance += enable ? 1 : -1; }
    void SetWaitCursor(bool) override {}
    int32_t InsertRow(FileEntry& entry) override
    {
        // The row number is the position in rows. A test that clears rows restarts the numbering
        // at 0.
        rows.push_back({&entry, {}});
        return static_cast<int32_t>(rows.size() - 1);
    }
    void SetRowStatus(int32_t row, const std::string& text) override
    {
        // at() throws on a row index this host never handed out, rather than writing past the
        // vector.
        rows.at(static_cast<size_t>(row)).status = text;
        if (onRowStatus)
            onRowStatus(row, text);
    }
    void EnsureRowVisible(int32_t) override {}
    void SetStatusColumnWidth(int32_t pixels) override { statusWidths.push_back(pixels); }
    std::string AskMergeTarget(const std::string&) override { return mergeTarget; }
    // A path that does not exist, so nothing is found beside the program.
    std::string ProgramFolder() override { return "/nonexistent-program-folder/"; }

    // Every row's entry and index, in list order (Convert All).
    std::vector<FileEntry*> Entries() const
    {
        std::vector<FileEntry*> out;
        for (const Row& r : rows)
            out.push_back(r.entry);
        return out;
    }
    std::vector<int32_t> Indices() const
    {
        // 0 to n − 1, aligned one to one with Entries(), as RunBatch and RunMerge receive them.
        std::vector<int32_t> out;
        for (size_t i = 0; i < rows.size(); ++i)
            out.push_back(static_cast<int32_t>(i));
        return out;
    }

private:
    class Progress : public IProgressWindow {
    public:
        explicit Progress(CTestHost& host) : m_host(host) {}
        // The add-progress window's status lines go to addTexts, separate from conversion file
        // lines.
        void SetStatus(const std::string& text) override { m_host.addTexts.push_back(text); }
        void SetRange(int32_t, int32_t) override {}
        void SetPos(int32_t) override {}
        void SetStep(int32_t) override {}
        void StepIt() override {}
        bool Cancelled() override { return m_host.cancel; }
        void Close() override { ++m_host.closedWindows; }

    private:
        CTestHost& m_host;
    };
    class Progress2 : public IProgress2Window {
    public:
        explicit Progress2(CTestHost& host) : m_host(host) {}
        void SetFileText(const std::string& text) override
        {
            m_host.fileTexts.push_back(text);
            // The hook runs after the text is recorded, so the triggering line is still in
            // fileTexts.
            if (m_host.onFileText)
                m_host.onFileText(text);
        }
        void SetFileRange(int32_t, int32_t) override {}
        void SetFilePos(int32_t) override {}
        int32_t FileBarWidth() override { return m_host.fileBarWidth; }
        void SetOverallText(const std::string& text) override { m_host.overallTexts.push_back(text); }
        void SetOverallRange(int32_t, int32_t) override {}
        void SetOverallStep(int32_t) override {}
        void SetOverallPos(int32_t) override {}
        void StepOverall() override {}
        bool Cancelled() override { return m_host.cancel; }
        void Close() override { ++m_host.closedWindows; }

    private:
        CTestHost& m_host;
    };
};
