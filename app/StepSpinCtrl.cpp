/*
 * An up-down pair of arrow buttons that stores no value of its own. Every step reads the number
 * from the buddy edit, adds or subtracts the step, clamps it to the range and writes it back. The
 * arrow buttons and the Up and Down keys in the edit both go through StepBy.
 */
#include "app/StepSpinCtrl.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

CStepSpinCtrl::CStepSpinCtrl(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_up = new QToolButton(this);
    m_up->setArrowType(Qt::UpArrow);
    m_up->setAutoRepeat(true);
    // The buttons take no focus, so the edit keeps the keyboard focus while the user clicks.
    m_up->setFocusPolicy(Qt::NoFocus);
    m_up->setObjectName("up");
    m_down = new QToolButton(this);
    m_down->setArrowType(Qt::DownArrow);
    m_down->setAutoRepeat(true);
    m_down->setFocusPolicy(Qt::NoFocus);
    m_down->setObjectName("down");
    for (QToolButton* button : {m_up, m_down}) {
        // Fixed width with the vertical size ignored lets the two buttons split the control's
        // height equally.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
        button->setFixedWidth(16);
        layout->addWidget(button);
    }
    connect(m_up, &QToolButton::clicked, this, [this] { StepBy(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { StepBy(-1); });
}

void CStepSpinCtrl::SetBuddy(QLineEdit* buddy)
{
    // The old buddy's filter is removed first, so its keys stop moving this control.
    if (m_buddy)
        m_buddy->removeEventFilter(this);
    m_buddy = buddy;
    if (m_buddy) {
        m_buddy->installEventFilter(this);
        // Beside its edit, as tall as the edit.
        setFixedHeight(m_buddy->sizeHint().height());
    }
}

void CStepSpinCtrl::SetRange(int lower, int upper)
{
    m_lower = lower;
    m_upper = upper;
}

bool CStepSpinCtrl::SetStep(int step)
{
    if (step >= m_upper - m_lower)
        return false;
    m_step = step;
    return true;
}

int CStepSpinCtrl::Pos() const
{
    bool ok = false;
    const int value = m_buddy ? m_buddy->text().trimmed().toInt(&ok) : 0;
    if (!ok)
        return m_lower;
    // min and max allow a reversed range. With range 10..0, the text "15" reads as 10.
    return std::clamp(value, std::min(m_lower, m_upper), std::max(m_lower, m_upper));
}

void CStepSpinCtrl::SetPos(int pos)
{
    if (m_buddy)
        m_buddy->setText(QString::number(std::clamp(pos, std::min(m_lower, m_upper), std::max(m_lower, m_upper))));
}

void CStepSpinCtrl::StepBy(int requested)
{
    if (requested == 0 || !isEnabled())
        return;
    // Summed in long long, so a position near INT_MAX plus the step cannot overflow. With range
    // 0..100, step 5 and text "98", Up gives 103, which is clamped to 100.
    const long long next = static_cast<long long>(Pos()) + (requested > 0 ? m_step : -m_step);
    SetPos(static_cast<int>(std::clamp<long long>(next, std::min(m_lower, m_upper), std::max(m_lower, m_upper))));
    if (m_buddy)
        m_buddy->selectAll();
}

bool CStepSpinCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_buddy && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            StepBy(key == Qt::Key_Up ? 1 : -1);
            // The key is consumed, so the edit never sees the Up or Down key.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
