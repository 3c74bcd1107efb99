/*
 * Checks the two progress windows: the single-bar CProgressDlg and the two-bar CProgress2Dlg, both
 * reachable through CProgressWindowBase. Each test creates a window on the heap and ends by
 * calling Close, then waits for a QPointer guard to become null, showing that Close destroys the
 * window. Cancel clicks, Enter, Escape and a desktop close only set the cancelled flag or do
 * nothing, and the window survives them. StepBar is checked on its own against a plain
 * QProgressBar.
 */
#include <QtTest>

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include "app/ProgressDlg.h"

class ProgressTest : public QObject {
    Q_OBJECT
private slots:
    void oneBarWindowShowsStatusAndBar()
    {
        auto* dlg = new CProgressDlg;
        dlg->show();
        QVERIFY(!dlg->isModal());
        QVERIFY(!dlg->IsCancelled());
        dlg->SetStatus("Searching files...");
        QCOMPARE(dlg->findChild<QLabel*>("1068")->text(), QString("Searching files..."));
        QVERIFY(dlg->findChild<QProgressBar*>("1010"));
        QVERIFY(dlg->findChild<QPushButton*>("1033"));
        // QTRY_VERIFY keeps processing events until the guard clears, so a deletion that is
        // deferred to the event loop also passes.
        QPointer<CProgressDlg> guard(dlg);
        dlg->Close();
        QTRY_VERIFY(guard.isNull());
    }

    // A second Cancel click keeps the flag set and neither click closes the window; only Close
    // removes it.
    void cancelTwiceKeepsTheFlagAndTheWindow()
    {
        auto* dlg = new CProgress2Dlg;
        dlg->show();
        QPointer<CProgress2Dlg> guard(dlg);
        QTest::mouseClick(dlg->CancelButton(), Qt::LeftButton);
        QVERIFY(dlg->IsCancelled());
        QTest::mouseClick(dlg->CancelButton(), Qt::LeftButton);
        QVERIFY(dlg->IsCancelled());
        QCoreApplication::processEvents();
        QVERIFY(!guard.isNull());
        QVERIFY(dlg->isVisible());
        dlg->Close();
        QTRY_VERIFY(guard.isNull());
    }

    // Both window classes run through the same loop via the base pointer. The keys go to the
    // window and to button 1033, and none of them cancels or closes it.
    void enterAndEscapeDoNothing()
    {
        for (int which = 0; which < 2; ++which) {
            CProgressWindowBase* dlg = which == 0 ? static_cast<CProgressWindowBase*>(new CProgressDlg)
                                                  : new CProgress2Dlg;
            QPointer<CProgressWindowBase> guard(dlg);
            dlg->show();
            QVERIFY(QTest::qWaitForWindowExposed(dlg));
            for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
                QTest::keyClick(dlg, Qt::Key(key));
                QTest::keyClick(dlg->findChild<QPushButton*>("1033"), Qt::Key(key));
            }
            QCoreApplication::processEvents();
            QVERIFY(!guard.isNull());
            QVERIFY(dlg->isVisible());
            QVERIFY(!dlg->IsCancelled());
            dlg->Close();
            QTRY_VERIFY(guard.isNull());
        }
    }

    // close() stands for a close from the desktop. It only sets the cancelled flag and leaves the
    // window alive, while Close still destroys it.
    void aCloseFromTheDesktopOnlyCancels()
    {
        auto* dlg = new CProgressDlg;
        QPointer<CProgressDlg> guard(dlg);
        dlg->show();
        dlg->close();
        QCoreApplication::processEvents();
        QVERIFY(!guard.isNull());
        QVERIFY(dlg->IsCancelled());
        dlg->Close();
        QTRY_VERIFY(guard.isNull());
    }

    void twoBarWindowIsDraggedByItsFreePart()
    {
        auto* dlg = new CProgress2Dlg;
        QPointer<CProgress2Dlg> guard(dlg);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        const QPoint before = dlg->pos();
        const QPoint grab(3, 3);
        QTest::mousePress(dlg, Qt::LeftButton, {}, grab);
        // The move is sent as a QMouseEvent carrying LeftButton in its buttons, so the window sees
        // a drag with the button held. The window should move by exactly that offset, (40, 25).
        QMouseEvent move(QEvent::MouseMove, QPointF(grab + QPoint(40, 25)),
                         QPointF(dlg->mapToGlobal(grab + QPoint(40, 25))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dlg, &move);
        QTest::mouseRelease(dlg, Qt::LeftButton, {}, grab + QPoint(40, 25));
        QCOMPARE(dlg->pos(), before + QPoint(40, 25));
        dlg->Close();
        QTRY_VERIFY(guard.isNull());
    }

    void oneBarWindowIsNotDragged()
    {
        auto* dlg = new CProgressDlg;
        QPointer<CProgressDlg> guard(dlg);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        const QPoint before = dlg->pos();
        QTest::mousePress(dlg, Qt::LeftButton, {}, QPoint(3, 3));
        QMouseEvent move(QEvent::MouseMove, QPointF(43, 28), QPointF(dlg->mapToGlobal(QPoint(43, 28))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dlg, &move);
        QTest::mouseRelease(dlg, Qt::LeftButton, {}, QPoint(43, 28));
        // The same drag leaves the single-bar window where it was.
        QCOMPARE(dlg->pos(), before);
        dlg->Close();
        QTRY_VERIFY(guard.isNull());
    }

    void twoBarWindowNamesItsControls()
    {
        auto* dlg = new CProgress2Dlg;
        dlg->SetFileStatus("Converting a.wav");
        dlg->SetTotalStatus("[1/2]");
        QCOMPARE(dlg->findChild<QLabel*>("1032")->text(), QString("Converting a.wav"));
        QCOMPARE(dlg->findChild<QLabel*>("1035")->text(), QString("[1/2]"));
        QVERIFY(dlg->findChild<QProgressBar*>("1013"));
        QVERIFY(dlg->findChild<QProgressBar*>("1038"));
        QPointer<CProgress2Dlg> guard(dlg);
        dlg->show();
        dlg->Close();
        QTRY_VERIFY(guard.isNull());
    }

    // StepBar adds one until the bar reaches its maximum and then wraps to the minimum: 0, 1, 2,
    // 3, and the fourth step gives 0.
    void stepBarWrapsLikeThePlatformBar()
    {
        QProgressBar bar;
        bar.setRange(0, 3);
        bar.setValue(0);
        StepBar(&bar);
        StepBar(&bar);
        StepBar(&bar);
        QCOMPARE(bar.value(), 3);
        StepBar(&bar);
        QCOMPARE(bar.value(), 0);
    }
};

QTEST_MAIN(ProgressTest)
#include "progress_test.moc"
