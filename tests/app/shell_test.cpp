/*
 * Checks the shell helpers and the Qt desktop wrapper through hooks that replace the real system
 * calls. SetUrlOpener, SetRevealHandler and SetMessageInterceptor each install a callback that
 * records what would have been opened, revealed or shown, and returns whatever result the test
 * wants. cleanup clears the first two hooks after every test; the interceptor is cleared inside
 * its own test. The tests cover the error text for each numeric code, how OpenUrl turns the
 * opener's boolean into a number, the folder fallback of ShowInExplorer, and the folders that
 * ProgramFolder and DocumentsFolder report.
 */
#include <QtTest>

#include <filesystem>

#include "app/QtDesktop.h"
#include "app/Shell.h"

class ShellTest : public QObject {
    Q_OBJECT
private slots:
    // Qt runs this after every test function. Empty callbacks remove hooks whose lambdas capture
    // locals of a test that has already returned, so a later test can never call into them.
    void cleanup()
    {
        SetUrlOpener({});
        SetRevealHandler({});
    }

    // Each row pairs a code with the exact expected text, including embedded line breaks and the
    // trailing space after code 26. Codes the table lacks, such as 1, 33 or a negative one, fall
    // through to the generic "Unknown Error (n) occurred." form with the number filled in.
    void errorTextTable_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "The operating system is out\nof memory or resources.";
        QTest::newRow("2") << 2 << "The specified file was not found.";
        QTest::newRow("3") << 3 << "The specified path was not found.";
        QTest::newRow("5") << 5 << "The operating system denied\naccess to the specified file.";
        QTest::newRow("8") << 8 << "There was not enough memory to complete the operation.";
        QTest::newRow("11") << 11 << "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
        QTest::newRow("26") << 26 << "A sharing violation occurred. ";
        QTest::newRow("27") << 27 << "The filename association is\nincomplete or invalid.";
        QTest::newRow("28") << 28 << "The DDE transaction could not\nbe completed because the request timed out.";
        QTest::newRow("29") << 29 << "The DDE transaction failed.";
        QTest::newRow("30") << 30
                            << "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
        QTest::newRow("31") << 31 << "There is no application associated\nwith the given filename extension.";
        QTest::newRow("32") << 32 << "The specified dynamic-link library was not found.";
        QTest::newRow("1") << 1 << "Unknown Error (1) occurred.";
        QTest::newRow("33") << 33 << "Unknown Error (33) occurred.";
        QTest::newRow("-7") << -7 << "Unknown Error (-7) occurred.";
    }
    void errorTextTable()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        // ShellErrorText returns a std::string; it is converted so that a failing row prints both
        // sides as text.
        QCOMPARE(QString::fromStdString(ShellErrorText(code)), text);
    }

    void openUrlReportsSuccessAbove32AndFailureAs31()
    {
        QList<QUrl> seen;
        SetUrlOpener([&](const QUrl& url) { seen << url; return true; });
        // With an opener that reports success, any result above 32 passes; the exact value is not
        // pinned.
        QVERIFY(OpenUrl("https://example.org/a?b=1&c=2") > 32);
        SetUrlOpener([&](const QUrl& url) { seen << url; return false; });
        // A failing opener maps to 31. A plain path without a scheme reaches the opener as a
        // local-file URL with its space intact, as the check of seen[1] shows.
        QCOMPARE(OpenUrl("/tmp/some file.wav"), 31);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].scheme(), QString("https"));
        QCOMPARE(seen[1], QUrl::fromLocalFile("/tmp/some file.wav"));
    }

    void mailtoKeepsSubjectAndBody()
    {
        QUrl seen;
        SetUrlOpener([&](const QUrl& url) { seen = url; return true; });
        // The subject holds spaces and exclamation marks, and the body holds an embedded https
        // URL. The checks only require both to survive in the URL's string form, not any
        // particular encoding.
        OpenUrl("mailto:?subject=Transonia - very COOL application!!!&body=Download from https://x.example/");
        QCOMPARE(seen.scheme(), QString("mailto"));
        QVERIFY(seen.toString().contains("very COOL application!!!"));
        QVERIFY(seen.toString().contains("body=Download from https://x.example/"));
    }

    void revealPassesThePathWithSpacesAsOneUri()
    {
        QStringList seen;
        SetRevealHandler([&](const QStringList& uris) { seen = uris; return true; });
        // The opener is set too, so any call to it stays inside the test.
        SetUrlOpener([](const QUrl&) { return true; });
        ShowInExplorer("/music/my songs/a b.mp3");
        // The handler receives a list with one URI string. The spaces are percent-encoded, so the
        // whole path is a single file URI, and converting it back yields the original path.
        QCOMPARE(seen, QStringList{"file:///music/my%20songs/a%20b.mp3"});
        QCOMPARE(QUrl(seen[0]).toLocalFile(), QString("/music/my songs/a b.mp3"));
    }

    void revealFallsBackToTheContainingFolder()
    {
        QUrl opened;
        // When the reveal handler refuses, ShowInExplorer opens the file's parent folder instead,
        // again as a local-file URL with its spaces intact.
        SetRevealHandler([](const QStringList&) { return false; });
        SetUrlOpener([&](const QUrl& url) { opened = url; return true; });
        ShowInExplorer("/music/my songs/a b.mp3");
        QCOMPARE(opened, QUrl::fromLocalFile("/music/my songs"));
    }

    void programFolderIsTheExecutablesFolder()
    {
        std::string folder;
        // ProgramFolder fills the string by reference and returns success. The trailing slash
        // checked below lets a file name be appended directly.
        QVERIFY(ProgramFolder(folder));
        QVERIFY(!folder.empty());
        QCOMPARE(folder.back(), '/');
        QCOMPARE(QString::fromStdString(folder),
                 QCoreApplication::applicationDirPath() + "/");
    }

    void desktopRoutesBoxesThroughTheInterceptor()
    {
        std::vector<std::pair<std::string, MessageIcon>> seen;
        // Every box goes through the interceptor before it is shown, and its return value becomes
        // the answer. It returns true only for questions, so AskYesNo below gets yes.
        SetMessageInterceptor([&](const std::string& text, MessageIcon icon) {
            seen.emplace_back(text, icon);
            return icon == MessageIcon::Question;
        });
        CQtDesktop desktop;
        desktop.ShowMessage("hello", MessageIcon::Exclamation);
        QVERIFY(desktop.AskYesNo("really?"));
        // This is reset before the checks, because a failing QCOMPARE returns from the test and
        // would otherwise leave the interceptor capturing destroyed locals.
        SetMessageInterceptor({});
        QCOMPARE(seen.size(), size_t(2));
        QCOMPARE(seen[0].first, std::string("hello"));
        QVERIFY(seen[0].second == MessageIcon::Exclamation);
        QVERIFY(seen[1].second == MessageIcon::Question);
    }

    void documentsFolderFollowsXdgAndIsCreated()
    {
        QTemporaryDir dir;
        const QString docs = dir.path() + "/Docs here";
        // DocumentsFolder takes its path from this variable. The path contains a space and does
        // not exist yet; the isDir check shows that the call creates it.
        qputenv("XDG_DOCUMENTS_DIR", docs.toUtf8());
        CQtDesktop desktop;
        QCOMPARE(QString::fromStdString(desktop.DocumentsFolder()), docs);
        QVERIFY(QFileInfo(docs).isDir());
        // Unset so later tests see the normal environment. QTemporaryDir removes the folder when
        // dir goes out of scope.
        qunsetenv("XDG_DOCUMENTS_DIR");
    }
};

QTEST_MAIN(ShellTest)
#include "shell_test.moc"
