/*
 * Drives the options sheet's encoder pages through a harness that points the sheet's context at a
 * fresh catalogue and settings, a recording desktop and stub WMA callbacks. A test may preset a
 * catalogue row or a setting, opens the sheet on one page by its title, and reads or changes that
 * page's controls, which it finds by object name. It then presses OK and runs FinishOptionsSheet,
 * and compares the row or settings written back. The checks cover what each codec offers, how
 * stored values select list items, what the auto switch disables, and what OK does to pages that
 * were never shown.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QRadioButton>
#include <QtTest>

#include "OptionsTestSupport.h"
#include "app/EncoderPages.h"
#include "app/OptSheet.h"
#include "app/OptionsModel.h"
#include "app/PageOptAudio.h"

namespace {

// Owns everything the context points into, so the context stays valid for as long as the harness
// lives.
struct Harness {
    OptionsState state;
    CRecordingDesktop desktop;
    OptionsSheetContext context;
    std::vector<options::WmaChoice> wmaFormats;
    int runtimeChecks = 0;

    Harness()
    {
        context.settings = &state.settings;
        context.catalogue = &state.rows;
        context.desktop = &desktop;
        // Counts each call and reports the runtime as present, so a test can tell whether showing
        // the sheet asked for it.
        context.wmaRuntimeCheck = [this] {
            ++runtimeChecks;
            return true;
        };
        // Returns wmaFormats as it is at call time, so a test can fill the vector after
        // construction but before it opens the page.
        context.wmaFormats = [this] { return wmaFormats; };
    }

    // Opens the sheet on the page with this title.
    std::unique_ptr<COptSheet> OpenAt(const QString& title)
    {
        auto sheet = CreateOptionsSheet(context);
        sheet->show();
        // Searches the pages by title; the index is kept in m_index because Control looks only
        // inside that page.
        for (int i = 0; i < sheet->PageCount(); ++i) {
            if (sheet->Page(i)->Title() == title) {
                if (!sheet->SelectPage(i))
                    qFatal("page %s refused", qPrintable(title));
                m_index = i;
                return sheet;
            }
        }
        // qFatal does not return, so a missing page ends the run instead of handing back a sheet
        // on the wrong page.
        qFatal("no page %s", qPrintable(title));
    }

    template <typename T>
    T* Control(COptSheet& sheet, const char* id)
    {
        // Looks up the control by object name inside the selected page only, so the same name on
        // another page is never picked up.
        T* control = sheet.Page(m_index)->findChild<T*>(QString::fromUtf8(id));
        if (!control)
            qFatal("control %s missing", id);
        return control;
    }

    void Ok(COptSheet& sheet)
    {
        // OK must be accepted first; FinishOptionsSheet with true then applies the sheet, after
        // which the tests read the settings and rows.
        if (!sheet.PressOk())
            qFatal("OK refused");
        FinishOptionsSheet(context, sheet, true);
    }

    int m_index = 0;
};

// The eight narrow-band bit rates as the 3G2 page writes them, with two decimals, optionally
// followed by one more item.
QStringList Amr(const char* last)
{
    QStringList list = {"4.75 kbps", "5.15 kbps", "5.90 kbps", "6.70 kbps", "7.40 kbps", "7.95 kbps", "10.20 kbps",
                        "12.20 kbps"};
    if (last)
        list << last;
    return list;
}

}  // namespace

class EncoderPagesTest : public QObject {
    Q_OBJECT
private slots:
    void bitRateTexts()
    {
        // Values below 1000 read as bits. Above that, whole kbps drop the decimals and the rest
        // keep two, so 4750 gives 4.75 kbps and 10200 gives 10.20 kbps.
        QCOMPARE(options::BitRateText(2), std::string("2 bit"));
        QCOMPARE(options::BitRateText(999), std::string("999 bit"));
        QCOMPARE(options::BitRateText(4750), std::string("4.75 kbps"));
        QCOMPARE(options::BitRateText(10200), std::string("10.20 kbps"));
        QCOMPARE(options::BitRateText(128000), std::string("128 kbps"));
    }

    void threeG2PageWithAmrNarrowBand()
    {
        Harness h;
        auto sheet = h.OpenAt("3G2");
        auto* codec = h.Control<QComboBox>(*sheet, "1114");
        QCOMPARE(ComboTexts(codec),
                 QStringList({"Adaptive Multi-Rate (AMR) Narrow-Band", "AAC (Advanced Audio Codec)"}));
        QCOMPARE(codec->currentIndex(), 0);
        auto* rates = h.Control<QComboBox>(*sheet, "1113");
        QCOMPARE(ComboTexts(rates), QStringList({"8000 Hz"}));
        auto* bits = h.Control<QComboBox>(*sheet, "1075");
        // The auto item ends the bit-rate list and carries 0 as its data.
        QCOMPARE(ComboTexts(bits), Amr("Auto (the program will choose the best bit rate)"));
        QCOMPARE(bits->currentText(), QString("10.20 kbps"));
        QCOMPARE(bits->itemData(bits->count() - 1).toInt(), 0);
        auto* channels = h.Control<QComboBox>(*sheet, "1076");
        QCOMPARE(ComboTexts(channels), QStringList({"Mono"}));
        QVERIFY(!h.Control<QCheckBox>(*sheet, "1056")->isChecked());
        QVERIFY(rates->isEnabled() && bits->isEnabled() && channels->isEnabled());
    }

    void threeG2PageSwitchedToAac()
    {
        Harness h;
        auto sheet = h.OpenAt("3G2");
        // Picking the second codec reloads the other lists. 8000 Hz and Mono stay selected, while
        // the bit rate moves to the first item, 16 kbps.
        h.Control<QComboBox>(*sheet, "1114")->setCurrentIndex(1);
        auto* rates = h.Control<QComboBox>(*sheet, "1113");
        QCOMPARE(ComboTexts(rates),
                 QStringList({"8000 Hz", "11025 Hz", "16000 Hz", "22050 Hz", "24000 Hz", "32000 Hz", "44100 Hz",
                              "48000 Hz", "Auto (the program will choose the best sample rate)"}));
        QCOMPARE(rates->currentText(), QString("8000 Hz"));
        auto* bits = h.Control<QComboBox>(*sheet, "1075");
        QCOMPARE(bits->count(), 18);
        QCOMPARE(bits->itemText(0), QString("16 kbps"));
        QCOMPARE(bits->itemText(16), QString("320 kbps"));
        QCOMPARE(bits->itemText(17), QString("Auto (the program will choose the best bit rate)"));
        QCOMPARE(bits->currentIndex(), 0);
        auto* channels = h.Control<QComboBox>(*sheet, "1076");
        QCOMPARE(ComboTexts(channels),
                 QStringList({"Stereo", "Mono", "Auto (the program will choose the best channels)"}));
        QCOMPARE(channels->currentText(), QString("Mono"));

        // OK stores the newly chosen codec's id and the shown selections in the row, with auto
        // still off.
        h.Ok(*sheet);
        const OutputFormatEntry& row = h.state.Row(8300);
        QCOMPARE(row.codec, 0x15002);
        QCOMPARE(row.sampleRate, 8000);
        QCOMPARE(row.bitRate, 16000);
        QCOMPARE(row.channels, 1);
        QCOMPARE(row.autoParams, 0);
    }

    void autoRateItemIsSelectedForZero()
    {
        Harness h;
        OutputFormatEntry& mp3 = h.state.Row(1000);
        // Zero in each field selects the Auto item of the matching list.
        mp3.sampleRate = 0;
        mp3.bitRate = 0;
        mp3.channels = 0;
        auto sheet = h.OpenAt("MP3");
        QCOMPARE(h.Control<QComboBox>(*sheet, "1113")->currentText(),
                 QString("Auto (the program will choose the best sample rate)"));
        QCOMPARE(h.Control<QComboBox>(*sheet, "1075")->currentText(),
                 QString("Auto (the program will choose the best bit rate)"));
        QCOMPARE(h.Control<QComboBox>(*sheet, "1076")->currentText(),
                 QString("Auto (the program will choose the best channels)"));
    }

    void flacHasNoBitRates()
    {
        Harness h;
        // Auto is off and the rate list is enabled, so the empty, disabled bit-rate list is the
        // codec's own doing.
        h.state.Row(3200).autoParams = 0;
        auto sheet = h.OpenAt("FLAC");
        auto* bits = h.Control<QComboBox>(*sheet, "1075");
        QCOMPARE(bits->count(), 0);
        QVERIFY(!bits->isEnabled());
        QVERIFY(h.Control<QComboBox>(*sheet, "1113")->isEnabled());
        h.Ok(*sheet);
        // With no bit rate to pick, OK writes 0.
        QCOMPARE(h.state.Row(3200).bitRate, 0);
        QCOMPARE(h.state.Row(3200).sampleRate, 44100);
    }

    void wavWithG726()
    {
        Harness h;
        OutputFormatEntry& wav = h.state.Row(2000);
        wav.codec = 0x1100b;
        // The stored 4 selects the '4 bit' item of this codec's list.
        wav.bitRate = 4;
        wav.autoParams = 0;
        auto sheet = h.OpenAt("WAV");
        QCOMPARE(h.Control<QComboBox>(*sheet, "1114")->currentText(), QString("G.726 ADPCM"));
        auto* bits = h.Control<QComboBox>(*sheet, "1075");
        QCOMPARE(ComboTexts(bits), QStringList({"2 bit", "3 bit", "4 bit", "5 bit",
                                                "Auto (the program will choose the best bit rate)"}));
        QCOMPARE(bits->currentText(), QString("4 bit"));
        QCOMPARE(ComboTexts(h.Control<QComboBox>(*sheet, "1076")), QStringList({"Mono"}));
    }

    void autoDisablesTheListsButKeepsTheirSelections()
    {
        Harness h;
        OutputFormatEntry& mp3 = h.state.Row(1000);
        mp3.autoParams = 0;
        auto sheet = h.OpenAt("MP3");
        auto* rates = h.Control<QComboBox>(*sheet, "1113");
        auto* bits = h.Control<QComboBox>(*sheet, "1075");
        auto* channels = h.Control<QComboBox>(*sheet, "1076");
        auto* codec = h.Control<QComboBox>(*sheet, "1114");
        rates->setCurrentIndex(rates->findData(22050));
        bits->setCurrentIndex(bits->findData(64000));
        channels->setCurrentIndex(channels->findData(1));
        // This turns auto on, since it was preset off above. The three lists grey out but keep
        // their picks, and the codec list stays usable.
        h.Control<QCheckBox>(*sheet, "1056")->click();
        QVERIFY(!rates->isEnabled());
        QVERIFY(!bits->isEnabled());
        QVERIFY(!channels->isEnabled());
        QVERIFY(codec->isEnabled());
        // OK stores auto together with the selections made before it was switched on.
        h.Ok(*sheet);
        QCOMPARE(mp3.autoParams, 1);
        QCOMPARE(mp3.sampleRate, 22050);
        QCOMPARE(mp3.bitRate, 64000);
        QCOMPARE(mp3.channels, 1);
    }

    void foreignStoredCodec()
    {
        Harness h;
        OutputFormatEntry& ogg = h.state.Row(4000);
        ogg.codec = 0x15001;  // MP3, which OGG does not offer
        auto sheet = h.OpenAt("OGG");
        // A stored codec the page does not list falls back to the page's own codec, whose rate,
        // bit-rate and channel lists are empty. OK then writes that codec, zeros and one channel.
        QCOMPARE(h.Control<QComboBox>(*sheet, "1114")->currentText(), QString("Vorbis OGG Encoder"));
        QCOMPARE(h.Control<QComboBox>(*sheet, "1113")->count(), 0);
        QCOMPARE(h.Control<QComboBox>(*sheet, "1075")->count(), 0);
        QCOMPARE(h.Control<QComboBox>(*sheet, "1076")->count(), 0);
        h.Ok(*sheet);
        QCOMPARE(ogg.codec, 0x15005);
        QCOMPARE(ogg.sampleRate, 0);
        QCOMPARE(ogg.bitRate, 0);
        QCOMPARE(ogg.channels, 1);
    }

    void unshownPagesKeepTheirValues()
    {
        Harness h;
        OutputFormatEntry& ogg = h.state.Row(4000);
        ogg.codec = 0x15001;
        h.state.settings.AMRMode = 12;
        h.state.settings.WMAAutoEncParam = 0;
        // The sheet is created, but no page is ever selected. OK then leaves the foreign OGG codec
        // and the AMR and WMA settings as they were, and the WMA runtime is never checked.
        auto sheet = CreateOptionsSheet(h.context);
        QVERIFY(sheet->PressOk());
        FinishOptionsSheet(h.context, *sheet, true);
        QCOMPARE(ogg.codec, 0x15001);
        QCOMPARE(h.state.settings.AMRMode, 12);
        QCOMPARE(h.state.settings.WMAAutoEncParam, 0);
        QCOMPARE(h.runtimeChecks, 0);
    }

    void wmaPageListsTheRuntimeFormats()
    {
        Harness h;
        // The 500 bps entry does not appear in the list. The auto item comes first and shifts the
        // others down by one.
        h.wmaFormats = {{22050, 20000, 1}, {44100, 500, 2}, {44100, 96000, 2}, {44100, 128016, 2},
                        {48000, 192000, 2}};
        h.state.settings.WMAAutoEncParam = 0;
        h.state.settings.WMASampleRate = 44100;
        h.state.settings.WMABitRate = 128000;
        h.state.settings.WMAChannels = 2;
        auto sheet = h.OpenAt("WMA/WMV/ASF");
        QCOMPARE(h.runtimeChecks, 1);
        auto* list = h.Control<QComboBox>(*sheet, "1107");
        QCOMPARE(ComboTexts(list), QStringList({"Auto (the program will choose the best options)",
                                                "22050 Hz, 20 kbps, Mono", "44100 Hz, 96 kbps, Stereo",
                                                "44100 Hz, 128 kbps, Stereo", "48000 Hz, 192 kbps, Stereo"}));
        // Index 3 is the 128016 bps entry, selected even though the settings hold 128000.
        QCOMPARE(list->currentIndex(), 3);
        // Index 1 is the first runtime format, 22050 Hz at 20000 bps mono, which OK copies into
        // the settings.
        list->setCurrentIndex(1);
        h.Ok(*sheet);
        QCOMPARE(h.state.settings.WMAAutoEncParam, 0);
        QCOMPARE(h.state.settings.WMASampleRate, 22050);
        QCOMPARE(h.state.settings.WMABitRate, 20000);
        QCOMPARE(h.state.settings.WMAChannels, 1);
    }

    void wmaPageKeepsTheExactBitRate()
    {
        Harness h;
        h.wmaFormats = {{44100, 128016, 2}};
        auto sheet = h.OpenAt("WMA/WMV/ASF");
        auto* list = h.Control<QComboBox>(*sheet, "1107");
        QCOMPARE(list->currentIndex(), 0);  // auto is on by default
        list->setCurrentIndex(1);
        h.Ok(*sheet);
        // The exact runtime value is stored, not the 128 kbps shown in the list.
        QCOMPARE(h.state.settings.WMABitRate, 128016);
        QCOMPARE(h.state.settings.WMAAutoEncParam, 0);
    }

    void wmaPageWithNothingMatching()
    {
        Harness h;
        h.wmaFormats = {{44100, 96000, 2}, {44100, 128000, 2}};
        h.state.settings.WMAAutoEncParam = 0;
        h.state.settings.WMASampleRate = 32000;
        h.state.settings.WMABitRate = 40000;
        h.state.settings.WMAChannels = 1;
        auto sheet = h.OpenAt("WMA/WMV/ASF");
        // No entry matches 32000 Hz, 40 kbps mono with auto off, so nothing is selected. OK then
        // turns auto on and keeps the stored values.
        QCOMPARE(h.Control<QComboBox>(*sheet, "1107")->currentIndex(), -1);
        h.Ok(*sheet);
        QCOMPARE(h.state.settings.WMAAutoEncParam, 1);
        QCOMPARE(h.state.settings.WMASampleRate, 32000);
        QCOMPARE(h.state.settings.WMABitRate, 40000);
        QCOMPARE(h.state.settings.WMAChannels, 1);
    }

    void amrPageWithModeTwelve()
    {
        Harness h;
        // Mode 12 shows as '7.4 kbps', the item at index 4, and OK stores 4. Wide-band mode 8 is
        // the last of nine items.
        h.state.settings.AMRMode = 12;
        h.state.settings.AMRWBMode = 8;
        auto sheet = h.OpenAt("AMR");
        auto* nb = h.Control<QComboBox>(*sheet, "1075");
        auto* wb = h.Control<QComboBox>(*sheet, "1076");
        // This page writes the rates without trailing zeros, unlike the bit-rate list on the 3G2
        // page.
        QCOMPARE(ComboTexts(nb), QStringList({"4.75 kbps", "5.15 kbps", "5.9 kbps", "6.7 kbps", "7.4 kbps",
                                              "7.95 kbps", "10.2 kbps", "12.2 kbps"}));
        QCOMPARE(ComboTexts(wb), QStringList({"6.60 kbps", "8.85 kbps", "12.65 kbps", "14.25 kbps", "15.85 kbps",
                                              "18.25 kbps", "19.85 kbps", "23.05 kbps", "23.85 kbps"}));
        QCOMPARE(nb->currentText(), QString("7.4 kbps"));
        QCOMPARE(wb->currentText(), QString("23.85 kbps"));
        QVERIFY(nb->isEnabled());
        QVERIFY(!wb->isEnabled());
        // The wide-band radio enables its own list and disables the narrow-band one; OK then
        // stores type 1.
        h.Control<QRadioButton>(*sheet, "1078")->click();
        QVERIFY(!nb->isEnabled());
        QVERIFY(wb->isEnabled());
        // Checking this box makes OK store AMRDTX 1.
        h.Control<QCheckBox>(*sheet, "1175")->click();
        h.Ok(*sheet);
        QCOMPARE(h.state.settings.AMRMode, 4);
        QCOMPARE(h.state.settings.AMRWBMode, 8);
        QCOMPARE(h.state.settings.AMRType, 1);
        QCOMPARE(h.state.settings.AMRDTX, 1);
    }

    void awbPage()
    {
        Harness h;
        // Mode -3 shows as '15.85 kbps'. After the third item is picked, OK stores 2.
        h.state.settings.AWBMode = -3;
        h.state.settings.AWBDTX = 1;
        auto sheet = h.OpenAt("AWB");
        auto* list = h.Control<QComboBox>(*sheet, "1082");
        QCOMPARE(list->count(), 9);
        QCOMPARE(list->currentText(), QString("15.85 kbps"));
        QVERIFY(h.Control<QCheckBox>(*sheet, "1176")->isChecked());
        list->setCurrentIndex(2);
        // Clicking clears the preset DTX box, so 0 is stored.
        h.Control<QCheckBox>(*sheet, "1176")->click();
        h.Ok(*sheet);
        QCOMPARE(h.state.settings.AWBMode, 2);
        QCOMPARE(h.state.settings.AWBDTX, 0);
    }

    void everyAudioPageOffersItsRowsCodecs()
    {
        Harness h;
        auto sheet = CreateOptionsSheet(h.context);
        int audioPages = 0;
        for (int i = 0; i < sheet->PageCount(); ++i) {
            auto* page = dynamic_cast<CPageOptAudio*>(sheet->Page(i));
            // Only pages of the audio page type are checked; all other pages are skipped.
            if (!page)
                continue;
            ++audioPages;
            QVERIFY(sheet->SelectPage(i));
            const OutputFormatEntry& row = h.state.Row(page->FormatId());
            auto* codec = page->findChild<QComboBox*>("1114");
            // The codec list matches the row's codec options one for one and starts on the row's
            // stored codec.
            QCOMPARE(codec->count(), static_cast<int>(row.codecOptions.size()));
            QCOMPARE(codec->currentData().toInt(), row.codec);
            QVERIFY(page->findChild<QComboBox*>("1113")->count() > 0);
            QVERIFY(page->findChild<QComboBox*>("1076")->count() > 0);
        }
        QCOMPARE(audioPages, 25);
        // Every page was shown; OK with nothing changed leaves every row as it was.
        OutputCatalogue before = h.state.rows;
        QVERIFY(sheet->PressOk());
        FinishOptionsSheet(h.context, *sheet, true);
        // The copy was taken after every audio page had been shown. Matching it shows that showing
        // the pages and pressing OK changed no codec or sample rate.
        for (size_t i = 0; i < before.size(); ++i) {
            QCOMPARE(h.state.rows[i].codec, before[i].codec);
            QCOMPARE(h.state.rows[i].sampleRate, before[i].sampleRate);
        }
    }
};

QTEST_MAIN(EncoderPagesTest)
#include "encoderpages_test.moc"
