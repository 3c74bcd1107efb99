/*
 * Drives CStepSpinCtrl paired with a QLineEdit buddy. SetBuddy links the edit, SetRange and
 * SetStep set the limits and the increment, and the current value lives as text in the edit,
 * readable through Pos or the edit itself. Button clicks, arrow keys in the edit and direct StepBy
 * calls each move the value by one step, clamped to the range, and a disabled control ignores
 * them.
 */
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

#include "app/StepSpinCtrl.h"

class StepSpinTest : public QObject {
    Q_OBJECT
private slots:
    void volumeClickMovesByTen()
    {
        QLineEdit edit;
        CStepSpinCtrl spin;
        spin.SetBuddy(&edit);
        spin.SetRange(10, 32767);
        // SetStep returns whether the step was accepted; 10 is far below the width of 10..32767.
        QVERIFY(spin.SetStep(10));
        edit.setText("100");
        QTest::mouseClick(spin.UpButton(), Qt::LeftButton);
        QCOMPARE(edit.text(), QString("110"));
        QTest::mouseClick(spin.DownButton(), Qt::LeftButton);
        QTest::mouseClick(spin.DownButton(), Qt::LeftButton);
        QCOMPARE(edit.text(), QString("90"));
    }

    // Any requested change counts as one step in its direction.
    void requestedChangeBecomesOneStep()
    {
        QLineEdit edit;
        CStepSpinCtrl spin;
        spin.SetBuddy(&edit);
        spin.SetRange(10, 32767);
        spin.SetStep(10);
        edit.setText("100");
        // Only the sign of the argument counts. 5 moves one step up to 110, -3 moves one step back
        // to 100, and 0 changes nothing.
        spin.StepBy(5);
        QCOMPARE(spin.Pos(), 110);
        spin.StepBy(-3);
        QCOMPARE(spin.Pos(), 100);
        spin.StepBy(0);
        QCOMPARE(spin.Pos(), 100);
    }

    // The range is 10..32767 with a step of 10. A step that would cross a bound stops on it:
    // 32761+10 gives 32767 and 15-10 gives 10. Text outside the range is first pulled to the
    // nearest bound and then stepped: 99999 becomes 32767 and then 32757, and 3 becomes 10 and
    // then 20. Non-numeric text also ends at 20, like a value below the range.
    void neverLeavesTheRange_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("expected");
        QTest::newRow("top") << "32767" << 1 << "32767";
        QTest::newRow("near top") << "32761" << 1 << "32767";
        QTest::newRow("bottom") << "10" << -1 << "10";
        QTest::newRow("near bottom") << "15" << -1 << "10";
        QTest::newRow("typed above") << "99999" << -1 << "32757";
        QTest::newRow("typed below") << "3" << 1 << "20";
        QTest::newRow("not a number") << "abc" << 1 << "20";
    }
    void neverLeavesTheRange()
    {
        QFETCH(QString, start);
        QFETCH(int, direction);
        QFETCH(QString, expected);
        QLineEdit edit;
        CStepSpinCtrl spin;
        spin.SetBuddy(&edit);
        spin.SetRange(10, 32767);
        spin.SetStep(10);
        edit.setText(start);
        spin.StepBy(direction);
        QCOMPARE(edit.text(), expected);
    }

    // The default step is 1. The width of 10..32767 is 32757; a step equal to it is refused and
    // the old step is kept, while 32756 is accepted.
    void stepMustBeSmallerThanTheRange()
    {
        CStepSpinCtrl spin;
        spin.SetRange(10, 32767);
        QCOMPARE(spin.Step(), 1);
        QVERIFY(!spin.SetStep(32757));
        QCOMPARE(spin.Step(), 1);
        QVERIFY(spin.SetStep(32756));
        QCOMPARE(spin.Step(), 32756);
        // A new range keeps the old step even when it no longer fits, because only SetStep
        // enforces the limit. For 0..5, a step of 5 is refused and 4 is taken.
        spin.SetRange(0, 5);
        QVERIFY(!spin.SetStep(5));
        QCOMPARE(spin.Step(), 32756);
        QVERIFY(spin.SetStep(4));
    }

    void arrowKeysInTheEditStep()
    {
        QLineEdit edit;
        CStepSpinCtrl spin;
        spin.SetBuddy(&edit);
        spin.SetRange(0, 255);
        edit.setText("7");
        // Up and Down typed into the buddy edit step by the default step of 1, so the control
        // receives the edit's key presses.
        QTest::keyClick(&edit, Qt::Key_Up);
        QCOMPARE(edit.text(), QString("8"));
        QTest::keyClick(&edit, Qt::Key_Down);
        QTest::keyClick(&edit, Qt::Key_Down);
        QCOMPARE(edit.text(), QString("6"));
    }

    void disabledSpinDoesNothing()
    {
        QLineEdit edit;
        CStepSpinCtrl spin;
        spin.SetBuddy(&edit);
        spin.SetRange(0, 255);
        edit.setText("7");
        // Disabling only the spin control also stops the arrow keys in its buddy, even though the
        // edit itself stays enabled.
        spin.setEnabled(false);
        QTest::keyClick(&edit, Qt::Key_Up);
        QCOMPARE(edit.text(), QString("7"));
    }
};

QTEST_MAIN(StepSpinTest)
#include "stepspin_test.moc"
