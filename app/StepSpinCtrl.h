#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// An up-down control bound to an edit (its buddy), moving the number in the
// edit by a fixed step per click or per Up/Down key in the edit.
// The position is read from the buddy's text before each move and written
// back clamped to the range, so typed values and clicks mix as expected.
class CStepSpinCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CStepSpinCtrl(QWidget* parent = nullptr);

    void SetBuddy(QLineEdit* buddy);
    QLineEdit* Buddy() const { return m_buddy; }
    void SetRange(int lower, int upper);
    int Lower() const { return m_lower; }
    int Upper() const { return m_upper; }
    // Succeeds only when step is smaller than the range width; otherwise the
    // old step stays.
    bool SetStep(int step);
    int Step() const { return m_step; }
    // The buddy's number (clamped to the range; the lower end when the text
    // holds no number).
    int Pos() const;
    void SetPos(int pos);
    // A change requested by a click or key; it becomes +step or -step by its sign.
    void StepBy(int requested);

    QToolButton* UpButton() const { return m_up; }
    QToolButton* DownButton() const { return m_down; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_buddy = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    int m_lower = 0;
    int m_upper = 100;
    int m_step = 1;
};
