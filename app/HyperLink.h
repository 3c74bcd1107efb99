#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QTimer>

// A text that acts as a link: coloured by state (new, visited, hovered),
// underlined always, never or while hovered, with the target as its tooltip.
// A click opens the target with the desktop's handler; a failure beeps and
// says why.
class CHyperLink : public QLabel {
    Q_OBJECT
public:
    enum UnderlineMode { kUnderlineHover = -1, kUnderlineNever = 0, kUnderlineAlways = 1 };

    explicit CHyperLink(QWidget* parent = nullptr);
    CHyperLink(const QString& text, QWidget* parent);
    ~CHyperLink() override;

    void SetTarget(const QString& target);
    QString Target() const { return m_target; }
    void SetUnderlineMode(int mode);
    int UnderlineMode() const { return m_underline; }
    void SetFitToText(bool fit) { m_fitToText = fit; }
    bool IsHovering() const { return m_hovering; }
    bool IsVisited() const { return m_visited; }
    QColor CurrentColour() const;

    static QColor LinkColour() { return QColor(0, 0, 238); }
    static QColor VisitedColour() { return QColor(85, 26, 139); }
    static QColor HoverColour() { return QColor(255, 0, 0); }

    // Opens the target as a click does.
    void Follow();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void Setup();
    void StartHover();
    void EndHover();
    void ApplyLook();
    void FitToText();

    QString m_target;
    int m_underline = kUnderlineHover;
    bool m_fitToText = true;
    bool m_hovering = false;
    bool m_visited = false;
    QTimer m_hoverTimer;
};
