/*
 * An event filter on a frameless window turns left-button presses into a move or a resize. Press
 * decides by EdgesAt: a press on an edge starts a resize, anywhere else a pending move. Move then
 * hands the drag to the window manager, or moves or resizes the window itself from the recorded
 * start. A release clears the drag state. Hovering sets an edge cursor, and a double click in the
 * title band toggles maximised.
 */
#include "app/WindowDrag.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {
// How close to an edge a press resizes rather than moves.
constexpr int kEdgeGrip = 6;

Qt::CursorShape CursorFor(Qt::Edges edges)
{
    const bool left = edges & Qt::LeftEdge, right = edges & Qt::RightEdge;
    const bool top = edges & Qt::TopEdge, bottom = edges & Qt::BottomEdge;
    // Opposite corners share a diagonal cursor; a single edge gets a straight one.
    if ((left && top) || (right && bottom))
        return Qt::SizeFDiagCursor;
    if ((right && top) || (left && bottom))
        return Qt::SizeBDiagCursor;
    if (left || right)
        return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}
} // namespace

CWindowDrag::CWindowDrag(QWidget* window, bool resizable, int titleHeight)
    : QObject(window), m_window(window), m_resizable(resizable), m_titleHeight(titleHeight)
{
    window->installEventFilter(this);
    // Hovering an edge shows the resize cursor.
    if (resizable)
        window->setMouseTracking(true);
}

Qt::Edges CWindowDrag::EdgesAt(const QPoint& pos) const
{
    Qt::Edges edges;
    if (!m_resizable || m_window->isMaximized() || m_window->isFullScreen())
        return edges;
    // For a 400-pixel-wide window, x = 397 is on the right edge (397 >= 394); in a corner two
    // flags are set.
    if (pos.x() < kEdgeGrip)
        edges |= Qt::LeftEdge;
    if (pos.x() >= m_window->width() - kEdgeGrip)
        edges |= Qt::RightEdge;
    if (pos.y() < kEdgeGrip)
        edges |= Qt::TopEdge;
    if (pos.y() >= m_window->height() - kEdgeGrip)
        edges |= Qt::BottomEdge;
    return edges;
}

void CWindowDrag::ShowEdgeCursor(const QPoint& pos)
{
    const Qt::Edges edges = EdgesAt(pos);
    if (edges) {
        m_window->setCursor(CursorFor(edges));
        m_edgeCursor = true;
    } else if (m_edgeCursor) {
        m_window->unsetCursor();
        m_edgeCursor = false;
    }
}

bool CWindowDrag::Press(QMouseEvent* mouse)
{
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint global = mouse->globalPosition().toPoint();
    QWindow* handle = m_window->windowHandle();
    m_edges = EdgesAt(mouse->position().toPoint());
    if (m_edges) {
        // When the window manager takes the resize, no local state is kept and later moves find
        // Drag::None.
        if (handle && handle->startSystemResize(m_edges))
            return true;
        m_drag = Drag::Resize;
        m_pressGlobal = global;
        // The local resize works from this geometry and the press point, not step by step, so
        // rounding errors do not build up.
        m_startGeometry = m_window->geometry();
        return true;
    }
    // The move starts once the pointer has gone a few pixels, so a double
    // click still reaches the window rather than the window manager.
    m_drag = Drag::Pending;
    m_pressGlobal = global;
    // The pointer's offset from the frame's top-left keeps the same spot of the window under the
    // pointer while it moves.
    m_offset = global - m_window->frameGeometry().topLeft();
    return true;
}

bool CWindowDrag::Move(QMouseEvent* mouse)
{
    const QPoint global = mouse->globalPosition().toPoint();
    if (m_drag == Drag::None || !(mouse->buttons() & Qt::LeftButton)) {
        if (m_resizable && mouse->buttons() == Qt::NoButton)
            ShowEdgeCursor(mouse->position().toPoint());
        return false;
    }
    if (m_drag == Drag::Pending) {
        // Below the platform's drag distance the press is still consumed, so small jitter never
        // moves the window.
        if ((global - m_pressGlobal).manhattanLength() < QApplication::startDragDistance())
            return true;
        QWindow* handle = m_window->windowHandle();
        if (handle && handle->startSystemMove()) {
            m_drag = Drag::None;
            return true;
        }
        // A maximised window stays where it is unless the window manager
        // moves it.
        m_drag = m_window->isMaximized() ? Drag::None : Drag::Move;
    }
    if (m_drag == Drag::Move) {
        m_window->move(global - m_offset);
        return true;
    }
    const QPoint delta = global - m_pressGlobal;
    const QSize minimum = m_window->minimumSize();
    QRect g = m_startGeometry;
    if (m_edges & Qt::LeftEdge)
        g.setLeft(std::min(g.left() + delta.x(), g.right() + 1 - minimum.width()));
    if (m_edges & Qt::RightEdge)
        g.setRight(std::max(g.right() + delta.x(), g.left() - 1 + minimum.width()));
    if (m_edges & Qt::TopEdge)
        g.setTop(std::min(g.top() + delta.y(), g.bottom() + 1 - minimum.height()));
    if (m_edges & Qt::BottomEdge)
        g.setBottom(std::max(g.bottom() + delta.y(), g.top() - 1 + minimum.height()));
    m_window->setGeometry(g);
    return true;
}

bool CWindowDrag::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!Press(mouse))
            return false;
        // Every left press is taken, so the window itself never receives it.
        mouse->accept();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!Move(mouse))
            return false;
        mouse->accept();
        return true;
    }
    case QEvent::MouseButtonRelease:
        // The release is not consumed, so the window still gets it.
        m_drag = Drag::None;
        return false;
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only a left double click inside the top titleHeight pixels of a resizable window toggles
        // maximised; other double clicks go on to the window.
        if (!m_resizable || mouse->button() != Qt::LeftButton || mouse->position().y() >= m_titleHeight)
            return false;
        m_drag = Drag::None;
        if (m_window->isMaximized())
            m_window->showNormal();
        else
            m_window->showMaximized();
        mouse->accept();
        return true;
    }
    case QEvent::Leave:
        if (m_edgeCursor) {
            m_window->unsetCursor();
            m_edgeCursor = false;
        }
        return false;
    default:
        return false;
    }
}
