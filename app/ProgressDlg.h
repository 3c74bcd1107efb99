#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include <cstdint>
#include <memory>

#include "app/DesktopProgress.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The modeless progress windows of the add loop (one bar) and of the
// conversion runs (two bars). They show what their user writes into them;
// Cancel only raises a flag that the user reads between steps. Close() ends
// the window and the object deletes itself afterwards: do not touch it then.
class CProgressWindowBase : public QDialog {
    Q_OBJECT
public:
    bool IsCancelled() const { return m_cancelled; }
    // Ends the window and schedules the object's deletion.
    void Close();

protected:
    explicit CProgressWindowBase(QWidget* parent);
    void Init();
    QPushButton* MakeCancelButton();

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    bool m_cancelled = false;
    bool m_closing = false;
};

class CProgressDlg : public CProgressWindowBase {
    Q_OBJECT
public:
    explicit CProgressDlg(QWidget* parent = nullptr);

    void SetStatus(const QString& text);
    QString Status() const;
    QProgressBar* Bar() const { return m_bar; }
    QPushButton* CancelButton() const { return m_cancel; }

private:
    QLabel* m_status;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
};

class CProgress2Dlg : public CProgressWindowBase {
    Q_OBJECT
public:
    explicit CProgress2Dlg(QWidget* parent = nullptr);

    // Upper line and bar: the current file; lower line and bar: the whole run.
    void SetFileStatus(const QString& text);
    void SetTotalStatus(const QString& text);
    QString FileStatus() const;
    QString TotalStatus() const;
    QProgressBar* FileBar() const { return m_fileBar; }
    QProgressBar* TotalBar() const { return m_totalBar; }
    QPushButton* CancelButton() const { return m_cancel; }
    // "Elapsed 0:42 · about 1:10 left", from the overall bar and the time
    // since the window opened.
    QString TimeText() const;

protected:
    // The run is over: the task bar forgets it, and a long run tells the
    // desktop when the main window is not in front.
    void closeEvent(QCloseEvent* event) override;

private:
    void UpdateTime();

    QLabel* m_fileStatus;
    QProgressBar* m_fileBar;
    QLabel* m_totalStatus;
    QProgressBar* m_totalBar;
    QLabel* m_time;
    QPushButton* m_cancel;
    QElapsedTimer m_clock;
    std::unique_ptr<CTaskbarProgress> m_taskbar;
};

// A run that ends tells the desktop when it took longer than 30 s and the
// main window is not the active window.
bool ShouldNotifyRunEnd(int64_t elapsedMs, bool mainWindowActive);

// Steps a progress bar by its step, as the platform bar's "step it" does:
// past the maximum it wraps to the minimum.
void StepBar(QProgressBar* bar, int step = 1);
