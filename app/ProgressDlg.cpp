/*
 * Provides the modeless, frameless progress windows and two helpers. The base class holds a cancel
 * flag and a closing flag. Cancel clicks and closes from the desktop only set the cancel flag, and
 * Return, Enter and Escape are swallowed, so the window closes only through Close. CProgressDlg
 * shows one status line and bar. CProgress2Dlg shows a file line and bar, an overall line and bar,
 * and a time line that a one-second timer and each change of the overall bar refresh; the same
 * refresh passes the overall fraction to the task bar.
 */
#include "app/ProgressDlg.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/AppConfig.h"
#include "app/WindowDrag.h"

void StepBar(QProgressBar* bar, int step)
{
    // A bar that was reset reports a value below its minimum, and such a value counts as the
    // minimum. Wrap example: with range 0..100, value 99 and step 5, the sum is 104, which becomes
    // 0 + (104 - 100 - 1) = 3.
    int value = bar->value() < bar->minimum() ? bar->minimum() : bar->value();
    value += step;
    if (value > bar->maximum())
        value = bar->minimum() + (value - bar->maximum() - 1);
    bar->setValue(value);
}

CProgressWindowBase::CProgressWindowBase(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    // An accepted close deletes the object, which is why closeEvent refuses every close that Close
    // did not start.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(AppConfig::kAppName);
}

void CProgressWindowBase::Init()
{
    m_cancelled = false;
    // The border is drawn by the style sheet because the window has no frame.
    setStyleSheet("CProgressWindowBase, CProgressDlg, CProgress2Dlg { border: 1px solid palette(dark); }");
}

QPushButton* CProgressWindowBase::MakeCancelButton()
{
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("1033");
    // Enter must not press it: only a click or its own Space key cancels.
    cancel->setAutoDefault(false);
    cancel->setDefault(false);
    cancel->setFixedSize(75, 26);
    connect(cancel, &QPushButton::clicked, this, [this] { m_cancelled = true; });
    return cancel;
}

void CProgressWindowBase::Close()
{
    m_closing = true;
    // The result is Rejected whether the run finished or was cancelled, so only IsCancelled tells
    // the two apart.
    setResult(QDialog::Rejected);
    close();
}

void CProgressWindowBase::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CProgressWindowBase::closeEvent(QCloseEvent* event)
{
    // Only the owner of the run closes the window; a close from the desktop
    // (Alt+F4, the task bar) would free the object under the running loop,
    // so it asks for a cancel instead.
    if (!m_closing) {
        m_cancelled = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// QDialog calls reject for close requests. Outside Close it does nothing, so the window stays
// open.
void CProgressWindowBase::reject()
{
    if (m_closing)
        QDialog::reject();
}

void CProgressWindowBase::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centres on the parent's top-level window when that window is visible, else on the primary
    // screen's free area. With neither, the position is left to the platform.
    const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area;
    if (over && over->isVisible())
        area = over->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - rect().center());
}

CProgressDlg::CProgressDlg(QWidget* parent) : CProgressWindowBase(parent)
{
    setObjectName("159");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(11, 11, 11, 11);
    m_status = new QLabel(this);
    m_status->setObjectName("1068");
    m_status->setFixedWidth(458);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName("1010");
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(21);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_cancel = MakeCancelButton();
    layout->addWidget(m_status);
    layout->addWidget(m_bar);
    layout->addSpacing(6);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    setFixedSize(480, 110);
    Init();
}

void CProgressDlg::SetStatus(const QString& text)
{
    m_status->setText(text);
}

QString CProgressDlg::Status() const
{
    return m_status->text();
}

CProgress2Dlg::CProgress2Dlg(QWidget* parent) : CProgressWindowBase(parent)
{
    setObjectName("207");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(11, 11, 11, 11);
    m_fileStatus = new QLabel(this);
    m_fileStatus->setObjectName("1032");
    m_fileStatus->setFixedWidth(458);
    m_fileBar = new QProgressBar(this);
    m_fileBar->setObjectName("1013");
    m_totalStatus = new QLabel(this);
    m_totalStatus->setObjectName("1035");
    m_totalStatus->setFixedWidth(458);
    m_totalBar = new QProgressBar(this);
    m_totalBar->setObjectName("1038");
    for (QProgressBar* bar : {m_fileBar, m_totalBar}) {
        bar->setTextVisible(false);
        bar->setFixedHeight(21);
        bar->setRange(0, 100);
        bar->setValue(0);
    }
    m_cancel = MakeCancelButton();
    layout->addWidget(m_fileStatus);
    layout->addWidget(m_fileBar);
    layout->addSpacing(10);
    layout->addWidget(m_totalStatus);
    layout->addWidget(m_totalBar);
    m_time = new QLabel(this);
    m_time->setObjectName("time");
    layout->addWidget(m_time);
    layout->addSpacing(4);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    setFixedSize(480, 184);
    // Dragged by any free part of the window.
    new CWindowDrag(this);
    Init();
    m_taskbar = std::make_unique<CTaskbarProgress>();
    // The clock starts at construction, so the elapsed time counts from the window's creation, not
    // from when it is shown.
    m_clock.start();
    // Whoever moves the overall bar moves the time line and the task bar;
    // the elapsed time also goes on while one long file converts.
    connect(m_totalBar, &QProgressBar::valueChanged, this, &CProgress2Dlg::UpdateTime);
    auto* tick = new QTimer(this);
    connect(tick, &QTimer::timeout, this, &CProgress2Dlg::UpdateTime);
    tick->start(1000);
    // Fills the time line and the task bar at zero done before the first tick.
    UpdateTime();
}

bool ShouldNotifyRunEnd(int64_t elapsedMs, bool mainWindowActive)
{
    // The comparison is strict. Example: 31000 ms with another application in front notifies,
    // while exactly 30000 ms, or any time with the main window active, does not.
    constexpr int64_t kLongRunMs = 30000;
    return elapsedMs > kLongRunMs && !mainWindowActive;
}

QString CProgress2Dlg::TimeText() const
{
    return m_time->text();
}

void CProgress2Dlg::UpdateTime()
{
    // Fraction of the overall bar done, clamped to 0..1. Example: range 0..200 at value 50 gives
    // 0.25. A reset bar below its minimum gives 0, and a span of zero or less gives 0.
    const int span = m_totalBar->maximum() - m_totalBar->minimum();
    const double done =
        span > 0 ? std::clamp(double(m_totalBar->value() - m_totalBar->minimum()) / span, 0.0, 1.0) : 0.0;
    m_time->setText(RunTimeText(m_clock.elapsed(), done));
    m_taskbar->SetProgress(done);
}

void CProgress2Dlg::closeEvent(QCloseEvent* event)
{
    CProgressWindowBase::closeEvent(event);
    // Continues only for an accepted close, which is one started by Close. Resetting m_taskbar
    // below also makes a second close skip the notification.
    if (!event->isAccepted() || !m_taskbar)
        return;
    m_taskbar.reset();
    const QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    if (ShouldNotifyRunEnd(m_clock.elapsed(), main && main->isActiveWindow()))
        NotifyDesktop(IsCancelled() ? QStringLiteral("Conversion cancelled")
                                    : QStringLiteral("Conversion finished"),
                      QStringLiteral("Run time ") + RunTimeText(m_clock.elapsed(), 1.0).mid(8) + ".");
}

void CProgress2Dlg::SetFileStatus(const QString& text)
{
    m_fileStatus->setText(text);
}

void CProgress2Dlg::SetTotalStatus(const QString& text)
{
    m_totalStatus->setText(text);
}

QString CProgress2Dlg::FileStatus() const
{
    return m_fileStatus->text();
}

QString CProgress2Dlg::TotalStatus() const
{
    return m_totalStatus->text();
}
