/*
 * Implements the command-line host: messages and questions go to stderr, list rows are kept in a
 * vector with their latest status, and the progress windows redraw one or two text bars in place
 * through CTerminalLines. Cancellation is shared state: InstallCancelHandler routes the three
 * signals to OnInterrupt, which sets g_cancelRequested, and each progress window's Cancelled polls
 * that flag, so the engine sees Ctrl-C as a Cancel button. When the host is built without
 * showProgress the windows still keep their values but draw nothing.
 */
#include "cli/CliHost.h"

#include <algorithm>
#include <cstdio>

#include "common/PendingFile.h"

// volatile sig_atomic_t because the handler writes it asynchronously while the main flow reads it.
volatile std::sig_atomic_t g_cancelRequested = 0;

namespace {

// Ctrl-C, and the signals that end a program politely (kill, a closed
// terminal): Cancel, so that the run removes what it has not finished.
constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnInterrupt(int signal)
{
    // The first signal is the Cancel button. A second one ends the program at
    // once, taking the file it was writing with it.
    if (g_cancelRequested) {
        RemovePendingFileNow();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    // The first signal only sets the flag; the run goes on until code polling Cancelled stops it.
    g_cancelRequested = 1;
}

// Draws a progress window's lines on stderr, rewriting them in place.
class CTerminalLines {
public:
    // One stored string per line, all empty at first; nothing is drawn until Set changes one.
    CTerminalLines(bool enabled, int lines) : m_enabled(enabled), m_text(static_cast<size_t>(lines)) {}
    // Leaving scope erases whatever is still drawn, so a window dropped without Close leaves no
    // bar behind.
    ~CTerminalLines() { Clear(); }

    void Set(int line, const std::string& text)
    {
        // Unchanged text skips the redraw of the whole block; line must be below the count given
        // to the constructor.
        if (!m_enabled || m_text[static_cast<size_t>(line)] == text)
            return;
        m_text[static_cast<size_t>(line)] = text;
        Draw();
    }

    void Clear()
    {
        if (!m_enabled || !m_drawn)
            return;
        // Back to the first line, then erase everything below.
        for (size_t i = 1; i < m_text.size(); ++i)
            std::fputs("\x1b[1A", stderr);
        // Carriage return to the first column, then ESC [ J erases from the cursor to the end of
        // the screen.
        std::fputs("\r\x1b[J", stderr);
        std::fflush(stderr);
        // The next Draw then starts on the current line instead of moving up first.
        m_drawn = false;
    }

private:
    // The cursor is left at the end of the last line, so a redraw first moves up lines - 1 rows,
    // one row for the two-line window.
    void Draw()
    {
        if (m_drawn) {
            for (size_t i = 1; i < m_text.size(); ++i)
                std::fputs("\x1b[1A", stderr);
        }
        for (size_t i = 0; i < m_text.size(); ++i) {
            // ESC [ K erases the rest of the line, so a shorter text leaves no tail of the old
            // one.
            std::fputs("\r\x1b[K", stderr);
            std::fputs(m_text[i].c_str(), stderr);
            // No newline after the last line, which keeps the cursor inside the block for the next
            // move up.
            if (i + 1 < m_text.size())
                std::fputc('\n', stderr);
        }
        std::fflush(stderr);
        m_drawn = true;
    }

    bool m_enabled;
    bool m_drawn = false;
    std::vector<std::string> m_text;
};

// Fills 30 cells in proportion to pos / high: pos 50 and high 200 give 50 * 30 / 200 = 7 '#'. The
// product is taken in 64 bits so it cannot overflow, a high of 0 or less gives an empty bar, and
// the clamp keeps a pos outside 0..high within the 30 cells.
std::string Bar(int32_t pos, int32_t high)
{
    constexpr int kWidth = 30;
    int filled = high > 0 ? static_cast<int>(static_cast<int64_t>(pos) * kWidth / high) : 0;
    filled = std::max(0, std::min(kWidth, filled));
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kWidth - filled), '.') +
           "] ";
}

class CCliProgress : public IProgressWindow {
public:
    // A single line: the bar followed by the status text.
    explicit CCliProgress(bool show) : m_lines(show, 1) {}
    void SetStatus(const std::string& text) override
    {
        m_text = text;
        Show();
    }
    // Only the upper bound is kept; Bar always counts from zero.
    void SetRange(int32_t, int32_t high) override { m_high = high; }
    void SetPos(int32_t pos) override { m_pos = pos; }
    void SetStep(int32_t step) override { m_step = step; }
    // Adds the step last set (1 by default) and redraws; SetRange, SetPos and SetStep do not
    // redraw, so their values appear at the next SetStatus or StepIt.
    void StepIt() override
    {
        m_pos += m_step;
        Show();
    }
    bool Cancelled() override { return g_cancelRequested != 0; }
    void Close() override { m_lines.Clear(); }

private:
    void Show() { m_lines.Set(0, Bar(m_pos, m_high) + m_text); }
    CTerminalLines m_lines;
    std::string m_text;
    int32_t m_high = 0, m_pos = 0, m_step = 1;
};

class CCliProgress2 : public IProgress2Window {
public:
    // Two lines: the current file's bar above the whole run's bar.
    explicit CCliProgress2(bool show) : m_lines(show, 2) {}
    void SetFileText(const std::string& text) override
    {
        m_fileText = text;
        Show();
    }
    void SetFileRange(int32_t, int32_t high) override { m_fileHigh = high; }
    void SetFilePos(int32_t pos) override
    {
        m_filePos = pos;
        Show();
    }
    // The terminal bar has 30 cells; a wider range only costs redraws.
    int32_t FileBarWidth() override { return 300; }
    void SetOverallText(const std::string& text) override
    {
        m_overallText = text;
        Show();
    }
    void SetOverallRange(int32_t, int32_t high) override { m_overallHigh = high; }
    void SetOverallStep(int32_t step) override { m_overallStep = step; }
    // Unlike SetFilePos this does not redraw; the new position shows at the next text change or
    // StepOverall.
    void SetOverallPos(int32_t pos) override { m_overallPos = pos; }
    void StepOverall() override
    {
        m_overallPos += m_overallStep;
        Show();
    }
    bool Cancelled() override { return g_cancelRequested != 0; }
    void Close() override { m_lines.Clear(); }

private:
    void Show()
    {
        // Both lines are set on every change; CTerminalLines redraws only when one of them
        // differs.
        m_lines.Set(0, Bar(m_filePos, m_fileHigh) + m_fileText);
        m_lines.Set(1, Bar(m_overallPos, m_overallHigh) + m_overallText);
    }
    CTerminalLines m_lines;
    std::string m_fileText, m_overallText;
    int32_t m_fileHigh = 0, m_filePos = 0, m_overallHigh = 0, m_overallPos = 0, m_overallStep = 1;
};

}  // namespace

// Routes each of the three signals in kCancelSignals to OnInterrupt.
void InstallCancelHandler()
{
    for (int signal : kCancelSignals) {
        // A signal the caller ignores (a background job, nohup) stays ignored.
        if (std::signal(signal, OnInterrupt) == SIG_IGN)
            std::signal(signal, SIG_IGN);
    }
}

CCliHost::CCliHost(bool answerYes, bool showProgress) : m_answerYes(answerYes), m_showProgress(showProgress) {}

void CCliHost::ShowMessage(const std::string& text, MessageIcon)
{
    std::fprintf(stderr, "Transonia: %s\n", text.c_str());
}

bool CCliHost::AskYesNo(const std::string& text)
{
    // Prints the question followed by the answer chosen by --yes, then returns that answer without
    // reading input.
    std::fprintf(stderr, "Transonia: %s\n[%s]\n", text.c_str(), m_answerYes ? "Yes" : "No");
    return m_answerYes;
}

bool CCliHost::OpenUrl(const std::string& url)
{
    // A command-line run opens nothing on the desktop; it names the address.
    std::fprintf(stderr, "Transonia: %s\n", url.c_str());
    // false tells the caller nothing was opened.
    return false;
}

std::string CCliHost::DocumentsFolder() { return XdgDocumentsFolder(); }

std::string CCliHost::DocumentsFolderPath() { return XdgDocumentsFolder(false); }

std::unique_ptr<IProgressWindow> CCliHost::CreateProgressWindow()
{
    return std::make_unique<CCliProgress>(m_showProgress);
}

std::unique_ptr<IProgress2Window> CCliHost::CreateProgress2Window()
{
    return std::make_unique<CCliProgress2>(m_showProgress);
}

int32_t CCliHost::InsertRow(FileEntry& entry)
{
    // The row number is the position in m_rows; its status stays empty until SetRowStatus.
    m_rows.push_back({&entry, {}});
    return static_cast<int32_t>(m_rows.size() - 1);
}

void CCliHost::SetRowStatus(int32_t row, const std::string& text)
{
    // Row numbers outside the list are ignored.
    if (row >= 0 && static_cast<size_t>(row) < m_rows.size())
        m_rows[static_cast<size_t>(row)].status = text;
}

// The path given to SetMergeTarget, or an empty string when none was set.
std::string CCliHost::AskMergeTarget(const std::string&) { return m_mergeTarget; }
