// SIGTERM (and its kin) reaching the window program: an idle window closes,
// a running conversion is cancelled first and leaves no partial target.
#include <QtTest>

#include <QComboBox>
#include <QTemporaryDir>

#include <csignal>
#include <filesystem>
#include <memory>

#include "AppTestSupport.h"
#include "app/FileListCtrl.h"
#include "app/MainDlg.h"
#include "app/ProgressDlg.h"
#include "app/QuitSignals.h"
#include "app/Shell.h"
#include "engine/Engine.h"
#include "engine/FileEntry.h"
#include "settings/Settings.h"

class QuitSignalsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CMemorySettingsStore> m_store;
    std::unique_ptr<QTemporaryDir> m_dir;

    // The format and FirstRun 0 are written to the in-memory store before the window is
    // constructed, and the defaults to 2000. After construction the output is forced beside the
    // source, with no browse step, so the run needs no folder prompt.
    std::unique_ptr<CMainDlg> MakeWindow(int32_t outputFormat = 2000 /* WAV */)
    {
        m_store->CreateKey(kOptionsKey);
        m_store->WriteInt(kOptionsKey, "FirstRun", 0);
        m_store->WriteInt(kOptionsKey, "OutputFormat", outputFormat);
        auto dlg = std::make_unique<CMainDlg>(m_store.get());
        dlg->Engine().GetSettings().BrowseOutputFolder = 0;
        dlg->Engine().GetSettings().DestOutputFolderOpt = kDestBesideSource;
        dlg->show();
        return dlg;
    }

private slots:
    // Each test gets a fresh store and temporary folder. The reveal handler is replaced by one
    // that just returns true, and cleanup clears it again.
    void init()
    {
        m_store = std::make_unique<CMemorySettingsStore>();
        m_dir = std::make_unique<QTemporaryDir>();
        SetRevealHandler([](const QStringList&) { return true; });
    }

    void cleanup() { SetRevealHandler({}); }

    void idleWindowClosesAndStoresItsOptions()
    {
        auto dlg = MakeWindow();
        CQuitSignals hook;
        connect(&hook, &CQuitSignals::Requested, dlg.get(), &CMainDlg::RequestQuit);
        // The window is shown again before each signal, so each of SIGTERM, SIGHUP and SIGINT on
        // its own must make it hide through RequestQuit.
        for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
            dlg->show();
            QVERIFY(dlg->isVisible());
            std::raise(signal);
            QTRY_VERIFY(!dlg->isVisible());
        }
        // Destroying the window leaves the chosen output format stored as 2000.
        dlg.reset();
        int32_t stored = 0;
        QVERIFY(m_store->ReadInt(kOptionsKey, "OutputFormat", stored));
        QCOMPARE(stored, 2000);
    }

    void runningConversionIsCancelledBeforeTheWindowCloses()
    {
        MessageRecorder boxes;
        // MP3: an encoder slow enough that the run is still going when the
        // signal is handled.
        auto dlg = MakeWindow(1000);
        CQuitSignals hook;
        connect(&hook, &CQuitSignals::Requested, dlg.get(), &CMainDlg::RequestQuit);
        const QString source = m_dir->path() + "/long.wav";
        // Writes a 20-second stereo tone at 44100 Hz so the conversion lasts long enough to be
        // interrupted.
        QVERIFY(WriteToneWav(source, 44100, 2, 20.0));
        const auto before = std::filesystem::file_size(source.toStdString());
        dlg->AddPathsFromCommandLine({source.toStdString()});
        // The signal arrives while the run shows its progress window.
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        dlg->OnCommand(kCmdConvertAll);
        // Column 5 of the first row reads "Cancelled" and no destination path is recorded for it.
        QCOMPARE(dlg->List()->Text(0, 5), QString("Cancelled"));
        QVERIFY(dlg->List()->EntryAt(0)->destinationPath.empty());
        QCOMPARE(std::filesystem::file_size(source.toStdString()), before);
        // Nothing but the source is left in its folder.
        int files = 0;
        // Counting the folder's entries confirms that no partial target was left beside the
        // source.
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_dir->path().toStdString()))
            ++files;
        QCOMPARE(files, 1);
        QTRY_VERIFY(!dlg->isVisible());
        // MessageRecorder saw no message boxes during the cancelled run or the quit.
        QVERIFY(boxes.boxes.empty());
    }
};

QTEST_MAIN(QuitSignalsTest)
#include "quitsignals_test.moc"
