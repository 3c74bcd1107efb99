/*
 * Drives CMainDlg end to end against a CMemorySettingsStore and real WAV files written into a
 * temporary directory. init gives each test a fresh store and directory, points the documents
 * folder into that directory, and replaces the reveal and URL hooks with recorders. cleanup
 * removes those hooks and any help window left over. Tests feed files through
 * AddPathsFromCommandLine, OnDropFiles, drag and drop or the file dialog hooks, and issue commands
 * through OnCommand or keys. They then check the list rows, the engine's entries, the settings
 * written back and the boxes caught by MessageRecorder. Two subclasses override SetRowStatus and
 * InsertRow to act on or watch a run partway through.
 */
#include <QtTest>

#include <QComboBox>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <memory>

#include "AppTestSupport.h"
#include "app/FileDialogs.h"
#include "app/FileListCtrl.h"
#include "app/HelpWindow.h"
#include "app/MainDlg.h"
#include "app/ProgressDlg.h"
#include "app/Shell.h"
#include "engine/Engine.h"
#include "engine/FileEntry.h"
#include "settings/Settings.h"
#include "settings/qt/IniSettingsStore.h"

namespace {
// Output format id that MakeWindow stores by default; the format box has a row with this value as
// its data.
constexpr int kWavFormat = 2000;

// Presses Cancel of the run's progress window as soon as a chosen row
// starts converting.
class CCancellingMainDlg : public CMainDlg {
public:
    using CMainDlg::CMainDlg;
    // Row whose start triggers the Cancel click; -1 means no row does.
    int cancelAtRow = -1;
    // The base call runs first so the status is set. When the chosen row reports "Converting...",
    // Cancel is clicked on each visible run progress window, which stops the run inside that row.
    void SetRowStatus(int32_t row, const std::string& text) override
    {
        CMainDlg::SetRowStatus(row, text);
        if (row == cancelAtRow && text == "Converting...") {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* progress = qobject_cast<CProgress2Dlg*>(w); progress && progress->isVisible())
                    QTest::mouseClick(progress->CancelButton(), Qt::LeftButton);
            }
        }
    }
};

// Counts top-level widgets of type T. It is used with QTRY_COMPARE to wait until a progress window
// has actually gone.
template <typename T>
int CountWindows()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<T*>(w) != nullptr;
    return n;
}

// Notes what the add loop's progress window shows as each row arrives.
class CWatchingMainDlg : public CMainDlg {
public:
    using CMainDlg::CMainDlg;
    // Status line of the add progress window, captured at each InsertRow call.
    QStringList seen;
    bool disabledDuringAdd = false;
    // Runs before the base inserts the row. It records the progress text for the row about to be
    // added and whether the &Add Files button is disabled while adding is under way.
    int32_t InsertRow(FileEntry& entry) override
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* progress = qobject_cast<CProgressDlg*>(w); progress && progress->isVisible())
                seen << progress->Status();
        }
        disabledDuringAdd = !findChild<QPushButton*>("32773")->isEnabled();
        return CMainDlg::InsertRow(entry);
    }
};

// Joins a name onto the temporary directory with '/'; the name may contain subfolders.
QString Path(const QTemporaryDir& dir, const QString& name)
{
    return dir.path() + "/" + name;
}
} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CMemorySettingsStore> m_store;
    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_revealed;

    // Seeds the store with FirstRun 0 and the given output format, then builds the dialog on that
    // store. Without FirstRun the dialog opens its help window, as
    // firstRunOpensTheHelpMaximisedInFront shows.
    std::unique_ptr<CMainDlg> MakeWindow(int outputFormat = kWavFormat)
    {
        m_store->CreateKey(kOptionsKey);
        m_store->WriteInt(kOptionsKey, "FirstRun", 0);
        m_store->WriteInt(kOptionsKey, "OutputFormat", outputFormat);
        return std::make_unique<CMainDlg>(m_store.get());
    }

    // Creates the parent folders first, so names such as x/one.wav work, then writes a mono tone
    // of the given length and rate and returns its path.
    QString Wav(const QString& name, double seconds = 0.2, int rate = 8000)
    {
        const QString path = Path(*m_dir, name);
        std::filesystem::create_directories(std::filesystem::path(path.toStdString()).parent_path());
        WriteToneWav(path, rate, 1, seconds);
        return path;
    }

    // Converts paths into the std::string vector that the dialog's add and drop calls take.
    static std::vector<std::string> Std(const QStringList& paths)
    {
        std::vector<std::string> out;
        for (const QString& p : paths)
            out.push_back(p.toStdString());
        return out;
    }

    // Builds a fresh context menu and maps each non-separator action's command id, held in its
    // data, to whether it is enabled. The state reflects the current selection and entries.
    static QMap<int, bool> MenuState(CMainDlg& dlg)
    {
        QMap<int, bool> state;
        std::unique_ptr<QMenu> menu = dlg.BuildContextMenu();
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator())
                state[a->data().toInt()] = a->isEnabled();
        }
        return state;
    }

private slots:
    // Test mode makes QStandardPaths return test locations instead of the user's real folders.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        m_store = std::make_unique<CMemorySettingsStore>();
        m_dir = std::make_unique<QTemporaryDir>();
        // Anything the dialog puts in the documents folder lands inside the temporary directory.
        qputenv("XDG_DOCUMENTS_DIR", (m_dir->path() + "/Documents").toUtf8());
        m_revealed.clear();
        // Reveal requests are recorded instead of reaching a file manager; returning true reports
        // success.
        SetRevealHandler([this](const QStringList& uris) { m_revealed << uris; return true; });
        SetUrlOpener([](const QUrl&) { return true; });
    }

    void cleanup()
    {
        SetFileDialogHooks({});
        SetRevealHandler({});
        SetUrlOpener({});
        // The help window can outlive the dialog, so it is deleted here. The next test then starts
        // without one, which helpTopicsOpensAndRaisesOneHelpWindow checks.
        if (QWidget* help = FindHelpWindow())
            delete help;
    }

    void windowLooksAsDescribed()
    {
        auto dlg = MakeWindow();
        QCOMPARE(dlg->windowTitle(), QString("Transonia"));
        QCOMPARE(dlg->size(), QSize(699, 538));
        QVERIFY(dlg->windowFlags() & Qt::FramelessWindowHint);
        struct Control {
            const char* id;
            const char* label;
            const char* tip;
        };
        const Control buttons[] = {
            {"32773", "&Add Files", "Add files"},
            {"1024", "Add &Folder", "Add files from a folder"},
            {"1005", "Remove A&ll", "Remove all files in list"},
            {"32787", "&Convert", "Convert all files"},
            {"32788", "Co&nvert to One", "Convert all files into a sinle one file"},
            {"1014", "&Options", "Options"},
        };
        // The buttons must be stacked top to bottom in the listed order, each left of the list.
        int lastY = 0;
        for (const Control& c : buttons) {
            auto* b = dlg->findChild<QPushButton*>(c.id);
            QVERIFY2(b, c.id);
            QCOMPARE(b->text(), QString(c.label));
            QCOMPARE(b->toolTip(), QString(c.tip));
            QVERIFY(b->y() > lastY);
            QVERIFY(b->x() < dlg->List()->x());
            lastY = b->y();
        }
        QCOMPARE(dlg->findChild<QComboBox*>("1039")->toolTip(), QString("Output format: to WAV"));
        QCOMPARE(dlg->findChild<QWidget*>("32784")->toolTip(), QString("Visit Transonia Homepage"));
        QCOMPARE(dlg->findChild<QToolButton*>("1060")->toolTip(), QString("Help"));
        QCOMPARE(dlg->findChild<QToolButton*>("1030")->toolTip(), QString("Minimize"));
        QCOMPARE(dlg->findChild<QToolButton*>("1000")->toolTip(), QString("Close"));
        QVERIFY(dlg->findChild<CFileListCtrl*>("1007"));
        // The tooltip wake-up delay is set for the whole application, to 300 ms.
        QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 300);
    }

    void formatBoxListsTheCatalogueAndFallsBackToTheFirstRow()
    {
        // 4242 is not in the catalogue, so the box falls back to row 0 and writes that row's
        // format id into the settings.
        auto dlg = MakeWindow(4242);
        QComboBox* box = dlg->FormatBox();
        QCOMPARE(box->count(), int(dlg->Engine().Catalogue().size()));
        QVERIFY(box->count() >= 1);
        QCOMPARE(box->currentIndex(), 0);
        QCOMPARE(dlg->Engine().GetSettings().OutputFormat, box->itemData(0).toInt());
        for (int i = 0; i < box->count(); ++i)
            QVERIFY(box->itemText(i).startsWith(" to "));
        // Format ids are the item data. Changing the current index updates the engine's settings
        // at once.
        const int mp3 = box->findData(1000);
        QVERIFY(mp3 >= 0);
        QCOMPARE(box->itemText(mp3), QString(" to MP3"));
        box->setCurrentIndex(mp3);
        QCOMPARE(dlg->Engine().GetSettings().OutputFormat, 1000);
    }

    // A name longer than the box is elided in the middle; the tool tip and
    // the open list show it whole.
    void formatBoxNamesTheFormatInFull()
    {
        auto dlg = MakeWindow();
        CFormatBox* box = dlg->FormatBox();
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        // Checks every row's tooltip while finding the row whose text is widest in the box's font.
        int longest = 0;
        for (int i = 0; i < box->count(); ++i) {
            box->setCurrentIndex(i);
            QCOMPARE(box->toolTip(), "Output format: " + box->itemText(i).trimmed());
            if (box->fontMetrics().horizontalAdvance(box->itemText(i)) >
                box->fontMetrics().horizontalAdvance(box->itemText(longest)))
                longest = i;
        }
        box->setCurrentIndex(longest);
        const QString full = box->itemText(longest);
        const QString shown = box->ShownText();
        // U+2026 is the ellipsis character inserted where the middle of the name is cut.
        QVERIFY2(shown != full && shown.contains(QChar(0x2026)), qPrintable(shown));
        // Both ends stay: the start of the name and its last letter.
        QVERIFY(shown.startsWith(full.left(4)));
        QVERIFY(shown.endsWith(full.right(1)));
        // The open list is made wide enough for the whole longest name.
        box->showPopup();
        QVERIFY(box->view()->width() >= box->view()->fontMetrics().horizontalAdvance(full));
        box->hidePopup();
        // The short names show whole.
        box->setCurrentIndex(box->findData(1000));
        QCOMPARE(box->ShownText(), QString(" to MP3"));
    }

    void closingStoresTheOutputFormat()
    {
        auto dlg = MakeWindow(1000);
        dlg->AddPathsFromCommandLine(Std({Wav("a.wav")}));
        dlg->FormatBox()->setCurrentIndex(dlg->FormatBox()->findData(kWavFormat));
        // Destroying the dialog writes the current output format to the store, replacing the 1000
        // it started with.
        dlg.reset();
        int32_t stored = 0;
        QVERIFY(m_store->ReadInt(kOptionsKey, "OutputFormat", stored));
        QCOMPARE(stored, kWavFormat);
    }

    void brokenSettingsLineIsToldOnceAndTheOtherValuesKept()
    {
        const std::string file = (m_dir->path() + "/transonia.ini").toStdString();
        {
            std::ofstream out(file);
            // One line in the Options section has no '=', between valid values on either side.
            out << "[Options]\nFirstRun=0\nOutputFormat=2000\nnot a setting\nVolume=40\n";
        }
        {
            MessageRecorder boxes;
            CIniSettingsStore store(file);
            CMainDlg dlg(&store);
            QCOMPARE(dlg.Engine().GetSettings().Volume, 40);
            QCOMPARE(dlg.Engine().GetSettings().OutputFormat, 2000);
            QCOMPARE(boxes.boxes.size(), size_t(1));
            QVERIFY(boxes.boxes[0].first.find("\"" + file + ".corrupt.1\"") != std::string::npos);
            QCOMPARE(boxes.boxes[0].second, MessageIcon::Exclamation);
        }
        MessageRecorder boxes;
        CIniSettingsStore store(file);
        CMainDlg dlg(&store);
        QCOMPARE(dlg.Engine().GetSettings().Volume, 40);
        QVERIFY(boxes.boxes.empty());
    }

    void addingRefusesDuplicatesAndKeepsCaseApart()
    {
        MessageRecorder boxes;
        auto dlg = MakeWindow();
        // a.wav lasts 1.5 s, shown as 00:01. a.wav and A.WAV both load, so paths are matched
        // case-sensitively. The repeated a is dropped without any message.
        const QString a = Wav("a.wav", 1.5), upper = Wav("A.WAV"), b = Wav("b.wav");
        dlg->AddPathsFromCommandLine(Std({a, a, upper, b}));
        QCOMPARE(dlg->List()->RowCount(), 3);
        QCOMPARE(dlg->List()->Text(0, 0), QString("a.wav"));
        QCOMPARE(dlg->List()->Text(1, 0), QString("A.WAV"));
        QCOMPARE(dlg->List()->Text(0, 1), QString("00:01"));
        QCOMPARE(dlg->List()->Text(0, 3), QString("8000 Hz"));
        QCOMPARE(dlg->List()->Text(0, 4), QString("Mono"));
        QCOMPARE(dlg->List()->Text(0, 5), QString());
        // Adding a again in a later call is refused as well.
        dlg->AddPathsFromCommandLine(Std({a}));
        QCOMPARE(dlg->List()->RowCount(), 3);
        QVERIFY(boxes.boxes.empty());
    }

    void addFilesDialogAddsEveryChosenFile()
    {
        auto dlg = MakeWindow();
        const QString one = Wav("x/one.wav"), two = Wav("x/two.wav"), three = Wav("x/three.wav");
        FileDialogHooks hooks;
        // The open-files hook stands in for the dialog and returns three paths; Ctrl+O triggers
        // it.
        hooks.openFiles = [&] { return Std({one, two, three}); };
        SetFileDialogHooks(hooks);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        QTest::keyClick(dlg.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dlg->List()->RowCount(), 3);
        QCOMPARE(dlg->List()->Text(2, 0), QString("three.wav"));
    }

    void addLoopShowsItsProgressWindow()
    {
        // Built by hand because the watching subclass is needed; the store gets only FirstRun,
        // with no output format.
        m_store->CreateKey(kOptionsKey);
        m_store->WriteInt(kOptionsKey, "FirstRun", 0);
        CWatchingMainDlg dlg(m_store.get());
        dlg.AddPathsFromCommandLine(Std({Wav("p/one.wav"), Wav("p/two.wav")}));
        // One "[i/n] Adding file <name>..." line per file, each read just before that file's row
        // is inserted.
        QCOMPARE(dlg.seen, (QStringList{"[1/2] Adding file one.wav...", "[2/2] Adding file two.wav..."}));
        QVERIFY(dlg.disabledDuringAdd);
        QVERIFY(dlg.findChild<QPushButton*>("32773")->isEnabled());
        // The progress window can close after the add call returns, so its count is polled until
        // it reaches zero.
        QTRY_COMPARE(CountWindows<CProgressDlg>(), 0);
    }

    void openFileFiltersHaveFiftyRows()
    {
        // First the catch-all filter, row 27 the MP3 one, last the YUV one.
        const QStringList filters = OpenFileFilters();
        QCOMPARE(filters.size(), 50);
        QCOMPARE(filters.front(), QString("All Files (*.*)"));
        QCOMPARE(filters[27], QString("MP3 Files (*.mp3)"));
        QCOMPARE(filters.back(), QString("YUV Video Files (*.yuv)"));
    }

    void removeTakesTheSelectedRowsAndTheirEntries()
    {
        auto dlg = MakeWindow();
        const QStringList paths = {Wav("a.wav"), Wav("b.wav"), Wav("c.wav"), Wav("d.wav")};
        dlg->AddPathsFromCommandLine(Std(paths));
        // Rows 0, 2 and 3 go, leaving b.wav. The engine drops the matching entries too, so the
        // row's entry pointer is the same one the engine finds for that path.
        dlg->List()->SelectRows({0, 2, 3});
        dlg->OnCommand(kCmdRemove);
        QCOMPARE(dlg->List()->RowCount(), 1);
        QCOMPARE(dlg->List()->Text(0, 0), QString("b.wav"));
        QCOMPARE(dlg->Engine().EntryCount(), size_t(1));
        QVERIFY(dlg->List()->EntryAt(0) == dlg->Engine().FindEntry(paths[1].toStdString()));
        QVERIFY(dlg->Engine().FindEntry(paths[0].toStdString()) == nullptr);
        // A removed file can be added again.
        dlg->AddPathsFromCommandLine(Std({paths[3]}));
        QCOMPARE(dlg->List()->RowCount(), 2);
        QCOMPARE(dlg->List()->Text(1, 0), QString("d.wav"));
    }

    void commandMessagesWhenNothingIsChosen()
    {
        MessageRecorder boxes;
        auto dlg = MakeWindow();
        // Eight commands, six on an empty list and two with one row and no selection, yield the
        // seven information boxes listed below, in order. The added row is still there at the end.
        dlg->OnCommand(kCmdConvertAll);
        dlg->OnCommand(kCmdConvertAllToOne);
        dlg->OnCommand(kCmdRemoveAll);
        dlg->OnCommand(kCmdRemove);
        dlg->OnCommand(kCmdConvertSelected);
        dlg->OnCommand(kCmdConvertSelectedToOne);
        dlg->AddPathsFromCommandLine(Std({Wav("a.wav")}));
        dlg->List()->clearSelection();
        dlg->OnCommand(kCmdRemove);
        dlg->OnCommand(kCmdConvertSelected);
        const std::vector<std::string> want = {
            "There aren't files in list.",        "There aren't files in list.",
            "You should select a file at least.", "You should select a file at least.",
            "You should select a file at least.", "You should select a file at least.",
            "You should select a file at least.",
        };
        QCOMPARE(boxes.boxes.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            QCOMPARE(boxes.boxes[i].first, want[i]);
            QVERIFY(boxes.boxes[i].second == MessageIcon::Information);
        }
        QCOMPARE(dlg->List()->RowCount(), 1);
    }

    void measureLoudnessFillsTheOptionalColumn()
    {
        MessageRecorder boxes;
        auto dlg = MakeWindow();
        const QString a = Wav("src/a.wav"), b = Wav("src/b.wav", 1.0);
        dlg->AddPathsFromCommandLine(Std({a, b}));
        const int column = CFileListCtrl::kColLoudness;
        QCOMPARE(dlg->List()->headerItem()->text(column), QString("Loudness"));
        QVERIFY(dlg->List()->isColumnHidden(column));
        // Only row 1 is selected, so only row 1 gets a value ending in " LUFS". Measuring shows
        // the hidden column but converts nothing.
        dlg->List()->SelectRows({1});
        dlg->OnCommand(kCmdMeasureLoudness);
        QVERIFY(!dlg->List()->isColumnHidden(column));
        QCOMPARE(dlg->List()->Text(0, column), QString());
        QVERIFY2(dlg->List()->Text(1, column).endsWith(" LUFS"), qPrintable(dlg->List()->Text(1, column)));
        // Nothing was converted.
        QCOMPARE(dlg->List()->Text(1, CFileListCtrl::kColStatus), QString());
        QVERIFY(dlg->List()->EntryAt(1)->destinationPath.empty());
    }

    void contextMenuRulesBeforeAndAfterAConversion()
    {
        MessageRecorder boxes;
        auto dlg = MakeWindow();
        const QString a = Wav("src/a.wav"), b = Wav("src/b.wav");
        // With BrowseOutputFolder at 0, the conversion below reveals nothing.
        dlg->Engine().GetSettings().BrowseOutputFolder = 0;
        dlg->AddPathsFromCommandLine(Std({a, b}));
        dlg->List()->clearSelection();
        QMap<int, bool> s = MenuState(*dlg);
        // Thirteen command actions. With no selection the per-file commands are off, and the
        // list-wide ones are on while the list has rows.
        QCOMPARE(s.size(), 13);
        QVERIFY(!s[kCmdPlaySource] && !s[kCmdPlayDestination] && !s[kCmdConvertSelected]);
        QVERIFY(!s[kCmdMeasureLoudness]);
        QVERIFY(s[kCmdConvertAll] && s[kCmdConvertAllToOne] && s[kCmdRemoveAll]);
        QVERIFY(s[kCmdAddFiles] && s[kCmdAddFolder] && !s[kCmdRemove] && !s[kCmdBrowseSource]);

        // With two rows selected, play source and browse source stay off; they need exactly one
        // selected row, as the single-row case below shows.
        dlg->List()->SelectRows({0, 1});
        s = MenuState(*dlg);
        QVERIFY(!s[kCmdPlaySource] && !s[kCmdBrowseSource]);
        QVERIFY(s[kCmdRemove] && s[kCmdConvertSelected] && s[kCmdConvertSelectedToOne]);
        QVERIFY(s[kCmdMeasureLoudness]);

        dlg->List()->SelectRows({0});
        s = MenuState(*dlg);
        QVERIFY(s[kCmdPlaySource] && s[kCmdBrowseSource]);
        QVERIFY(!s[kCmdPlayDestination] && !s[kCmdBrowseDestination]);

        // Converting only row 0 fills its destination path and shows the output's file name in
        // Status, while row 1 stays empty.
        dlg->OnCommand(kCmdConvertSelected);
        const FileEntry* entry = dlg->List()->EntryAt(0);
        QVERIFY(!entry->destinationPath.empty());
        QVERIFY(std::filesystem::exists(entry->destinationPath));
        QCOMPARE(dlg->List()->Text(0, 5), QString::fromStdString(FileNameOf(entry->destinationPath)));
        QCOMPARE(dlg->List()->Text(1, 5), QString());
        dlg->List()->SelectRows({0});
        s = MenuState(*dlg);
        // The destination commands come on only once the selected row has an output.
        QVERIFY(s[kCmdPlayDestination] && s[kCmdBrowseDestination]);

        QUrl opened;
        SetUrlOpener([&](const QUrl& u) { opened = u; return true; });
        dlg->OnCommand(kCmdPlayDestination);
        QCOMPARE(opened, QUrl::fromLocalFile(QString::fromStdString(entry->destinationPath)));
        dlg->OnCommand(kCmdPlaySource);
        QCOMPARE(opened, QUrl::fromLocalFile(a));
        dlg->OnCommand(kCmdBrowseSource);
        // Browse source hands the reveal handler the source's file URL in fully encoded form.
        QCOMPARE(m_revealed.last(), QUrl::fromLocalFile(a).toString(QUrl::FullyEncoded));
        QVERIFY(boxes.boxes.empty());
    }

    void removeSelectedThenAddAgain()
    {
        auto dlg = MakeWindow();
        const QStringList files{Wav("1.wav"), Wav("2.wav"), Wav("3.wav"), Wav("4.wav")};
        dlg->AddPathsFromCommandLine(Std(files));
        dlg->List()->SelectRows({0, 2, 3});
        dlg->show();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        dlg->List()->setFocus();
        // Delete in the list removes the selected rows, as the remove command does.
        QTest::keyClick(dlg->List(), Qt::Key_Delete);
        QCOMPARE(dlg->List()->RowCount(), 1);
        QCOMPARE(dlg->List()->Text(0, 0), QString("2.wav"));
        QCOMPARE(dlg->Engine().EntryCount(), size_t(1));
        // The three removed paths can be added again, giving four rows.
        dlg->AddPathsFromCommandLine(Std({files[0], files[2], files[3]}));
        QCOMPARE(dlg->List()->RowCount(), 4);
        dlg->OnCommand(kCmdRemoveAll);
        QCOMPARE(dlg->List()->RowCount(), 0);
        QCOMPARE(dlg->Engine().EntryCount(), size_t(0));
    }

    void selectAllSelectsEveryRowAndFocusesTheList()
    {
        auto dlg = MakeWindow();
        dlg->AddPathsFromCommandLine(Std({Wav("1.wav"), Wav("2.wav"), Wav("3.wav")}));
        dlg->show();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        // Focus is moved off the list first, so the test shows that Ctrl+A also focuses the list.
        dlg->findChild<QPushButton*>("1014")->setFocus();
        dlg->List()->clearSelection();
        QTest::keyClick(dlg.get(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(dlg->List()->SelectedRows(), (std::vector<int>{0, 1, 2}));
        QVERIFY(dlg->List()->hasFocus());
    }

    void convertRunWithCancelDuringTheSecondEntry()
    {
        MessageRecorder boxes;
        // Built directly on the empty store, so the output format is chosen through the box.
        CCancellingMainDlg dlg(m_store.get());
        dlg.FormatBox()->setCurrentIndex(dlg.FormatBox()->findData(kWavFormat));
        dlg.cancelAtRow = 1;
        // The second file spans several blocks, so Cancel is seen inside it.
        dlg.AddPathsFromCommandLine(Std({Wav("c/1.wav"), Wav("c/2.wav", 2.0, 22050), Wav("c/3.wav")}));
        // Row 2's status is preset. The run stops before reaching row 2, so this text must
        // survive.
        dlg.SetRowStatus(2, "earlier");
        dlg.OnCommand(kCmdConvertAll);
        // Row 0 finished and shows its output name. Row 1 was cancelled and has no output. Nothing
        // is revealed.
        QCOMPARE(dlg.List()->Text(0, 5),
                 QString::fromStdString(FileNameOf(dlg.List()->EntryAt(0)->destinationPath)));
        QVERIFY(!dlg.List()->EntryAt(0)->destinationPath.empty());
        QCOMPARE(dlg.List()->Text(1, 5), QString("Cancelled"));
        QVERIFY(dlg.List()->EntryAt(1)->destinationPath.empty());
        QCOMPARE(dlg.List()->Text(2, 5), QString("earlier"));
        QVERIFY(m_revealed.isEmpty());
        // The run's window is gone and the main window works again.
        QTRY_COMPARE(CountWindows<CProgress2Dlg>(), 0);
        QVERIFY(dlg.findChild<QPushButton*>("32787")->isEnabled());
        QVERIFY(boxes.boxes.empty());
    }

    void convertRunBrowsesTheFirstTarget()
    {
        auto dlg = MakeWindow();
        // With browsing on, a two-file run reveals exactly once, and the revealed URL is row 0's
        // output.
        dlg->Engine().GetSettings().BrowseOutputFolder = 1;
        dlg->AddPathsFromCommandLine(Std({Wav("d/1.wav"), Wav("d/2.wav")}));
        dlg->OnCommand(kCmdConvertAll);
        QCOMPARE(m_revealed.size(), 1);
        QCOMPARE(QUrl(m_revealed[0]).toLocalFile(),
                 QString::fromStdString(dlg->List()->EntryAt(0)->destinationPath));
    }

    void convertToOneWritesTheChosenFile()
    {
        MessageRecorder boxes;
        auto dlg = MakeWindow();
        dlg->Engine().GetSettings().BrowseOutputFolder = 0;
        dlg->AddPathsFromCommandLine(Std({Wav("m/1.wav", 0.5), Wav("m/2.wav", 0.5)}));
        const QString target = Path(*m_dir, "merged.wav");
        std::string askedExtension;
        FileDialogHooks hooks;
        // The first save hook returns an empty path, as when the user cancels, so nothing is
        // written. The hook receives the chosen format's extension.
        hooks.save = [&](const std::string& ext) { askedExtension = ext; return std::string(); };
        SetFileDialogHooks(hooks);
        dlg->OnCommand(kCmdConvertAllToOne);
        QCOMPARE(askedExtension, std::string("wav"));
        QVERIFY(!QFileInfo::exists(target));

        // Now the hook names the target, and the two 0.5 s files are merged into it.
        hooks.save = [&](const std::string&) { return target.toStdString(); };
        SetFileDialogHooks(hooks);
        dlg->OnCommand(kCmdConvertAllToOne);
        QVERIFY(QFileInfo::exists(target));
        // About one second of 16-bit audio in the merged file.
        QVERIFY(QFileInfo(target).size() > 8000 * 2 * 9 / 10);
        QVERIFY(boxes.boxes.empty());
    }

    void droppedFolderHonoursTheFilters()
    {
        MessageRecorder boxes;
        auto dlg = MakeWindow();
        Settings& settings = dlg->Engine().GetSettings();
        // Only .wav passes, and hidden files are skipped. The filter is rebuilt after the settings
        // change.
        settings.EnableExtFilter = 1;
        settings.FilterExts = "wav";
        settings.DoNotLoadHiddenFiles = 1;
        dlg->Engine().RebuildExtensionFilter();
        const QString folder = Path(*m_dir, "drop");
        // Expected to load: a.wav, sub/b.WAV (found in a subfolder, extension matched regardless
        // of case), and e.wav reached through the link d.lnk. The file c has no extension and
        // .hidden.wav is hidden, so both stay out.
        Wav("drop/a.wav");
        Wav("drop/sub/b.WAV");
        Wav("drop/c");
        Wav("drop/.hidden.wav");
        Wav("outside/e.wav");
        QFile::link(Path(*m_dir, "outside/e.wav"), folder + "/d.lnk");

        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(folder)});
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        // A drop on the window's background, as the file manager delivers it.
        QDragEnterEvent enter(QPoint(60, 450), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dlg.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(60, 450), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dlg.get(), &drop);
        // Polled, since the rows can arrive after the drop event returns.
        QTRY_VERIFY(dlg->List()->RowCount() > 0);
        QStringList names;
        for (int r = 0; r < dlg->List()->RowCount(); ++r)
            names << dlg->List()->Text(r, 0);
        // Sorted so the check does not depend on the order the files were loaded in.
        names.sort();
        QCOMPARE(names, (QStringList{"a.wav", "b.WAV", "e.wav"}));
        QVERIFY(boxes.boxes.empty());
        delete mime;
    }

    void droppedFilesObeyTheFilterToo()
    {
        auto dlg = MakeWindow();
        dlg->Engine().GetSettings().EnableExtFilter = 1;
        dlg->Engine().GetSettings().FilterExts = "mp3";
        dlg->Engine().RebuildExtensionFilter();
        // The file is refused while only mp3 passes. The second drop of the same path, with the
        // filter off, is accepted.
        dlg->OnDropFiles(Std({Wav("f/a.wav")}));
        QCOMPARE(dlg->List()->RowCount(), 0);
        dlg->Engine().GetSettings().EnableExtFilter = 0;
        dlg->Engine().RebuildExtensionFilter();
        dlg->OnDropFiles(Std({Path(*m_dir, "f/a.wav")}));
        QCOMPARE(dlg->List()->RowCount(), 1);
    }

    void addFolderStoresTheFolderEvenWhenEmpty()
    {
        MessageRecorder boxes;
        auto dlg = MakeWindow();
        const QString empty = Path(*m_dir, "empty");
        QDir().mkpath(empty);
        std::string prompt;
        FileDialogHooks hooks;
        // The folder hook captures the prompt and returns the empty folder.
        hooks.folder = [&](const std::string& p, const std::string&) { prompt = p; return empty.toStdString(); };
        SetFileDialogHooks(hooks);
        dlg->OnCommand(kCmdAddFolder);
        QCOMPARE(prompt, std::string("Please choose a folder:"));
        std::string stored;
        QVERIFY(m_store->ReadString(kOptionsKey, "Folder", stored));
        // The folder is stored with a trailing '/' even though it added no rows.
        QCOMPARE(stored, empty.toStdString() + "/");
        QCOMPARE(dlg->List()->RowCount(), 0);
        QVERIFY(boxes.boxes.empty());
        QTRY_COMPARE(CountWindows<CProgressDlg>(), 0);
    }

    void failureReportListsThirtyPaths()
    {
        MessageRecorder boxes;
        auto dlg = MakeWindow();
        QStringList bad;
        // 35 files, named bad00 to bad34 with a two-digit index, each holding text that is not
        // audio.
        for (int i = 0; i < 35; ++i) {
            const QString p = Path(*m_dir, QString("bad%1.wav").arg(i, 2, 10, QChar('0')));
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("this is not a sound file");
            bad << p;
        }
        dlg->AddPathsFromCommandLine(Std(bad));
        QCOMPARE(dlg->List()->RowCount(), 0);
        QCOMPARE(boxes.boxes.size(), size_t(1));
        const QString text = QString::fromStdString(boxes.boxes[0].first);
        QVERIFY(boxes.boxes[0].second == MessageIcon::Exclamation);
        QVERIFY(text.startsWith("Failed to load the following files.\n\n"));
        // Only the first 30 paths are listed, each followed by a newline, then a single "<more
        // files>..." line; path 30 onwards is not named.
        for (int i = 0; i < 30; ++i)
            QVERIFY(text.contains(bad[i] + "\n"));
        QVERIFY(!text.contains(bad[30]));
        QCOMPARE(text.count("<more files>...\n"), 1);
    }

    void enterAndEscapeLeaveTheWindowOpen()
    {
        auto dlg = MakeWindow();
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        // Neither Return, Enter nor Escape closes the window. Only the close command does, and it
        // leaves the result Rejected.
        QTest::keyClick(dlg.get(), Qt::Key_Return);
        QTest::keyClick(dlg.get(), Qt::Key_Enter);
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(dlg->isVisible());
        dlg->OnCommand(kCmdClose);
        QTRY_VERIFY(!dlg->isVisible());
        QCOMPARE(dlg->result(), int(QDialog::Rejected));
    }

    void helpTopicsOpensAndRaisesOneHelpWindow()
    {
        // The help files are read from the source tree, through the data directory variable.
        qputenv("TRANSONIA_DATA_DIR", QByteArray(qgetenv("TRANSONIA_SOURCE_DIR")) + "/app/help");
        auto dlg = MakeWindow();
        QVERIFY(!FindHelpWindow());
        dlg->show();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        QTest::keyClick(dlg.get(), Qt::Key_F1);
        QWidget* help = FindHelpWindow();
        QVERIFY(help);
        QCOMPARE(help->windowTitle(), QString("Transonia Help"));
        // A second Help Topics reuses the same window and restores it from minimised.
        help->showMinimized();
        dlg->OnCommand(kCmdHelpTopics);
        QCOMPARE(FindHelpWindow(), help);
        QVERIFY(!help->isMinimized());
        // QPointer becomes null if the help window is deleted with the dialog; either that or the
        // window being hidden passes.
        QPointer<QWidget> guard(help);
        dlg.reset();
        QTRY_VERIFY(guard.isNull() || !guard->isVisible());
        qunsetenv("TRANSONIA_DATA_DIR");
    }

    void firstRunOpensTheHelpMaximisedInFront()
    {
        qputenv("TRANSONIA_DATA_DIR", QByteArray(qgetenv("TRANSONIA_SOURCE_DIR")) + "/app/help");
        // Built without MakeWindow, so FirstRun is absent. Construction writes it back as 0.
        auto dlg = std::make_unique<CMainDlg>(m_store.get());
        int32_t flag = 1;
        QVERIFY(m_store->ReadInt(kOptionsKey, "FirstRun", flag));
        QCOMPARE(flag, 0);
        // It opens once the main window is up, so it is not buried under it.
        QVERIFY(!FindHelpWindow());
        QWidget* help = nullptr;
        bool maximised = false;
        bool inFront = false;
        auto check = [&] {
            QTRY_VERIFY(FindHelpWindow());
            help = FindHelpWindow();
            maximised = help->isMaximized();
            QTRY_COMPARE(QApplication::activeWindow(), help);
            inFront = true;
        };
        // Run blocks in its own event loop, so the checks are queued to run inside it. The dialog
        // then closes itself, letting Run return.
        QTimer::singleShot(0, dlg.get(), [&] {
            check();
            dlg->OnCommand(kCmdClose);
        });
        dlg->Run();
        QVERIFY(help);
        QVERIFY(maximised);
        QVERIFY(inFront);
        qunsetenv("TRANSONIA_DATA_DIR");
    }

    // The main window runs as the program runs it; keys reach the help window
    // through the window system, where a modal main window would drop them.
    void helpWindowTakesKeysWhileTheMainWindowRuns()
    {
        qputenv("TRANSONIA_DATA_DIR", QByteArray(qgetenv("TRANSONIA_SOURCE_DIR")) + "/app/help");
        auto dlg = MakeWindow();
        int before = -1, after = -1, raisedAgain = 0;
        // Keys go to the window handles, the way the window system delivers them.
        auto check = [&] {
            QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
            QTest::keyClick(dlg->windowHandle(), Qt::Key_F1);
            auto* help = qobject_cast<CHelpWindow*>(FindHelpWindow());
            QVERIFY(help);
            // A small size makes the help text overflow, so PageDown has somewhere to scroll.
            help->resize(420, 260);
            QVERIFY(QTest::qWaitForWindowExposed(help));
            QTRY_COMPARE(QApplication::activeWindow(), help);
            QScrollBar* bar = help->Browser()->verticalScrollBar();
            QVERIFY(bar->maximum() > 0);
            before = bar->value();
            QTest::keyClick(help->windowHandle(), Qt::Key_PageDown);
            after = bar->value();
            // F1 in the main window brings the same help window back to the front.
            dlg->activateWindow();
            QTRY_COMPARE(QApplication::activeWindow(), dlg.get());
            QTest::keyClick(dlg->windowHandle(), Qt::Key_F1);
            QTRY_COMPARE(QApplication::activeWindow(), help);
            raisedAgain = FindHelpWindow() == help;
        };
        QTimer::singleShot(0, dlg.get(), [&] {
            check();
            dlg->OnCommand(kCmdClose);
        });
        dlg->Run();
        QCOMPARE(before, 0);
        QVERIFY2(after > before, qPrintable(QString("scroll %1 -> %2").arg(before).arg(after)));
        QVERIFY(raisedAgain);
        qunsetenv("TRANSONIA_DATA_DIR");
    }

    // How many rows the list shows whole.
    static int VisibleRows(CFileListCtrl& list)
    {
        // A row counts only when its whole rectangle lies inside the viewport; partly shown rows
        // are left out.
        int n = 0;
        for (int r = 0; r < list.RowCount(); ++r)
            n += list.viewport()->rect().contains(list.visualItemRect(list.topLevelItem(r)));
        return n;
    }

    void windowResizesAndItsListShowsMoreRows()
    {
        auto dlg = MakeWindow();
        QCOMPARE(dlg->minimumSize(), QSize(699, 538));
        QCOMPARE(dlg->size(), QSize(699, 538));
        // 80 rows are more than either size shows. The entries are local, so the list is cleared
        // at the end before they are destroyed.
        std::vector<FileEntry> entries(80);
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i].sourcePath = "/music/track " + std::to_string(i) + ".wav";
            dlg->InsertRow(entries[i]);
        }
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        const int rowsBefore = VisibleRows(*dlg->List());
        const QRect listBefore = dlg->List()->geometry();
        const QPoint helpBefore = dlg->findChild<QToolButton*>("1060")->pos();
        const QPoint convertBefore = dlg->findChild<QPushButton*>("32787")->pos();

        // Dragging the bottom-right corner by 200 x 250 pixels.
        const QPoint corner(dlg->width() - 2, dlg->height() - 2);
        QTest::mousePress(dlg.get(), Qt::LeftButton, {}, corner);
        QTest::mouseMove(dlg.get(), corner + QPoint(200, 250));
        QTest::mouseRelease(dlg.get(), Qt::LeftButton, {}, corner + QPoint(200, 250));
        // 699 + 200 = 899 and 538 + 250 = 788; the list grows by the same amounts.
        QCOMPARE(dlg->size(), QSize(899, 788));
        QCOMPARE(dlg->List()->width(), listBefore.width() + 200);
        QCOMPARE(dlg->List()->height(), listBefore.height() + 250);
        QVERIFY2(VisibleRows(*dlg->List()) > rowsBefore,
                 qPrintable(QString("%1 -> %2 rows").arg(rowsBefore).arg(VisibleRows(*dlg->List()))));
        // The panel stays as it was; the title buttons keep to the right edge.
        QCOMPARE(dlg->findChild<QPushButton*>("32787")->pos(), convertBefore);
        QCOMPARE(dlg->findChild<QToolButton*>("1060")->pos(), helpBefore + QPoint(200, 0));

        // Never smaller than the design's size.
        const QPoint left(1, dlg->height() / 2);
        // Dragging the left edge 600 px right would leave 299 px of width. The width stops at 699,
        // and the height stays at 788.
        QTest::mousePress(dlg.get(), Qt::LeftButton, {}, left);
        QTest::mouseMove(dlg.get(), left + QPoint(600, 0));
        QTest::mouseRelease(dlg.get(), Qt::LeftButton, {}, left + QPoint(600, 0));
        QCOMPARE(dlg->size(), QSize(699, 788));

        // A double click on the title band maximises and restores.
        QTest::mouseDClick(dlg.get(), Qt::LeftButton, {}, QPoint(400, 20));
        QTRY_VERIFY(dlg->isMaximized());
        QTest::mouseDClick(dlg.get(), Qt::LeftButton, {}, QPoint(400, 20));
        QTRY_VERIFY(!dlg->isMaximized());
        // Restoring returns to the size the window had before it was maximised.
        QCOMPARE(dlg->size(), QSize(699, 788));
        // Not on the list.
        QTest::mouseDClick(dlg.get(), Qt::LeftButton, {}, QPoint(5, 300));
        QVERIFY(!dlg->isMaximized());
        // Emptied here before the local entries go out of scope.
        dlg->List()->clear();
    }

    void sizeAndMaximisedStateAreRemembered()
    {
        {
            auto dlg = MakeWindow();
            dlg->resize(800, 600);
            dlg->show();
            QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
            // Leaving this scope destroys the dialog while it is maximised. It stores the normal
            // size of 800 x 600 together with the maximised flag.
            dlg->showMaximized();
            QTRY_VERIFY(dlg->isMaximized());
        }
        int32_t width = 0, height = 0, maximised = 0;
        QVERIFY(m_store->ReadInt(kOptionsKey, "WindowWidth", width));
        QVERIFY(m_store->ReadInt(kOptionsKey, "WindowHeight", height));
        QVERIFY(m_store->ReadInt(kOptionsKey, "WindowMaximized", maximised));
        QCOMPARE(QSize(width, height), QSize(800, 600));
        QCOMPARE(maximised, 1);

        // Reopened at the stored size, the dialog shows maximised once Run shows it. Restored and
        // then closed, it stores the flag as 0.
        auto dlg = std::make_unique<CMainDlg>(m_store.get());
        QCOMPARE(dlg->size(), QSize(800, 600));
        bool openedMaximised = false;
        QTimer::singleShot(0, dlg.get(), [&] {
            openedMaximised = dlg->isMaximized();
            dlg->showNormal();
            dlg->OnCommand(kCmdClose);
        });
        dlg->Run();
        QVERIFY(openedMaximised);
        dlg.reset();
        QVERIFY(m_store->ReadInt(kOptionsKey, "WindowMaximized", maximised));
        QCOMPARE(maximised, 0);

        // A stored size below the design's opens at the design's.
        m_store->WriteInt(kOptionsKey, "WindowWidth", 300);
        m_store->WriteInt(kOptionsKey, "WindowHeight", 200);
        // 300 x 200 is below the minimum, so the design size of 699 x 538 is used instead.
        dlg = std::make_unique<CMainDlg>(m_store.get());
        QCOMPARE(dlg->size(), QSize(699, 538));
    }

    void helpMenuCommandsOpenTheirAddresses()
    {
        auto dlg = MakeWindow();
        QList<QUrl> opened;
        SetUrlOpener([&](const QUrl& u) { opened << u; return true; });
        // The help menu lists its commands in this order, with two separators.
        std::unique_ptr<QMenu> menu = dlg->BuildHelpMenu();
        QStringList labels;
        for (QAction* a : menu->actions())
            labels << (a->isSeparator() ? QString("-") : a->text());
        QCOMPARE(labels, (QStringList{"&Help Topics", "-", "&Tell A Friend", "&Feedback and Support", "Home&page",
                                      "&Check Latest Version", "-", "&About..."}));
        dlg->OnCommand(kCmdTellAFriend);
        dlg->OnCommand(kCmdFeedback);
        dlg->OnCommand(kCmdHomepage);
        dlg->OnCommand(kCmdCheckVersion);
        // Each of the four commands goes through the URL opener: a mailto with the recommendation
        // subject, a feedback mailto, the homepage over https, and the update check carrying the
        // version and build.
        QCOMPARE(opened.size(), 4);
        QVERIFY(opened[0].toString().startsWith("mailto:?subject=Transonia - very COOL application!!!&body=Download from "));
        QCOMPARE(opened[1].scheme(), QString("mailto"));
        QCOMPARE(opened[2].scheme(), QString("https"));
        QVERIFY(opened[3].toString().endsWith("checkforupdates/?ver=4.1&build=1296"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
