/*
 * Tests the desktop progress helpers by replacing the D-Bus sender with a sink that collects each
 * outgoing message, so every test inspects what would have been sent. init installs the sink and
 * empties the list before each test, and cleanup removes it afterwards. The tests cover the
 * elapsed and remaining text, the launcher-entry progress signals, the notification call, the
 * progress window's wiring to both, and the rule for notifying at the end of a run.
 */
#include <QtTest>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QProgressBar>

#include <vector>

#include "app/DesktopProgress.h"
#include "app/ProgressDlg.h"

class DesktopProgressTest : public QObject {
    Q_OBJECT

    std::vector<QDBusMessage> m_sent;

private slots:
    void init()
    {
        m_sent.clear();
        SetDesktopMessageSink([this](const QDBusMessage& m) { m_sent.push_back(m); });
    }
    void cleanup() { SetDesktopMessageSink({}); }

    void runTimeText_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("text");
        // The remaining time is elapsed / fraction - elapsed: 10 s at 0.25 gives 40 s in total and
        // 0:30 left. Below a small fraction, or at 1.0, only the elapsed time is shown.
        QTest::newRow("start") << qint64(0) << 0.0 << "Elapsed 0:00";
        QTest::newRow("too little done to guess") << qint64(5000) << 0.005 << "Elapsed 0:05";
        QTest::newRow("a quarter in 10 s") << qint64(10000) << 0.25 << "Elapsed 0:10 \u00b7 about 0:30 left";
        // The 1.5 s elapsed shows as 0:01, while the roughly 0.17 s left is rounded up to 0:01
        // instead of 0:00.
        QTest::newRow("rounded up") << qint64(1500) << 0.9 << "Elapsed 0:01 \u00b7 about 0:01 left";
        // 3723000 ms is 3723 s, which passes an hour and so takes the h:mm:ss form.
        QTest::newRow("hours") << qint64(3723000) << 0.5 << "Elapsed 1:02:03 \u00b7 about 1:02:03 left";
        QTest::newRow("done") << qint64(61000) << 1.0 << "Elapsed 1:01";
    }

    void runTimeText()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(double, fraction);
        QFETCH(QString, text);
        QCOMPARE(RunTimeText(elapsedMs, fraction), text);
    }

    // The launcher entry hears of each new percentage once and of the end.
    void taskbarProgressSendsChangesAndClears()
    {
        {
            CTaskbarProgress bar;
            // 0.004 falls in the same whole percentage as 0.0, and 0.425 in the same as 0.42, so
            // only two updates go out. The third message is the clear sent by the destructor at
            // the closing brace.
            bar.SetProgress(0.0);
            bar.SetProgress(0.004);
            bar.SetProgress(0.42);
            bar.SetProgress(0.425);
        }
        QCOMPARE(m_sent.size(), size_t(3));
        const QList<double> progress{0.0, 0.42, 0.0};
        const QList<bool> visible{true, true, false};
        for (size_t i = 0; i < m_sent.size(); ++i) {
            const QDBusMessage& m = m_sent[i];
            QCOMPARE(m.type(), QDBusMessage::SignalMessage);
            QCOMPARE(m.interface(), QString("com.canonical.Unity.LauncherEntry"));
            QCOMPARE(m.member(), QString("Update"));
            QCOMPARE(m.arguments().at(0).toString(), QString("application://transonia.desktop"));
            const QVariantMap properties = m.arguments().at(1).toMap();
            QCOMPARE(properties.value("progress").toDouble(), progress[int(i)]);
            QCOMPARE(properties.value("progress-visible").toBool(), visible[int(i)]);
        }
    }

    void notificationNamesTheProgram()
    {
        NotifyDesktop("Conversion finished", "4 files converted");
        QCOMPARE(m_sent.size(), size_t(1));
        const QDBusMessage& m = m_sent.front();
        QCOMPARE(m.service(), QString("org.freedesktop.Notifications"));
        QCOMPARE(m.member(), QString("Notify"));
        const QList<QVariant> args = m.arguments();
        // The freedesktop Notify call takes eight arguments: application name, replaced id, icon,
        // summary, body, actions, hints and timeout.
        QCOMPARE(args.size(), 8);
        QCOMPARE(args[0].toString(), QString("Transonia"));
        QCOMPARE(args[3].toString(), QString("Conversion finished"));
        QCOMPARE(args[4].toString(), QString("4 files converted"));
        QCOMPARE(args[6].toMap().value("desktop-entry").toString(), QString("transonia"));
    }

    // The run's window keeps the time line and the task bar in step with its
    // overall bar, and clears the task bar when it closes.
    void progressWindowShowsTimeAndFeedsTheTaskBar()
    {
        QPointer<CProgress2Dlg> dlg = new CProgress2Dlg;
        dlg->show();
        // 2500 of 10000 makes the overall fraction 0.25, which the latest launcher update must
        // carry.
        dlg->TotalBar()->setRange(0, 10000);
        dlg->TotalBar()->setValue(2500);
        QVERIFY2(dlg->TimeText().startsWith("Elapsed 0:0"), qPrintable(dlg->TimeText()));
        QVERIFY(!m_sent.empty());
        QCOMPARE(m_sent.back().arguments().at(1).toMap().value("progress").toDouble(), 0.25);
        dlg->Close();
        // QPointer becomes null once the window is deleted; QTRY_VERIFY keeps the event loop
        // running until then.
        QTRY_VERIFY(dlg.isNull());
        const QVariantMap last = m_sent.back().arguments().at(1).toMap();
        QCOMPARE(last.value("progress-visible").toBool(), false);
        // A short run sends no notification.
        for (const QDBusMessage& m : m_sent)
            QVERIFY(m.member() != "Notify");
    }

    void onlyLongRunsBehindOtherWindowsNotify()
    {
        // A notification is sent only for runs longer than 30000 ms, and only when the second
        // argument is false; exactly 30000 ms does not count.
        QVERIFY(ShouldNotifyRunEnd(30001, false));
        QVERIFY(!ShouldNotifyRunEnd(30001, true));
        QVERIFY(!ShouldNotifyRunEnd(30000, false));
        QVERIFY(!ShouldNotifyRunEnd(5000, false));
    }
};

QTEST_MAIN(DesktopProgressTest)
#include "desktopprogress_test.moc"
