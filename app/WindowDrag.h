#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

class QMouseEvent;
class QWidget;

// Lets a frameless window be moved by dragging any free part of it with the
// left button. It watches the window's own mouse events (presses that a child
// control took never reach it) and lives as long as the window.
//
// A resizable window is also resized by dragging its edges and corners, and a
// double click on its title band (the top titleHeight pixels) maximises and
// restores it. The window manager does the move and the resize where it can,
// so it can snap and keep the window on screen; elsewhere the window follows
// the pointer itself.
class CWindowDrag : public QObject {
public:
    explicit CWindowDrag(QWidget* window, bool resizable = false, int titleHeight = 0);

    // The edges a press at pos (window coordinates) would resize: none in the
    // middle, none when not resizable or maximised.
    Qt::Edges EdgesAt(const QPoint& pos) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Press(QMouseEvent* mouse);
    bool Move(QMouseEvent* mouse);
    void ShowEdgeCursor(const QPoint& pos);

    QWidget* m_window;
    bool m_resizable;
    int m_titleHeight;
    enum class Drag { None, Pending, Move, Resize } m_drag = Drag::None;
    Qt::Edges m_edges;
    QPoint m_offset;       // pointer to the window's top-left corner (moving)
    QPoint m_pressGlobal;  // where the move or resize began
    QRect m_startGeometry;
    bool m_edgeCursor = false;
};
