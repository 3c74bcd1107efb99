/*
 * Tests the file-dialog helpers: turning the catalogue's filter rows into desktop dialog filters,
 * choosing the folder the add-files dialog starts in, and the program's own Qt dialog. The last
 * test drives that dialog from a zero-delay timer, because ChooseFilesToAdd blocks in the dialog's
 * event loop until the dialog is accepted.
 */
#include <QtTest>

#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

#include <string>
#include <vector>

#include "app/FileDialogs.h"

class FileDialogsTest : public QObject {
    Q_OBJECT

    // The file dialog shown now, or none.
    static QFileDialog* OpenDialog()
    {
        // Only a visible QFileDialog counts, so a hidden dialog left among the top-level widgets
        // is skipped.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

private slots:
    // Test mode points the standard locations at test folders, so removing the Music folder below
    // leaves the user's own untouched.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void desktopFiltersSeparateByBlanksAndCoverUpperCase_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("desktop");
        // Semicolons become blanks and each pattern gains an upper-case twin; the catch-all *.*
        // becomes *.
        QTest::newRow("all") << "All Files (*.*)" << "All Files (*)";
        QTest::newRow("one") << "MP3 File (*.mp3)" << "MP3 File (*.mp3 *.MP3)";
        QTest::newRow("several") << "3GPP Files (*.3gp;*.3gpp)" << "3GPP Files (*.3gp *.3GP *.3gpp *.3GPP)";
        QTest::newRow("signs") << "Musepack (*.mpc;*.mp+;*.mpp)"
                               << "Musepack (*.mpc *.MPC *.mp+ *.MP+ *.mpp *.MPP)";
        QTest::newRow("parentheses in the name") << "Microsoft Digital Video Recording (*.dvr-ms)"
                                                 << "Microsoft Digital Video Recording (*.dvr-ms *.DVR-MS)";
    }

    void desktopFiltersSeparateByBlanksAndCoverUpperCase()
    {
        QFETCH(QString, row);
        QFETCH(QString, desktop);
        QCOMPARE(DesktopDialogFilters({row}), QStringList{desktop});
    }

    void addFilesStartsInTheLastFolderOrMusic()
    {
        QTemporaryDir dir;
        const std::string last = dir.path().toStdString();
        // An existing folder is used as it is. A missing or empty one falls back to Music if that
        // exists, and to home if not.
        QCOMPARE(AddFilesStartFolder(last), last);
        const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        QDir(music).removeRecursively();
        QCOMPARE(AddFilesStartFolder(last + "/gone"), QDir::homePath().toStdString());
        QVERIFY(QDir().mkpath(music));
        QCOMPARE(AddFilesStartFolder(last + "/gone"), music.toStdString());
        QCOMPARE(AddFilesStartFolder(""), music.toStdString());
        QDir(music).removeRecursively();
    }

    // Without a desktop dialog (offscreen), Qt's own opens big enough, in
    // the folder, with the filter rows as written; the folder of the chosen
    // file is remembered.
    void ownDialogIsRoomyAndOpensInTheFolder()
    {
        QTemporaryDir dir;
        QFile file(dir.path() + "/Song.MP3");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        std::string folder = dir.path().toStdString();
        QSize size;
        QString shownFolder;
        QStringList filters;
        QHeaderView::ResizeMode nameMode = QHeaderView::Interactive;
        // Runs once the modal dialog has started its event loop: it records what the dialog shows,
        // picks the file and accepts.
        QTimer::singleShot(0, this, [&] {
            QFileDialog* dialog = OpenDialog();
            QVERIFY(dialog);
            size = dialog->size();
            shownFolder = dialog->directory().absolutePath();
            filters = dialog->nameFilters();
            if (auto* tree = dialog->findChild<QTreeView*>("treeView"))
                nameMode = tree->header()->sectionResizeMode(0);
            dialog->selectFile(dir.path() + "/Song.MP3");
            QMetaObject::invokeMethod(dialog, "accept");
        });
        const std::vector<std::string> chosen = ChooseFilesToAdd(nullptr, folder);
        QCOMPARE(chosen, std::vector<std::string>{(dir.path() + "/Song.MP3").toStdString()});
        QCOMPARE(shownFolder, dir.path());
        QCOMPARE(filters, OpenFileFilters());
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size() * 0.9;
        // The dialog must be at least 960 x 640, or 90 % of the available screen where that is
        // smaller.
        QVERIFY2(size.width() >= std::min(960, screen.width()) && size.height() >= std::min(640, screen.height()),
                 qPrintable(QString("%1 x %2").arg(size.width()).arg(size.height())));
        QCOMPARE(nameMode, QHeaderView::Stretch);
        // folder is passed by reference and afterwards holds the folder of the chosen file.
        QCOMPARE(folder, dir.path().toStdString());
    }
};

QTEST_MAIN(FileDialogsTest)
#include "filedialogs_test.moc"
