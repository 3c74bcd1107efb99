/*
 * Drives the options sheet through its public calls and checks how values move between stored
 * settings and the sheet's controls. Each test builds a Harness, whose context points the sheet at
 * in-memory settings, a catalogue of rows, a recording desktop that captures message boxes and
 * opened folders, and a save callback that only counts calls. Most tests follow one order: Open,
 * change controls found by object name, then PressOk or reject, then FinishOptionsSheet with the
 * matching accept flag, and finally compare settings and the save count. The last two tests go
 * through ShowOptionsSheet instead and act on the modal sheet from a zero-delay timer.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include <filesystem>

#include "OptionsTestSupport.h"
#include "app/OptOutputPage.h"
#include "app/OptSheet.h"
#include "app/PageOptID3.h"
#include "app/StepSpinCtrl.h"

namespace {

// The context holds raw pointers into this same object's members, and the save callback captures
// this, so a Harness must outlive every sheet opened from it and must not be copied or moved.
struct Harness {
    OptionsState state;
    CRecordingDesktop desktop;
    OptionsSheetContext context;
    // Number of times the sheet asked for options to be saved; cancel paths expect 0 and accepted
    // paths expect exactly 1.
    int saves = 0;

    Harness()
    {
        context.settings = &state.settings;
        context.catalogue = &state.rows;
        context.desktop = &desktop;
        // The callback only counts, so a test can tell whether finishing with OK asked for a save
        // without any real storage being written.
        context.saveOptions = [this] { ++saves; };
    }

    // Shows and activates the sheet before returning it, because several tests compare
    // QApplication::focusWidget, which reports keyboard focus. A window that does not become
    // active only logs a warning, and the later checks then report any failure.
    std::unique_ptr<COptSheet> Open()
    {
        auto sheet = CreateOptionsSheet(context);
        sheet->show();
        sheet->activateWindow();
        if (!QTest::qWaitForWindowActive(sheet.get()))
            qWarning("the sheet did not become active");
        return sheet;
    }
};

// Finds a child of the given page by type and object name. A missing control stops the whole run
// with qFatal instead of failing one test, so callers never dereference null.
template <typename T>
T* Control(COptSheet& sheet, int page, const char* id)
{
    T* control = sheet.Page(page)->findChild<T*>(QString::fromUtf8(id));
    if (!control)
        qFatal("control %s missing on page %d", id, page);
    return control;
}

}  // namespace

class OptSheetTest : public QObject {
    Q_OBJECT
private slots:
    // Later tests depend on this exact page order, for example MP3 at index 22 and the last page,
    // WMA/WMV/ASF, at index 29.
    void captionButtonsAndThirtyPagesInOrder()
    {
        Harness h;
        auto sheet = h.Open();
        QCOMPARE(sheet->windowTitle(), QString("Options"));
        auto* box = sheet->findChild<QDialogButtonBox*>();
        QVERIFY(box);
        QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        const QStringList expected = {"General", "ID3", "3G2", "3GP", "AAC", "AAC for iPod/DSi", "AC3", "AIFF",
                                      "ALAC", "AMR", "AU", "AVI", "AWB", "FLAC", "FLV", "M4A", "M4B", "M4R",
                                      "MKA", "MMF", "MOV", "MP2", "MP3", "MP4", "MPA", "OGG", "SWF", "VOC",
                                      "WAV", "WMA/WMV/ASF"};
        QCOMPARE(sheet->PageCount(), 30);
        QStringList titles;
        for (int i = 0; i < sheet->PageList()->count(); ++i)
            titles << sheet->PageList()->item(i)->text();
        QCOMPARE(titles, expected);
        // The pages use the main window's font.
        QCOMPARE(sheet->Page(0)->font(), QApplication::font());
    }

    // Stored indexes 0 to 29 open that page. Anything outside that range, including 30 (one past
    // the last page) and -1, falls back to the General page at 0.
    void startPageFollowsTheStoredIndex_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("5") << 5 << 5;
        QTest::newRow("29") << 29 << 29;
        QTest::newRow("30") << 30 << 0;
        QTest::newRow("1000") << 1000 << 0;
        QTest::newRow("-1") << -1 << 0;
    }
    void startPageFollowsTheStoredIndex()
    {
        QFETCH(int, stored);
        QFETCH(int, shown);
        Harness h;
        h.state.settings.OptStartPageIndex = stored;
        auto sheet = h.Open();
        QCOMPARE(sheet->ActiveIndex(), shown);
        QCOMPARE(sheet->PageList()->currentRow(), shown);
        // The shown page must exist. The next check picks some other page (1 when 0 is shown,
        // otherwise 0) and expects it not to be built yet.
        QVERIFY(sheet->Page(shown)->IsCreated());
        // Pages are made the first time they are shown.
        QCOMPARE(sheet->Page(shown == 0 ? 1 : 0)->IsCreated(), false);
    }

    // Cancel throws away edits made on General and on the MP3 page, but the page that was active
    // last (22) is still written to OptStartPageIndex, and no save is requested.
    void cancelKeepsValuesButStoresThePage()
    {
        Harness h;
        const Settings before = h.state.settings;
        // Row 1000's bit rate is read before the sheet opens. Clicking check 1056 on page 22 must
        // leave both that bit rate and autoParams (1) unchanged after a cancel.
        const int mp3Bits = h.state.Row(1000).bitRate;
        auto sheet = h.Open();
        Control<QCheckBox>(*sheet, 0, "1082")->setChecked(true);
        Control<QLineEdit>(*sheet, 0, "1115")->setText("250");
        sheet->PageList()->setCurrentRow(22);  // MP3
        QCOMPARE(sheet->ActiveIndex(), 22);
        Control<QCheckBox>(*sheet, 22, "1056")->click();
        sheet->reject();
        // False selects the cancel path. It follows reject just as the OK tests pass true after
        // PressOk.
        FinishOptionsSheet(h.context, *sheet, false);
        QCOMPARE(h.state.settings.OptStartPageIndex, 22);
        QCOMPARE(h.state.settings.DoNotLoadHiddenFiles, before.DoNotLoadHiddenFiles);
        QCOMPARE(h.state.settings.Volume, before.Volume);
        QCOMPARE(h.state.Row(1000).bitRate, mp3Bits);
        QCOMPARE(h.state.Row(1000).autoParams, 1);
        QCOMPARE(h.saves, 0);
    }

    // Sets every General control and traces each into Settings. The text "wav; mp3 ,m4a" is stored
    // as "wav,mp3,m4a" and, because check 1080 is on, is also split into a three-item
    // ExtensionFilter. Combo 1074 at index 1 turns 199 into 399, combo 1102 at index 2 gives
    // TargetExistsOpt 33, radio 1027 gives MonoType 2, and the checked 1082 gives
    // DoNotLoadHiddenFiles 1.
    void okCopiesTheGeneralPageBackAndSaves()
    {
        Harness h;
        // Starting from 199 makes the change to 399 visible once the combo moves to index 1.
        h.state.settings.DestOutputFolderOpt = 199;
        auto sheet = h.Open();
        Control<QCheckBox>(*sheet, 0, "1080")->click();
        Control<QLineEdit>(*sheet, 0, "1081")->setText("wav; mp3 ,m4a");
        Control<QCheckBox>(*sheet, 0, "1082")->setChecked(true);
        Control<QRadioButton>(*sheet, 0, "1027")->click();
        Control<QLineEdit>(*sheet, 0, "1115")->setText("80");
        Control<QComboBox>(*sheet, 0, "1074")->setCurrentIndex(1);
        Control<QLineEdit>(*sheet, 0, "1042")->setText("/tmp/out/");
        Control<QCheckBox>(*sheet, 0, "1019")->setChecked(true);
        Control<QComboBox>(*sheet, 0, "1102")->setCurrentIndex(2);
        Control<QCheckBox>(*sheet, 0, "1100")->setChecked(false);
        Control<QCheckBox>(*sheet, 0, "1098")->setChecked(false);
        QVERIFY(sheet->PressOk());
        FinishOptionsSheet(h.context, *sheet, true);
        const Settings& s = h.state.settings;
        QCOMPARE(s.EnableExtFilter, 1);
        QCOMPARE(s.FilterExts, std::string("wav,mp3,m4a"));
        QCOMPARE(s.ExtensionFilter, (std::vector<std::string>{"wav", "mp3", "m4a"}));
        QCOMPARE(s.DoNotLoadHiddenFiles, 1);
        QCOMPARE(s.MonoType, 2);
        QCOMPARE(s.Volume, 80);
        QCOMPARE(s.DestOutputFolderOpt, 399);
        QCOMPARE(s.DestSpecifiedFolder, std::string("/tmp/out/"));
        QCOMPARE(s.CreateDirs, 1);
        QCOMPARE(s.TargetExistsOpt, 33);
        QCOMPARE(s.OutputFiles2MyDocuments, 0);
        QCOMPARE(s.BrowseOutputFolder, 0);
        // General was the active page at OK, so the stored start page stays 0.
        QCOMPARE(s.OptStartPageIndex, 0);
        QCOMPARE(h.saves, 1);
    }

    // Loudness values are kept as integers in tenths. Stored -230 shows as -23.0 and -20 as -2.0,
    // and on OK -14.5 goes back as -145 and -0.5 as -5. The middle section checks which controls
    // each of the three mode radios enables.
    void loudnessOptionsShowTheirValuesEnableAndTravelBack()
    {
        Harness h;
        h.state.settings.LoudnessMode = kLoudnessNormalize;
        h.state.settings.LoudnessTarget = -230;
        h.state.settings.TruePeakCeiling = -20;
        h.state.settings.LoudnessAlbum = 1;
        auto sheet = h.Open();
        auto* volume = Control<QRadioButton>(*sheet, 0, "1301");
        auto* normalise = Control<QRadioButton>(*sheet, 0, "1302");
        auto* replayGain = Control<QRadioButton>(*sheet, 0, "1303");
        auto* target = Control<QDoubleSpinBox>(*sheet, 0, "1304");
        auto* ceiling = Control<QDoubleSpinBox>(*sheet, 0, "1305");
        auto* album = Control<QCheckBox>(*sheet, 0, "1306");
        QCOMPARE(volume->text(), QString("Volume"));
        QCOMPARE(normalise->text(), QString("Normalise to"));
        QCOMPARE(replayGain->text(), QString("Write ReplayGain tags"));
        QVERIFY(normalise->isChecked());
        QCOMPARE(target->value(), -23.0);
        // The target spin box is bounded to -35.0 through -5.0.
        QCOMPARE(target->minimum(), -35.0);
        QCOMPARE(target->maximum(), -5.0);
        QCOMPARE(ceiling->value(), -2.0);
        QVERIFY(album->isChecked());
        // Normalising: target and ceiling on, the volume off.
        QVERIFY(target->isEnabled() && ceiling->isEnabled() && album->isEnabled());
        QVERIFY(!Control<QLineEdit>(*sheet, 0, "1115")->isEnabled());
        // Volume: only the volume.
        volume->click();
        QVERIFY(!target->isEnabled() && !ceiling->isEnabled() && !album->isEnabled());
        QVERIFY(Control<QLineEdit>(*sheet, 0, "1115")->isEnabled());
        // ReplayGain tags: the volume still applies; one gain for the run may be chosen.
        replayGain->click();
        // ReplayGain mode keeps the album check and the volume edit on, while the target stays
        // off.
        QVERIFY(!target->isEnabled() && album->isEnabled());
        QVERIFY(Control<QLineEdit>(*sheet, 0, "1115")->isEnabled());

        normalise->click();
        target->setValue(-14.5);
        ceiling->setValue(-0.5);
        album->setChecked(false);
        QVERIFY(sheet->PressOk());
        FinishOptionsSheet(h.context, *sheet, true);
        const Settings& s = h.state.settings;
        QCOMPARE(s.LoudnessMode, kLoudnessNormalize);
        QCOMPARE(s.LoudnessTarget, -145);
        QCOMPARE(s.TruePeakCeiling, -5);
        QCOMPARE(s.LoudnessAlbum, 0);
    }

    // With DestOutputFolderOpt 199 the folder combo shows index 0. Volume 120 appears as the text
    // "120", MonoType 1 selects radio 1026, and the volume spinner steps by 10 within 10 to 32767.
    void generalPageInitialisation()
    {
        Harness h;
        h.state.settings.DestOutputFolderOpt = 199;
        h.state.settings.Volume = 120;
        h.state.settings.MonoType = 1;
        auto sheet = h.Open();
        QCOMPARE(ComboTexts(Control<QComboBox>(*sheet, 0, "1074")),
                 QStringList({"Same as original file", "A custom folder"}));
        QCOMPARE(ComboTexts(Control<QComboBox>(*sheet, 0, "1102")),
                 QStringList({"Auto rename (add number at end of file name)", "Overwrite", "Skip (not convert)"}));
        auto* spin = Control<CStepSpinCtrl>(*sheet, 0, "1116");
        QCOMPARE(spin->Lower(), 10);
        QCOMPARE(spin->Upper(), 32767);
        QCOMPARE(spin->Step(), 10);
        QCOMPARE(Control<QLineEdit>(*sheet, 0, "1115")->text(), QString("120"));
        QVERIFY(Control<QRadioButton>(*sheet, 0, "1026")->isChecked());
        // Same as original file: the custom folder controls are off until chosen.
        for (const char* id : {"1042", "1044", "1180", "1019"})
            QVERIFY(!sheet->Page(0)->findChild<QWidget*>(id)->isEnabled());
        // The extensions edit starts disabled because the filter check is off in the default
        // settings.
        QVERIFY(!Control<QLineEdit>(*sheet, 0, "1081")->isEnabled());
        Control<QComboBox>(*sheet, 0, "1074")->setCurrentIndex(1);
        for (const char* id : {"1042", "1044", "1180", "1019"})
            QVERIFY(sheet->Page(0)->findChild<QWidget*>(id)->isEnabled());
        // The filter check enables the extensions edit and gives it the focus.
        Control<QCheckBox>(*sheet, 0, "1080")->click();
        QVERIFY(Control<QLineEdit>(*sheet, 0, "1081")->isEnabled());
        QCOMPARE(QApplication::focusWidget(), Control<QLineEdit>(*sheet, 0, "1081"));
        // Access keys.
        QCOMPARE(Control<QCheckBox>(*sheet, 0, "1080")->text(),
                 QString("O&nly add the following file extensions for \"Add Folder\" and Drag/Drop"));
        QCOMPARE(Control<QPushButton>(*sheet, 0, "1044")->text(), QString("Bro&wse"));
    }

    // An unrecognised folder option (7) shows combo index 0. OK then writes that index's value,
    // 199, so the stored option is replaced by a known one.
    void unknownFolderOptionFallsBackToTheSourceFolder()
    {
        Harness h;
        h.state.settings.DestOutputFolderOpt = 7;
        auto sheet = h.Open();
        QCOMPARE(Control<QComboBox>(*sheet, 0, "1074")->currentIndex(), 0);
        QVERIFY(sheet->PressOk());
        FinishOptionsSheet(h.context, *sheet, true);
        QCOMPARE(h.state.settings.DestOutputFolderOpt, 199);
    }

    // With the custom folder chosen (399) and an empty path, General refuses to be left. The list
    // row snaps back to 0, an exclamation message appears, and focus moves to the folder edit.
    void emptyCustomFolderKeepsTheUserOnTheGeneralPage()
    {
        Harness h;
        h.state.settings.DestOutputFolderOpt = 399;
        h.state.settings.DestSpecifiedFolder = "";
        auto sheet = h.Open();
        sheet->PageList()->setCurrentRow(3);
        QCOMPARE(sheet->ActiveIndex(), 0);
        QCOMPARE(sheet->PageList()->currentRow(), 0);
        QCOMPARE(h.desktop.LastMessage(), std::string("Please choose an output folder."));
        QCOMPARE(h.desktop.messages.back().icon, MessageIcon::Exclamation);
        QCOMPARE(QApplication::focusWidget(), Control<QLineEdit>(*sheet, 0, "1042"));
        QVERIFY(!sheet->PressOk());
        // Two messages are recorded: one from the refused page change and one from the refused OK.
        QCOMPARE(h.desktop.messages.size(), size_t(2));
        Control<QLineEdit>(*sheet, 0, "1042")->setText("/tmp/x/");
        // Once a path is typed, the same leave check passes and page 3 opens.
        QVERIFY(sheet->SelectPage(3));
        QCOMPARE(sheet->ActiveIndex(), 3);
    }

    // The extensions text is normalised when the page is left. Surrounding blanks and tabs are
    // dropped, and ";" or "," separators become single commas, so " wav;\tmp3 , m4a " becomes
    // "wav,mp3,m4a".
    void extensionTextIsCleanedWhenLeaving()
    {
        Harness h;
        auto sheet = h.Open();
        Control<QLineEdit>(*sheet, 0, "1081")->setText(" wav;\tmp3 , m4a ");
        QVERIFY(sheet->SelectPage(1));
        QCOMPARE(Control<QLineEdit>(*sheet, 0, "1081")->text(), QString("wav,mp3,m4a"));
        QVERIFY(sheet->PressOk());
        FinishOptionsSheet(h.context, *sheet, true);
        // FilterExts keeps the cleaned text even though the filter check is off.
        QCOMPARE(h.state.settings.FilterExts, std::string("wav,mp3,m4a"));
        // The filter is off, so the list stays empty.
        QVERIFY(h.state.settings.ExtensionFilter.empty());
    }

    // With the filter on, text made only of blanks and tabs counts as no extensions. OK is refused
    // with a message, and focus returns to the edit.
    void filterWithoutExtensionsIsRefused()
    {
        Harness h;
        auto sheet = h.Open();
        Control<QCheckBox>(*sheet, 0, "1080")->click();
        Control<QLineEdit>(*sheet, 0, "1081")->setText(" \t ");
        QVERIFY(!sheet->PressOk());
        QCOMPARE(h.desktop.LastMessage(), std::string("Please enter file extensions you need to filter."));
        QCOMPARE(QApplication::focusWidget(), Control<QLineEdit>(*sheet, 0, "1081"));
    }

    // An empty volume text does not parse as an integer, so OK is refused.
    void volumeMustBeANumber()
    {
        Harness h;
        auto sheet = h.Open();
        Control<QLineEdit>(*sheet, 0, "1115")->setText("");
        QVERIFY(!sheet->PressOk());
        QCOMPARE(h.desktop.LastMessage(), std::string("Please enter an integer."));
    }

    // A stored TargetExistsOpt of 5 is shown as the auto-rename choice and saved as 11, but only
    // when General was built. In the second block the sheet opens on ID3, General is never
    // created, and OK leaves 5 untouched.
    void targetExistsFiveBecomesElevenOnlyWhenShown()
    {
        {
            Harness h;
            h.state.settings.TargetExistsOpt = 5;
            auto sheet = h.Open();
            QCOMPARE(Control<QComboBox>(*sheet, 0, "1102")->currentText(),
                     QString("Auto rename (add number at end of file name)"));
            QVERIFY(sheet->PressOk());
            FinishOptionsSheet(h.context, *sheet, true);
            QCOMPARE(h.state.settings.TargetExistsOpt, 11);
        }
        {
            Harness h;
            h.state.settings.TargetExistsOpt = 5;
            h.state.settings.OptStartPageIndex = 1;
            auto sheet = h.Open();
            QVERIFY(!sheet->Page(0)->IsCreated());
            QVERIFY(sheet->PressOk());
            FinishOptionsSheet(h.context, *sheet, true);
            QCOMPARE(h.state.settings.TargetExistsOpt, 5);
            // ID3 was the active page at OK, so index 1 is stored.
            QCOMPARE(h.state.settings.OptStartPageIndex, 1);
        }
    }

    // Browse hands the picker a fixed prompt and the current folder without its trailing slash
    // ("/no/such/folder/" becomes "/no/such/folder"), and stores the result with a slash added
    // ("/tmp/picked" becomes "/tmp/picked/"). Button 1180 opens the folder through the desktop
    // only when it exists; otherwise it shows an exclamation note and opens nothing.
    void browseAndOpenTheCustomFolder()
    {
        Harness h;
        h.state.settings.DestOutputFolderOpt = 399;
        h.state.settings.DestSpecifiedFolder = "/no/such/folder/";
        auto sheet = h.Open();
        // Page 0 is cast to COptOutputPage to reach SetFolderPicker, so the test supplies the
        // picker's answer instead of a dialog.
        auto* page = static_cast<COptOutputPage*>(sheet->Page(0));
        std::string prompt, start;
        page->SetFolderPicker([&](QWidget*, const std::string& p, const std::string& s) {
            prompt = p;
            start = s;
            return std::string("/tmp/picked");
        });
        Control<QPushButton>(*sheet, 0, "1044")->click();
        QCOMPARE(prompt, std::string("Please choose an output folder:"));
        QCOMPARE(start, std::string("/no/such/folder"));
        QCOMPARE(Control<QLineEdit>(*sheet, 0, "1042")->text(), QString("/tmp/picked/"));

        // A refused or cancelled choice leaves the text.
        page->SetFolderPicker([](QWidget*, const std::string&, const std::string&) { return std::string(); });
        Control<QPushButton>(*sheet, 0, "1044")->click();
        QCOMPARE(Control<QLineEdit>(*sheet, 0, "1042")->text(), QString("/tmp/picked/"));
        // A result of 601 characters is turned down just like an empty one, and the edit keeps its
        // previous text.
        page->SetFolderPicker(
            [](QWidget*, const std::string&, const std::string&) { return "/" + std::string(600, 'a'); });
        Control<QPushButton>(*sheet, 0, "1044")->click();
        QCOMPARE(Control<QLineEdit>(*sheet, 0, "1042")->text(), QString("/tmp/picked/"));

        Control<QLineEdit>(*sheet, 0, "1042")->setText("/no/such/folder/");
        Control<QPushButton>(*sheet, 0, "1180")->click();
        QCOMPARE(h.desktop.LastMessage(),
                 std::string("The folder \"/no/such/folder/\" doesn't exist yet.\n\nNote: the program will create the "
                             "folder automatically when converting files."));
        QCOMPARE(h.desktop.messages.back().icon, MessageIcon::Exclamation);
        QVERIFY(h.desktop.opened.empty());

        // temp_directory_path reports an error unless the directory exists, so this path takes the
        // branch that opens the folder.
        const std::string existing = std::filesystem::temp_directory_path().string();
        Control<QLineEdit>(*sheet, 0, "1042")->setText(QString::fromStdString(existing));
        Control<QPushButton>(*sheet, 0, "1180")->click();
        QCOMPARE(h.desktop.opened, std::vector<std::string>{existing});
    }

    void monoHelp()
    {
        Harness h;
        auto sheet = h.Open();
        Control<QPushButton>(*sheet, 0, "1104")->click();
        // Only the start of the help text is checked; rfind with position 0 matches only at the
        // beginning, which makes it a prefix test.
        QVERIFY(h.desktop.LastMessage().rfind("In general, the output sound equals to \"(L+R)/2,\"", 0) == 0);
        QCOMPARE(h.desktop.messages.back().icon, MessageIcon::Information);
    }

    // ID3TagType values 0, 1 and 2 select radios 1171, 1169 and 1170 and are saved unchanged. An
    // unknown value, 7, shows as 1171 and is saved as 0.
    void tagTypeMapping_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("radio");
        QTest::addColumn<int>("saved");
        QTest::newRow("0") << 0 << "1171" << 0;
        QTest::newRow("1") << 1 << "1169" << 1;
        QTest::newRow("2") << 2 << "1170" << 2;
        QTest::newRow("7") << 7 << "1171" << 0;
    }
    void tagTypeMapping()
    {
        QFETCH(int, stored);
        QFETCH(QString, radio);
        QFETCH(int, saved);
        // Each row runs twice, once with ID3 as the start page and once with General. The saved
        // value is the same either way, so the mapping from 7 to 0 happens even when the ID3 page
        // is never built.
        for (const bool shown : {true, false}) {
            Harness h;
            h.state.settings.ID3TagType = stored;
            h.state.settings.OptStartPageIndex = shown ? 1 : 0;
            auto sheet = h.Open();
            if (shown)
                QVERIFY(sheet->Page(1)->findChild<QRadioButton*>(radio)->isChecked());
            QVERIFY(sheet->PressOk());
            FinishOptionsSheet(h.context, *sheet, true);
            QCOMPARE(h.state.settings.ID3TagType, saved);
        }
    }

    // With tag type 2 every listed field is disabled, along with track edit 1085 and title edit
    // 1012. Choosing 1169 enables them all except the title edit, which waits for check 1103 and
    // then takes focus. The track edit follows the track radios: 1087 disables it, and 1089
    // enables and focuses it.
    void id3EnableRule()
    {
        Harness h;
        h.state.settings.ID3TagType = 2;
        h.state.settings.ID3.TrackNumType = 2;
        h.state.settings.ID3.TitleAsFileName = 1;
        h.state.settings.OptStartPageIndex = 1;
        auto sheet = h.Open();
        const char* custom[] = {"1087", "1088", "1089", "1103", "1016", "1018", "1020", "1023", "1021", "1022", "1024"};
        for (const char* id : custom)
            QVERIFY2(!sheet->Page(1)->findChild<QWidget*>(id)->isEnabled(), id);
        QVERIFY(!Control<QLineEdit>(*sheet, 1, "1085")->isEnabled());
        QVERIFY(!Control<QLineEdit>(*sheet, 1, "1012")->isEnabled());

        Control<QRadioButton>(*sheet, 1, "1169")->click();
        for (const char* id : custom)
            QVERIFY2(sheet->Page(1)->findChild<QWidget*>(id)->isEnabled(), id);
        QVERIFY(Control<QLineEdit>(*sheet, 1, "1085")->isEnabled());
        QVERIFY(Control<CStepSpinCtrl>(*sheet, 1, "1086")->isEnabled());
        QVERIFY(!Control<QLineEdit>(*sheet, 1, "1012")->isEnabled());

        Control<QCheckBox>(*sheet, 1, "1103")->click();
        QVERIFY(Control<QLineEdit>(*sheet, 1, "1012")->isEnabled());
        QCOMPARE(QApplication::focusWidget(), Control<QLineEdit>(*sheet, 1, "1012"));

        Control<QRadioButton>(*sheet, 1, "1087")->click();
        QVERIFY(!Control<QLineEdit>(*sheet, 1, "1085")->isEnabled());
        Control<QRadioButton>(*sheet, 1, "1089")->click();
        QVERIFY(Control<QLineEdit>(*sheet, 1, "1085")->isEnabled());
        QCOMPARE(QApplication::focusWidget(), Control<QLineEdit>(*sheet, 1, "1085"));

        auto* spin = Control<CStepSpinCtrl>(*sheet, 1, "1086");
        QCOMPARE(spin->Lower(), 0);
        QCOMPARE(spin->Upper(), 255);
        auto* genres = Control<QComboBox>(*sheet, 1, "1023");
        // The genre combo holds 148 names starting with "A Cappella" and is editable, which lets
        // the next test type a genre that is not in the list.
        QCOMPARE(genres->count(), 148);
        QCOMPARE(genres->itemText(0), QString("A Cappella"));
        QVERIFY(genres->isEditable());
    }

    void id3ValuesTravelBothWays()
    {
        Harness h;
        ID3Settings& id3 = h.state.settings.ID3;
        h.state.settings.ID3TagType = 1;
        // This braced assignment depends on the field order of ID3Settings. The checks show "T"
        // reaching the title edit and "Blues" the genre combo, while the last two values select
        // radio 1088 and track number 9.
        id3 = {0, "T", "Ar", "Al", "1999", "Blues", "C", "Co", "(c)", 1, 9};
        h.state.settings.OptStartPageIndex = 1;
        auto sheet = h.Open();
        QCOMPARE(Control<QLineEdit>(*sheet, 1, "1012")->text(), QString("T"));
        QCOMPARE(Control<QComboBox>(*sheet, 1, "1023")->currentText(), QString("Blues"));
        QVERIFY(Control<QRadioButton>(*sheet, 1, "1088")->isChecked());
        QCOMPARE(Control<QLineEdit>(*sheet, 1, "1085")->text(), QString("9"));
        Control<QRadioButton>(*sheet, 1, "1089")->click();
        Control<QLineEdit>(*sheet, 1, "1085")->setText("12");
        Control<QLineEdit>(*sheet, 1, "1016")->setText("Someone");
        Control<QComboBox>(*sheet, 1, "1023")->setEditText("My Own Genre");
        Control<QCheckBox>(*sheet, 1, "1103")->click();
        QVERIFY(sheet->PressOk());
        FinishOptionsSheet(h.context, *sheet, true);
        QCOMPARE(h.state.settings.ID3TagType, 1);
        // Radio 1089 is saved as TrackNumType 2, and the typed "12" becomes CustomTrackNum.
        QCOMPARE(id3.TrackNumType, 2);
        QCOMPARE(id3.CustomTrackNum, 12);
        QCOMPARE(id3.Artist, std::string("Someone"));
        QCOMPARE(id3.Genre, std::string("My Own Genre"));
        QCOMPARE(id3.TitleAsFileName, 1);
        QCOMPARE(id3.Year, std::string("1999"));
        QCOMPARE(id3.Copyright, std::string("(c)"));
    }

    // CarryCover defaults to 1. Under tag type 1 the check is shown checked but disabled, and it
    // only becomes enabled after radio 1170 is chosen; unchecking it then saves 0 together with
    // type 2.
    void carryCoverBelongsToTransferAndTravelsBack()
    {
        Harness h;
        h.state.settings.ID3TagType = 1;
        h.state.settings.OptStartPageIndex = 1;
        QCOMPARE(h.state.settings.ID3.CarryCover, 1);  // on by default
        auto sheet = h.Open();
        auto* check = Control<QCheckBox>(*sheet, 1, "1172");
        QCOMPARE(check->text(), QString("Carry cover art"));
        QVERIFY(check->isChecked());
        QVERIFY(!check->isEnabled());
        Control<QRadioButton>(*sheet, 1, "1170")->click();
        QVERIFY(check->isEnabled());
        check->click();
        QVERIFY(sheet->PressOk());
        FinishOptionsSheet(h.context, *sheet, true);
        QCOMPARE(h.state.settings.ID3TagType, 2);
        QCOMPARE(h.state.settings.ID3.CarryCover, 0);
    }

    // The track number must parse as an integer between 0 and 255 inclusive. Words and empty text
    // get the plain integer message, values outside the range get the range message, and an empty
    // expected message means leaving is allowed.
    void trackNumberValidation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("word") << "abc" << "Please enter an integer.";
        QTest::newRow("empty") << "" << "Please enter an integer.";
        QTest::newRow("256") << "256" << "Please enter an integer between 0 and 255.";
        QTest::newRow("-1") << "-1" << "Please enter an integer between 0 and 255.";
        QTest::newRow("255") << "255" << "";
        QTest::newRow("0") << "0" << "";
    }
    void trackNumberValidation()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        Harness h;
        h.state.settings.ID3TagType = 1;
        h.state.settings.ID3.TrackNumType = 2;
        h.state.settings.OptStartPageIndex = 1;
        auto sheet = h.Open();
        Control<QLineEdit>(*sheet, 1, "1085")->setText(text);
        // Changing the list row runs the ID3 leave check. When it refuses, the sheet stays on page
        // 1 and the message is recorded.
        sheet->PageList()->setCurrentRow(0);
        if (message.isEmpty()) {
            QCOMPARE(sheet->ActiveIndex(), 0);
            QVERIFY(h.desktop.messages.empty());
        } else {
            QCOMPARE(sheet->ActiveIndex(), 1);
            QCOMPARE(QString::fromStdString(h.desktop.LastMessage()), message);
        }
    }

    // Ctrl+Tab and Ctrl+PageDown step forward and Ctrl+PageUp steps back, wrapping at both ends.
    // From page 1, two steps back reach 29, and one step forward from 29 returns to 0.
    void keysMoveBetweenPages()
    {
        Harness h;
        auto sheet = h.Open();
        QTest::keyClick(sheet.get(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(sheet->ActiveIndex(), 1);
        QCOMPARE(sheet->PageList()->currentRow(), 1);
        QTest::keyClick(sheet.get(), Qt::Key_PageUp, Qt::ControlModifier);
        QTest::keyClick(sheet.get(), Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(sheet->ActiveIndex(), 29);
        QTest::keyClick(sheet.get(), Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(sheet->ActiveIndex(), 0);
        // The leave checks hold the keys too.
        Control<QLineEdit>(*sheet, 0, "1115")->setText("");
        QTest::keyClick(sheet.get(), Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(sheet->ActiveIndex(), 0);
        QCOMPARE(h.desktop.LastMessage(), std::string("Please enter an integer."));
    }

    // The whole command, modal loop included: Cancel through the button.
    void modalRunWithCancel()
    {
        // ShowOptionsSheet blocks in its own modal loop, so the zero-delay timer fires inside that
        // loop and finds the sheet as the active modal widget. Moving to page 7 and pressing
        // Cancel returns false, stores 7 and requests no save.
        Harness h;
        h.state.settings.OptStartPageIndex = 4;
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* sheet = qobject_cast<COptSheet*>(QApplication::activeModalWidget());
            QVERIFY(sheet);
            seen = true;
            sheet->PageList()->setCurrentRow(7);
            sheet->findChild<QPushButton*>("IDCANCEL")->click();
        });
        QVERIFY(!ShowOptionsSheet(h.context));
        QVERIFY(seen);
        QCOMPARE(h.state.settings.OptStartPageIndex, 7);
        QCOMPARE(h.saves, 0);
    }

    void modalRunWithOk()
    {
        Harness h;
        // Pressing IDOK inside the modal run makes ShowOptionsSheet return true. Afterwards the
        // volume is stored and exactly one save has been requested, with no separate
        // FinishOptionsSheet call from the test.
        QTimer::singleShot(0, [&] {
            auto* sheet = qobject_cast<COptSheet*>(QApplication::activeModalWidget());
            QVERIFY(sheet);
            Control<QLineEdit>(*sheet, 0, "1115")->setText("150");
            sheet->findChild<QPushButton*>("IDOK")->click();
        });
        QVERIFY(ShowOptionsSheet(h.context));
        QCOMPARE(h.state.settings.Volume, 150);
        QCOMPARE(h.saves, 1);
    }
};

// QTEST_MAIN creates the application and runs each private slot. The moc include is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(OptSheetTest)
#include "optsheet_test.moc"
