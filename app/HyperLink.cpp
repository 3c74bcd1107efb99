/*
 * Turns a plain-text label into a clickable link; ApplyLook works out its colour and underline
 * from three things: hovering, visited and the underline mode. Hover starts on enter or on any
 * mouse move and ends on leave. A 100 ms timer that finds the cursor outside the label also ends
 * it, even without a leave event. A left-button release inside the label follows the target
 * through OpenUrl: a result above 32 marks the link visited, and any other result beeps and shows
 * the shell's error text.
 */
#include "app/HyperLink.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>

#include "app/QtDesktop.h"
#include "app/Shell.h"

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent)
{
    Setup();
}

CHyperLink::CHyperLink(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    Setup();
}

CHyperLink::~CHyperLink()
{
    m_hoverTimer.stop();
}

void CHyperLink::Setup()
{
    // Plain text, so a target shown as the text is never read as markup.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    m_hoverTimer.setInterval(100);
    connect(&m_hoverTimer, &QTimer::timeout, this, [this] {
        if (!rect().contains(mapFromGlobal(QCursor::pos())))
            EndHover();
    });
    ApplyLook();
}

void CHyperLink::SetTarget(const QString& target)
{
    m_target = target;
    if (text().isEmpty())
        setText(target);
    setToolTip(target);
    if (m_fitToText)
        FitToText();
}

void CHyperLink::SetUnderlineMode(int mode)
{
    m_underline = mode;
    ApplyLook();
}

QColor CHyperLink::CurrentColour() const
{
    if (m_hovering)
        return HoverColour();
    return m_visited ? VisitedColour() : LinkColour();
}

void CHyperLink::ApplyLook()
{
    QFont f = font();
    f.setUnderline(m_underline == kUnderlineAlways || (m_underline == kUnderlineHover && m_hovering));
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, CurrentColour());
    setPalette(pal);
    update();
}

void CHyperLink::FitToText()
{
    // Measured with underline on, so switching the underline on while hovering needs no new size.
    QFont underlined = font();
    underlined.setUnderline(true);
    const QSize text = QFontMetrics(underlined).size(Qt::TextSingleLine, this->text());
    const QMargins m = contentsMargins();
    const QSize want(text.width() + m.left() + m.right() + 2 * frameWidth(),
                     text.height() + m.top() + m.bottom() + 2 * frameWidth());
    QRect g = geometry();
    const Qt::Alignment a = alignment();
    QRect fitted(g.topLeft(), want);
    // A centred label keeps its centre. For example, a label at x 0 and 200 wide whose text needs
    // 120 gets its left edge at 99 − 60 = 39. A right-aligned label keeps its right edge, and any
    // other label keeps its left edge.
    if (a & Qt::AlignHCenter)
        fitted.moveLeft(g.center().x() - want.width() / 2);
    else if (a & Qt::AlignRight)
        fitted.moveRight(g.right());
    if (a & Qt::AlignVCenter)
        fitted.moveTop(g.center().y() - want.height() / 2);
    setGeometry(fitted);
}

void CHyperLink::StartHover()
{
    if (m_hovering)
        return;
    m_hovering = true;
    ApplyLook();
    m_hoverTimer.start();
}

void CHyperLink::EndHover()
{
    m_hoverTimer.stop();
    if (!m_hovering)
        return;
    m_hovering = false;
    ApplyLook();
}

void CHyperLink::enterEvent(QEnterEvent* event)
{
    StartHover();
    QLabel::enterEvent(event);
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event)
{
    StartHover();
    QLabel::mouseMoveEvent(event);
}

void CHyperLink::leaveEvent(QEvent* event)
{
    EndHover();
    QLabel::leaveEvent(event);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release inside the label counts, so pressing and then dragging off the label opens
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Follow();
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void CHyperLink::Follow()
{
    m_hoverTimer.stop();
    // Hover is cleared, so after the click the link shows its visited or plain colour.
    m_hovering = false;
    const QString target = m_target.isEmpty() ? text() : m_target;
    const int result = OpenUrl(target.toStdString(), kShow);
    if (result > 32) {
        m_visited = true;
        ApplyLook();
        return;
    }
    ApplyLook();
    QApplication::beep();
    ShowMessageBox(window(), "Unable to open hyperlink:\n\n" + ShellErrorText(result),
                   MessageIcon::Exclamation);
}
