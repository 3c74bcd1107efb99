#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

// Lets a frameless window be moved by dragging any free part of it with the
// left button. It watches the window's own mouse events (presses that a child
// control took never reach it) and lives as long as the window.
class CWindowDrag : public QObject {
public:
    explicit CWindowDrag(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    bool m_dragging = false;
    QPoint m_offset;
};
