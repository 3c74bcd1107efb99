/*
 * Tests CHyperLink, the clickable link label, and CAboutDlg, whose links and buttons are built on
 * it. init routes message boxes into m_boxes through SetMessageInterceptor. cleanup resets that
 * interceptor and the URL opener, so each test installs its own opener and no browser or real box
 * appears. The link tests cover colour and underline in the normal, hovered and visited states,
 * and what a click does when opening succeeds or fails. They also check that the text or tooltip
 * is taken from the target.
 */
#include <QtTest>

#include <QPushButton>

#include "app/AboutDlg.h"
#include "app/HyperLink.h"
#include "app/QtDesktop.h"
#include "app/Shell.h"

class HyperLinkTest : public QObject {
    Q_OBJECT
    std::vector<std::pair<std::string, MessageIcon>> m_boxes;
private slots:
    void init()
    {
        m_boxes.clear();
        // Records each box's text and icon, so a test can check exactly what would have been
        // shown.
        SetMessageInterceptor([this](const std::string& text, MessageIcon icon) {
            m_boxes.emplace_back(text, icon);
            return true;
        });
    }
    void cleanup()
    {
        SetMessageInterceptor({});
        SetUrlOpener({});
    }

    void startsInTheLinkColourWithTheTargetAsTooltip()
    {
        CHyperLink link("Visit Transonia Homepage", nullptr);
        link.SetTarget("https://x.example/");
        // The unvisited link colour; the target doubles as the tooltip.
        QCOMPARE(link.CurrentColour(), QColor(0, 0, 238));
        QCOMPARE(link.toolTip(), QString("https://x.example/"));
        QCOMPARE(link.text(), QString("Visit Transonia Homepage"));
        QVERIFY(link.width() > 0);
    }

    void emptyTextShowsTheTarget()
    {
        CHyperLink link;
        // No text was given, so the label falls back to showing the target.
        link.SetTarget("https://y.example/");
        QCOMPARE(link.text(), QString("https://y.example/"));
    }

    void successfulClickMarksVisited()
    {
        QUrl opened;
        // The opener records the URL and returns true, which the link treats as a successful open.
        SetUrlOpener([&](const QUrl& u) { opened = u; return true; });
        CHyperLink link("home", nullptr);
        link.SetTarget("https://x.example/");
        link.show();
        QTest::mouseClick(&link, Qt::LeftButton);
        QCOMPARE(opened, QUrl("https://x.example/"));
        QVERIFY(link.IsVisited());
        QCOMPARE(link.CurrentColour(), QColor(85, 26, 139));
        QVERIFY(m_boxes.empty());
    }

    void failedClickReportsAndKeepsTheLinkColour()
    {
        // An opener returning false counts as a failed open: the link stays unvisited in its link
        // colour, and one exclamation box reports the error.
        SetUrlOpener([](const QUrl&) { return false; });
        CHyperLink link("home", nullptr);
        link.SetTarget("https://x.example/");
        link.show();
        QTest::mouseClick(&link, Qt::LeftButton);
        QVERIFY(!link.IsVisited());
        QCOMPARE(link.CurrentColour(), QColor(0, 0, 238));
        QCOMPARE(m_boxes.size(), size_t(1));
        QCOMPARE(m_boxes[0].first, "Unable to open hyperlink:\n\n" + ShellErrorText(31));
        QVERIFY(m_boxes[0].second == MessageIcon::Exclamation);
    }

    void hoverTurnsRedAndUnderlinesOnlyWhileOver()
    {
        CHyperLink link("home", nullptr);
        link.SetTarget("https://x.example/");
        link.show();
        QVERIFY(QTest::qWaitForWindowExposed(&link));
        QVERIFY(!link.font().underline());
        QTest::mouseMove(&link, QPoint(2, 2));
        // A MouseMove event is also sent directly, so entering the hover state does not depend on
        // the cursor move reaching the widget.
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(link.mapToGlobal(QPoint(2, 2))),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&link, &move);
        QVERIFY(link.IsHovering());
        QCOMPARE(link.CurrentColour(), QColor(255, 0, 0));
        QVERIFY(link.font().underline());
        // A Leave event ends hovering, which restores the link colour and removes the underline.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&link, &leave);
        QVERIFY(!link.IsHovering());
        QCOMPARE(link.CurrentColour(), QColor(0, 0, 238));
        QVERIFY(!link.font().underline());
    }

    void underlineModes()
    {
        CHyperLink link("home", nullptr);
        // kUnderlineAlways underlines without any hover. kUnderlineNever keeps the underline off
        // even while the link is hovered, as the event below shows.
        link.SetUnderlineMode(CHyperLink::kUnderlineAlways);
        QVERIFY(link.font().underline());
        link.SetUnderlineMode(CHyperLink::kUnderlineNever);
        QVERIFY(!link.font().underline());
        QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // Delivered straight to a hidden widget; hovering is still tracked from the event alone.
        QApplication::sendEvent(&link, &move);
        QVERIFY(link.IsHovering());
        QVERIFY(!link.font().underline());
    }

    void aboutBoxTexts()
    {
        QUrl opened;
        SetUrlOpener([&](const QUrl& u) { opened = u; return true; });
        CAboutDlg about;
        QCOMPARE(about.windowTitle(), QString("About"));
        QCOMPARE(about.ProductLine(), QString("Transonia v4.1 build 1296"));
        QCOMPARE(about.HomepageLink()->text(), QString("Visit Transonia Homepage"));
        QVERIFY(about.HomepageLink()->Target().startsWith("https://"));
        QVERIFY(about.SupportLink()->Target().startsWith("mailto:"));
        QCOMPARE(about.HomepageLink()->UnderlineMode(), int(CHyperLink::kUnderlineAlways));
        QVERIFY(about.HomepageLink()->font().underline());
        // The buttons are found by their labels. The update check opens an address whose query
        // carries the version and build.
        for (QPushButton* b : about.findChildren<QPushButton*>()) {
            if (b->text() == "&Check Updates")
                b->click();
        }
        QVERIFY(opened.toString().endsWith("checkforupdates/?ver=4.1&build=1296"));
        for (QPushButton* b : about.findChildren<QPushButton*>()) {
            if (b->text() == "Tell a Friend")
                b->click();
        }
        // Tell a Friend opens a mailto address with a fixed subject line.
        QCOMPARE(opened.scheme(), QString("mailto"));
        QVERIFY(opened.toString().contains("subject=Transonia - very COOL application!!!"));
    }
};

QTEST_MAIN(HyperLinkTest)
#include "hyperlink_test.moc"
