// Options changed in the sheet reach the next conversion, and a new window
// on the same store shows them again.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>

#include "app/MainDlg.h"
#include "app/OptPage.h"
#include "app/OptSheet.h"
#include "engine/Engine.h"
#include "writers/OutputCatalogue.h"

namespace {

// The main window as far as a conversion run needs one.
class CRunHost : public IEngineHost {
public:
    // Each pointer is the entry the engine passed to InsertRow, kept at the row number that call
    // returned, and statuses holds that row's latest status text at the same index.
    std::vector<FileEntry*> entries;
    std::vector<std::string> statuses;
    std::vector<std::string> messages;

    // Messages are only collected, so a run that reports an error still goes on and the failure
    // shows up in the later checks.
    void ShowMessage(const std::string& text, MessageIcon) override { messages.push_back(text); }
    // Every yes/no question is answered no.
    bool AskYesNo(const std::string&) override { return false; }
    void PumpMessages() override {}
    bool OpenUrl(const std::string&) override { return true; }
    void ShowInExplorer(const std::string&) override {}
    std::string DocumentsFolder() override { return ""; }
    // The progress windows ignore all updates and never report cancellation, so a batch always
    // runs to its end.
    std::unique_ptr<IProgressWindow> CreateProgressWindow() override { return std::make_unique<Progress>(); }
    std::unique_ptr<IProgress2Window> CreateProgress2Window() override { return std::make_unique<Progress2>(); }
    void EnableMainWindow(bool) override {}
    void SetWaitCursor(bool) override {}
    // The row number is the entry's index, and statuses grows in step so that SetRowStatus can
    // find the row with at(); a row number that was never handed out throws std::out_of_range.
    int32_t InsertRow(FileEntry& entry) override
    {
        entries.push_back(&entry);
        statuses.emplace_back();
        return static_cast<int32_t>(entries.size() - 1);
    }
    void SetRowStatus(int32_t row, const std::string& text) override { statuses.at(static_cast<size_t>(row)) = text; }
    void EnsureRowVisible(int32_t) override {}
    void SetStatusColumnWidth(int32_t) override {}
    std::string AskMergeTarget(const std::string&) override { return ""; }

private:
    struct Progress : IProgressWindow {
        void SetStatus(const std::string&) override {}
        void SetRange(int32_t, int32_t) override {}
        void SetPos(int32_t) override {}
        void SetStep(int32_t) override {}
        void StepIt() override {}
        bool Cancelled() override { return false; }
        void Close() override {}
    };
    struct Progress2 : IProgress2Window {
        void SetFileText(const std::string&) override {}
        void SetFileRange(int32_t, int32_t) override {}
        void SetFilePos(int32_t) override {}
        // The file bar width is fixed at 200.
        int32_t FileBarWidth() override { return 200; }
        void SetOverallText(const std::string&) override {}
        void SetOverallRange(int32_t, int32_t) override {}
        void SetOverallStep(int32_t) override {}
        void SetOverallPos(int32_t) override {}
        void StepOverall() override {}
        bool Cancelled() override { return false; }
        void Close() override {}
    };
};

// One value of ffprobe's report on a file (stream or format entry).
QString Probe(const QString& path, const QString& entry)
{
    // Only the first audio stream is read, and nokey prints the bare value, for example "22050".
    // If ffprobe cannot start or takes more than 30 seconds, the result is an empty string, so the
    // comparison fails instead of hanging.
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", entry, "-of",
                              "default=noprint_wrappers=1:nokey=1", path});
    if (!ffprobe.waitForFinished(30000))
        return {};
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
}

// Root mean square of a file's first channel, decoded by the ffmpeg tool.
double DecodedRms(const QString& path)
{
    QProcess ffmpeg;
    // The first audio stream is mixed down to one channel and written to stdout as raw signed
    // 16-bit little-endian samples.
    ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-f", "s16le", "-"});
    if (!ffmpeg.waitForFinished(30000))
        return 0;
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    const auto* samples = reinterpret_cast<const int16_t*>(bytes.constData());
    // Two bytes make one sample, and an odd trailing byte is dropped. For example, 4 bytes holding
    // 3 and -4 give a sum of 25 and an RMS of sqrt(12.5), about 3.54.
    const qsizetype count = bytes.size() / 2;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    // An empty decode yields 0 instead of dividing by zero.
    return count ? std::sqrt(sum / double(count)) : 0;
}

// The pages are searched in order and the first one with a matching title wins. A missing title
// aborts the whole test through qFatal, so that path returns nothing.
int PageIndex(COptSheet& sheet, const QString& title)
{
    for (int i = 0; i < sheet.PageCount(); ++i) {
        if (sheet.Page(i)->Title() == title)
            return i;
    }
    qFatal("no page %s", qPrintable(title));
}

template <typename T>
T* Control(COptSheet& sheet, int page, const char* id)
{
    // The lookup is by object name and type together, so a control with the right name but another
    // type also counts as missing.
    T* control = sheet.Page(page)->findChild<T*>(QString::fromUtf8(id));
    if (!control)
        qFatal("control %s missing on page %d", id, page);
    return control;
}

void Choose(QComboBox* list, int value)
{
    // The item is matched by its data and not its text, so 22050 selects the entry whose data is
    // 22050, whatever it displays.
    const int index = list->findData(value);
    if (index < 0)
        qFatal("value %d not listed", value);
    list->setCurrentIndex(index);
}

}  // namespace

class OptionsRoundTripTest : public QObject {
    Q_OBJECT
private slots:
    void optionsReachTheConversionAndSurviveARestart()
    {
        // The directory and everything written into it are removed when the test ends.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath("tone.wav");
        // The trailing slash lets the expected output path be formed later by simply appending the
        // file name.
        const QString output = dir.filePath("out") + "/";
        // A 0.3 second stereo 440 Hz tone at 44100 Hz is the source, so the checks below can see
        // the rate and the channel count change.
        QCOMPARE(QProcess::execute("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                              "sine=frequency=440:sample_rate=44100:duration=0.3", "-ac", "2",
                                              source}),
                 0);

        // Both engines share this one store, and the second engine reads back only what the first
        // wrote into it.
        CMemorySettingsStore store;
        {
            // The scope ends the first host and engine before the files are checked and a second
            // engine opens the same store.
            CRunHost host;
            CEngine engine(host, store);
            // The loader is replaced by a stub that always reports failure.
            engine.Readers().LoadWmRuntime = [] { return false; };
            engine.LoadSettings();
            engine.GetSettings().OutputFormat = 1000;
            engine.GetSettings().BrowseOutputFolder = 0;

            // The user's session in the sheet.
            bool edited = false;
            // ShowOptionsSheet blocks until the sheet closes, so the user's input is queued to run
            // once its modal loop starts. A failing QVERIFY or QCOMPARE inside only leaves this
            // lambda, which is why the edited flag is checked afterwards.
            QTimer::singleShot(0, [&] {
                auto* sheet = qobject_cast<COptSheet*>(QApplication::activeModalWidget());
                QVERIFY(sheet);
                Control<QComboBox>(*sheet, 0, "1074")->setCurrentIndex(1);
                Control<QLineEdit>(*sheet, 0, "1042")->setText(output);
                Control<QLineEdit>(*sheet, 0, "1115")->setText("50");

                // The page is switched through the list, and ActiveIndex must follow it.
                sheet->PageList()->setCurrentRow(1);
                QCOMPARE(sheet->ActiveIndex(), 1);
                Control<QRadioButton>(*sheet, 1, "1169")->click();
                if (Control<QCheckBox>(*sheet, 1, "1103")->isChecked())
                    Control<QCheckBox>(*sheet, 1, "1103")->click();
                Control<QLineEdit>(*sheet, 1, "1012")->setText("Round Trip");
                Control<QLineEdit>(*sheet, 1, "1016")->setText("The Options");
                Control<QLineEdit>(*sheet, 1, "1018")->setText("Sheet Songs");
                Control<QLineEdit>(*sheet, 1, "1020")->setText("2024");
                Control<QComboBox>(*sheet, 1, "1023")->setEditText("Jazz");
                Control<QRadioButton>(*sheet, 1, "1089")->click();
                Control<QLineEdit>(*sheet, 1, "1085")->setText("7");

                // The MP3 page is found by its title, and its index is then expected to be 22
                // below.
                const int mp3 = PageIndex(*sheet, "MP3");
                sheet->PageList()->setCurrentRow(mp3);
                QCOMPARE(sheet->ActiveIndex(), mp3);
                auto* autoCheck = Control<QCheckBox>(*sheet, mp3, "1056");
                if (autoCheck->isChecked())
                    autoCheck->click();
                Choose(Control<QComboBox>(*sheet, mp3, "1113"), 22050);
                Choose(Control<QComboBox>(*sheet, mp3, "1075"), 64000);
                Choose(Control<QComboBox>(*sheet, mp3, "1076"), 1);
                edited = true;
                // OK applies the edits and closes the sheet, which lets ShowOptionsSheet return
                // true.
                sheet->findChild<QPushButton*>("IDOK")->click();
            });
            QVERIFY(ShowOptionsSheet(OptionsContextFor(engine, nullptr)));
            QVERIFY(edited);
            // The page the user left the sheet on is kept as the start page for the next time it
            // opens.
            QCOMPARE(engine.GetSettings().OptStartPageIndex, 22);  // the MP3 page
            QCOMPARE(engine.FindFormat(1000)->sampleRate, 22050);

            // Adding the file calls InsertRow on the host, which gives exactly one row.
            engine.AddFiles({source.toStdString()}, nullptr);
            QCOMPARE(host.entries.size(), size_t(1));
            engine.RunBatch(host.entries, {0});
            // After the run, row 0's status shows the name of the output file.
            QCOMPARE(QString::fromStdString(host.statuses.at(0)), QString("tone.mp3"));
            engine.SaveSettings(kSaveOutputFormat);
        }

        const QString target = output + "tone.mp3";
        QVERIFY(QFile::exists(target));
        QCOMPARE(Probe(target, "stream=codec_name"), QString("mp3"));
        // The source's 44100 Hz stereo must come out at the rate, channel count and bit rate
        // chosen on the MP3 page.
        QCOMPARE(Probe(target, "stream=sample_rate"), QString("22050"));
        QCOMPARE(Probe(target, "stream=channels"), QString("1"));
        QCOMPARE(Probe(target, "stream=bit_rate"), QString("64000"));
        QCOMPARE(Probe(target, "format_tags=title"), QString("Round Trip"));
        QCOMPARE(Probe(target, "format_tags=artist"), QString("The Options"));
        QCOMPARE(Probe(target, "format_tags=album"), QString("Sheet Songs"));
        QCOMPARE(Probe(target, "format_tags=genre"), QString("Jazz"));
        QCOMPARE(Probe(target, "format_tags=track"), QString("7"));
        // The volume of 50 percent halves the signal.
        const double ratio = DecodedRms(target) / DecodedRms(source);
        QVERIFY2(ratio > 0.45 && ratio < 0.55, qPrintable(QString::number(ratio)));

        // The next start: a new window on the same store shows the same values.
        CRunHost host;
        CEngine engine(host, store);
        engine.LoadSettings();
        // The sheet is built but not shown, so its controls can be read without a modal loop.
        auto sheet = CreateOptionsSheet(OptionsContextFor(engine, nullptr));
        QCOMPARE(sheet->ActiveIndex(), 22);
        QCOMPARE(Control<QCheckBox>(*sheet, 22, "1056")->isChecked(), false);
        QCOMPARE(Control<QComboBox>(*sheet, 22, "1113")->currentText(), QString("22050 Hz"));
        QCOMPARE(Control<QComboBox>(*sheet, 22, "1075")->currentText(), QString("64 kbps"));
        QCOMPARE(Control<QComboBox>(*sheet, 22, "1076")->currentText(), QString("Mono"));
        // Each page is selected before it is read, and SelectPage must report success.
        QVERIFY(sheet->SelectPage(0));
        QCOMPARE(Control<QComboBox>(*sheet, 0, "1074")->currentText(), QString("A custom folder"));
        QCOMPARE(Control<QLineEdit>(*sheet, 0, "1042")->text(), output);
        QCOMPARE(Control<QLineEdit>(*sheet, 0, "1115")->text(), QString("50"));
        QVERIFY(sheet->SelectPage(1));
        QVERIFY(Control<QRadioButton>(*sheet, 1, "1169")->isChecked());
        QVERIFY(Control<QRadioButton>(*sheet, 1, "1089")->isChecked());
        QCOMPARE(Control<QLineEdit>(*sheet, 1, "1012")->text(), QString("Round Trip"));
        QCOMPARE(Control<QLineEdit>(*sheet, 1, "1085")->text(), QString("7"));
        QCOMPARE(Control<QComboBox>(*sheet, 1, "1023")->currentText(), QString("Jazz"));
    }

    // The main window's "&Options" command shows the sheet over its engine and
    // saves the option group to its store after OK.
    void mainWindowOptionsCommand()
    {
        CMemorySettingsStore store;
        // The store is seeded beforehand so the window starts with FirstRun at 0 and the sheet
        // opens on page 1.
        store.CreateKey(kOptionsKey);
        store.WriteInt(kOptionsKey, "FirstRun", 0);
        store.WriteInt(kOptionsKey, "OptStartPageIndex", 1);
        CMainDlg window(&store);
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* sheet = qobject_cast<COptSheet*>(QApplication::activeModalWidget());
            QVERIFY(sheet);
            shown = true;
            QCOMPARE(sheet->windowTitle(), QString("Options"));
            QCOMPARE(sheet->ActiveIndex(), 1);
            // After OK, this choice has to appear as an ID3TagType of 0, both in the engine and in
            // the store.
            Control<QRadioButton>(*sheet, 1, "1171")->click();
            sheet->findChild<QPushButton*>("IDOK")->click();
        });
        // OnCommand blocks while the modal sheet is open, and the queued lambda closes it.
        window.OnCommand(kCmdOptions);
        QVERIFY(shown);
        QCOMPARE(window.Engine().GetSettings().ID3TagType, 0);
        // The value -1 can never be the expected result, and ReadInt must also report that it
        // found the key.
        int32_t stored = -1;
        QVERIFY(store.ReadInt(kOptionsKey, "ID3TagType", stored));
        QCOMPARE(stored, 0);
    }
};

// QTEST_MAIN creates the application object and runs each private slot in turn. The moc include
// that follows is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(OptionsRoundTripTest)
#include "optionsroundtrip_test.moc"
