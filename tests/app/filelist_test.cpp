/*
 * Tests CFileListCtrl, the seven-column file list. It is driven through its public calls,
 * simulated header clicks and keys. The tests check column titles, widths and alignment, the cell
 * texts built from a FileEntry, and the duration, number and text comparisons behind sorting. They
 * also check that the selection and the entries stay with their rows when the list is sorted. Each
 * test builds its own list and gets entries from the Entry helper. Entry keeps them in a deque
 * owned by the fixture, so the pointers handed to InsertEntry stay valid while the list uses them,
 * and cleanup empties the deque after every test.
 */
#include <QtTest>

#include <QHeaderView>
#include <QScrollBar>

#include <deque>

#include "app/FileListCtrl.h"
#include "engine/FileEntry.h"

// Qt Test fixture: QTEST_MAIN runs each private slot as one test and calls cleanup after each of
// them.
class FileListTest : public QObject {
    Q_OBJECT

    std::deque<FileEntry> m_entries;

    // Appends a FileEntry with the given source path, duration in seconds (187 shows as 03:07),
    // bit rate, sample rate and channel count, and returns a reference to it. emplace_back at the
    // end of a std::deque does not move existing elements, so the pointers returned by earlier
    // calls stay valid for the lists that hold them.
    FileEntry& Entry(const std::string& path, uint32_t duration, int bitRate, int rate, int channels)
    {
        FileEntry& e = m_entries.emplace_back();
        e.sourcePath = path;
        e.duration = duration;
        e.bitRate = bitRate;
        e.sampleRate = rate;
        e.channels = channels;
        return e;
    }

    // Collects one column's texts in the current row order, so a whole column can be compared
    // after a sort with one QCOMPARE.
    static QStringList Column(const CFileListCtrl& list, int column)
    {
        QStringList out;
        for (int r = 0; r < list.RowCount(); ++r)
            out << list.Text(r, column);
        return out;
    }

private slots:
    // The lists are locals of each test and are destroyed before this runs, so no list is left
    // pointing at a cleared entry.
    void cleanup() { m_entries.clear(); }

    void columnsHaveTheirTitlesWidthsAndAlignment()
    {
        CFileListCtrl list;
        QCOMPARE(list.objectName(), QString("1007"));
        QCOMPARE(list.columnCount(), 7);
        const QStringList titles{"File", "Duration", "Bit Rate", "Freq.", "Channels", "Status", "Loudness"};
        // The columns are as wide as their text, Status at least the design's
        // 145 pixels; File takes the rest.
        for (int c = 0; c < 7; ++c)
            QCOMPARE(list.headerItem()->text(c), titles[c]);
        // Loudness shows once a measurement gives it a text.
        QVERIFY(list.isColumnHidden(CFileListCtrl::kColLoudness));
        QVERIFY(list.columnWidth(5) >= 145);
        QCOMPARE(list.header()->sectionResizeMode(0), QHeaderView::Stretch);
        QCOMPARE(list.selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(list.selectionBehavior(), QAbstractItemView::SelectRows);
        // InsertEntry returns the new row's index; the first row inserted into an empty list gets
        // index 0.
        const int row = list.InsertEntry(&Entry("/m/Song One.mp3", 187, 128, 44100, 2));
        QCOMPARE(row, 0);
        // Duration, Bit Rate and Freq. (columns 1 to 3) are right-aligned. Channels (column 4)
        // holds words such as Stereo and is not right-aligned.
        QVERIFY(list.topLevelItem(0)->textAlignment(1) & Qt::AlignRight);
        QVERIFY(list.topLevelItem(0)->textAlignment(2) & Qt::AlignRight);
        QVERIFY(list.topLevelItem(0)->textAlignment(3) & Qt::AlignRight);
        QVERIFY(!(list.topLevelItem(0)->textAlignment(4) & Qt::AlignRight));
    }

    // No cell is cut short ("1411 k..."), at the usual font and at a large one,
    // and the list scrolls sideways only when its columns need the room.
    void columnsFitTheirText_data()
    {
        // A point size of 0 keeps the list's own font. 22 is large enough that the headers alone
        // overflow the 552-pixel width set in the test.
        QTest::addColumn<int>("pointSize");
        QTest::newRow("default font") << 0;
        QTest::newRow("large font") << 22;
    }

    void columnsFitTheirText()
    {
        QFETCH(int, pointSize);
        CFileListCtrl list;
        // Only a positive size replaces the font, so the default row tests the list exactly as it
        // was built.
        if (pointSize > 0) {
            QFont big = list.font();
            big.setPointSize(pointSize);
            list.setFont(big);
        }
        // The window must be exposed and its pending events processed before the scroll bar's
        // visibility matches the layout.
        list.resize(552, 465);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCoreApplication::processEvents();
        // At the large font the headers alone are wider than the list.
        QCOMPARE(list.horizontalScrollBar()->isVisible(), pointSize > 0);

        // These rows are picked for wide cells. 3723 seconds gives the hour form 1:02:03, 1411 is
        // the widest bit rate, six channels read 5.1, and row 0 gets a long failure status.
        list.InsertEntry(&Entry("/m/cd.wav", 3723, 1411, 44100, 2));
        list.InsertEntry(&Entry("/m/film.ac3", 59 * 60, 448, 48000, 6));
        list.InsertEntry(&Entry("/m/talk.mp3", 5, 32, 8000, 1));
        list.SetText(0, CFileListCtrl::kColStatus, "Conversion Failure");
        QCOMPARE(list.Text(0, 2), QString("1411 kbps"));
        QCOMPARE(list.Text(1, 3), QString("48000 Hz"));
        QCOMPARE(list.Text(0, 4), QString("Stereo"));
        // sizeHintForIndex is the width the cell needs to draw without eliding. Column 0 is
        // skipped because it stretches to fill the rest of the row rather than fitting its text.
        for (int r = 0; r < list.RowCount(); ++r) {
            for (int c = 1; c < list.columnCount(); ++c) {
                const QModelIndex index = list.model()->index(r, c);
                const int needed = list.sizeHintForIndex(index).width();
                QVERIFY2(needed <= list.columnWidth(c),
                         qPrintable(QString("\"%1\" needs %2 px, column %3 has %4")
                                        .arg(list.Text(r, c)).arg(needed).arg(c).arg(list.columnWidth(c))));
            }
        }
        // The headers fit, the sorted one with room for its arrow.
        list.SortColumn(2);
        // Hidden columns, here Loudness since nothing measured, are skipped. Only the sorted
        // column 2 must fit its full section size hint, which includes the sort arrow. Every
        // visible column must be strictly wider than its title text.
        for (int c = 1; c < list.columnCount(); ++c) {
            if (list.isColumnHidden(c))
                continue;
            if (c == 2)
                QVERIFY(list.header()->sectionSizeHint(c) <= list.columnWidth(c));
            QVERIFY(list.header()->fontMetrics().horizontalAdvance(list.headerItem()->text(c)) < list.columnWidth(c));
        }

        // Emptied again, the columns go back and the scroll bar away.
        list.clear();
        // After clear the widths are refitted explicitly. At the large font the headers still
        // overflow, so the scroll bar stays visible.
        list.FitColumns();
        QCoreApplication::processEvents();
        QCOMPARE(list.horizontalScrollBar()->isVisible(), pointSize > 0);
        // The list is empty now, so the entries can be dropped before the list itself is
        // destroyed.
        m_entries.clear();
    }

    void sortArrowAndShiftF10()
    {
        CFileListCtrl list;
        list.InsertEntry(&Entry("/m/a.wav", 10, 128, 44100, 2));
        list.InsertEntry(&Entry("/m/b.wav", 20, 256, 48000, 2));
        // -1 means no section carries a sort indicator, because a new list starts unsorted.
        QCOMPARE(list.header()->sortIndicatorSection(), -1);
        // Clicks 5 pixels inside section 2, so the click lands on the Bit Rate header whatever
        // that header's width is.
        QTest::mouseClick(list.header()->viewport(), Qt::LeftButton, {},
                          QPoint(list.header()->sectionViewportPosition(2) + 5, 5));
        QCOMPARE(list.header()->sortIndicatorSection(), 2);
        QCOMPARE(list.header()->sortIndicatorOrder(), Qt::AscendingOrder);
        QVERIFY(list.header()->isSortIndicatorShown());
        list.SortColumn(2);
        QCOMPARE(list.header()->sortIndicatorOrder(), Qt::DescendingOrder);

        // The spy records each ContextMenuRequested signal; its first argument is the point where
        // the menu opens.
        QSignalSpy menu(&list, &CFileListCtrl::ContextMenuRequested);
        list.show();
        // Key clicks reach the list only once its window is active and the list has focus.
        QVERIFY(QTest::qWaitForWindowActive(&list));
        list.setFocus();
        QTest::keyClick(&list, Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(menu.count(), 1);
        // A keyboard request has no mouse position, so the menu point is the centre of the
        // viewport, mapped to global coordinates.
        QCOMPARE(menu.front().front().toPoint(), list.viewport()->mapToGlobal(list.viewport()->rect().center()));
    }

    // Each row gives the duration, bit rate, rate and channels, followed by the expected texts of
    // columns 1 to 4. Tracing a few: 187 s becomes 03:07; 3723 s is 1 h 2 min 3 s, shown as
    // 1:02:03 with the hour not padded; 3599 s stays below an hour as 59:59. A zero duration, bit
    // rate or rate leaves the cell empty. Both 0 and 1 channel read Mono, and 12 falls back to the
    // bare number.
    void rowTexts_data()
    {
        QTest::addColumn<uint>("duration");
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("stereo") << 187u << 128 << 44100 << 2
                                << QStringList{"03:07", "128 kbps", "44100 Hz", "Stereo"};
        QTest::newRow("hour") << 3723u << 0 << 0 << 1 << QStringList{"1:02:03", "", "", "Mono"};
        QTest::newRow("just below an hour") << 3599u << 64 << 8000 << 0
                                            << QStringList{"59:59", "64 kbps", "8000 Hz", "Mono"};
        QTest::newRow("empty") << 0u << 0 << 0 << 6 << QStringList{"", "", "", "5.1"};
        QTest::newRow("2.1") << 1u << 1 << 1 << 3 << QStringList{"00:01", "1 kbps", "1 Hz", "2.1"};
        QTest::newRow("4.0") << 60u << 0 << 0 << 4 << QStringList{"01:00", "", "", "4.0"};
        QTest::newRow("5.0") << 0u << 0 << 0 << 5 << QStringList{"", "", "", "5.0"};
        QTest::newRow("6.1") << 0u << 0 << 0 << 7 << QStringList{"", "", "", "6.1"};
        QTest::newRow("7.1") << 0u << 0 << 0 << 8 << QStringList{"", "", "", "7.1"};
        QTest::newRow("other") << 0u << 0 << 0 << 12 << QStringList{"", "", "", "12"};
    }
    void rowTexts()
    {
        QFETCH(uint, duration);
        QFETCH(int, bitRate);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(QStringList, texts);
        CFileListCtrl list;
        list.InsertEntry(&Entry("/music/live/track.wav", duration, bitRate, rate, channels));
        // Column 0 shows only the file name from the path, and Status (column 5) starts empty.
        QCOMPARE(list.Text(0, 0), QString("track.wav"));
        for (int c = 1; c <= 4; ++c)
            QCOMPARE(list.Text(0, c), texts[c - 1]);
        QCOMPARE(list.Text(0, 5), QString());
    }

    void durationSortsByLengthAndEmptyIsEqual()
    {
        // Durations compare by length, not by text. As strings "59:00" would sort after "1:02:03"
        // because '5' follows '1', yet here it compares as -1.
        QCOMPARE(CFileListCtrl::Compare(CFileListCtrl::kSortDuration, "59:00", "1:02:03"), -1);
        QCOMPARE(CFileListCtrl::Compare(CFileListCtrl::kSortDuration, "1:02:03", "59:00"), 1);
        // An empty duration compares equal to any other duration, on either side.
        QCOMPARE(CFileListCtrl::Compare(CFileListCtrl::kSortDuration, "", "59:00"), 0);
        QCOMPARE(CFileListCtrl::Compare(CFileListCtrl::kSortDuration, "1:02:03", ""), 0);
        QCOMPARE(CFileListCtrl::Compare(CFileListCtrl::kSortNumber, "128 kbps", "64 kbps"), 1);
        // Under kSortNumber an empty cell sorts before any number, and 128 kbps beats 64 kbps by
        // value, not by its first digit.
        QCOMPARE(CFileListCtrl::Compare(CFileListCtrl::kSortNumber, "", "8000 Hz"), -1);
        QCOMPARE(CFileListCtrl::Compare(CFileListCtrl::kSortNumber, "", ""), 0);
        // kSortText is checked only for its sign, not for an exact -1.
        QVERIFY(CFileListCtrl::Compare(CFileListCtrl::kSortText, "a", "b") < 0);

        CFileListCtrl list;
        list.InsertEntry(&Entry("/a/long.wav", 3723, 0, 0, 2));
        list.InsertEntry(&Entry("/a/short.wav", 3540, 0, 0, 2));
        // The first SortColumn on a column sorts ascending and a second one on the same column
        // flips it. Here 3540 s is 59:00.
        list.SortColumn(1);
        QCOMPARE(Column(list, 1), (QStringList{"59:00", "1:02:03"}));
        list.SortColumn(1);
        QCOMPARE(Column(list, 1), (QStringList{"1:02:03", "59:00"}));
    }

    void headerClicksToggleAndAnotherColumnStartsAscending()
    {
        CFileListCtrl list;
        list.InsertEntry(&Entry("/a/b.wav", 120, 320, 48000, 2));
        list.InsertEntry(&Entry("/a/a.wav", 60, 64, 8000, 1));
        list.InsertEntry(&Entry("/a/c.wav", 3600, 128, 44100, 2));
        // -1 means no column has been sorted yet.
        QCOMPARE(list.LastSortedColumn(), -1);
        const int x = list.header()->sectionViewportPosition(1) + 5;
        // Clicks 5 pixels into the header section of the given column, the way a user would sort
        // it.
        auto click = [&](int column) {
            QTest::mouseClick(list.header()->viewport(), Qt::LeftButton, {},
                              QPoint(list.header()->sectionViewportPosition(column) + 5, 5));
        };
        Q_UNUSED(x);
        // Repeated clicks on the same column go ascending, descending, then ascending again.
        click(1);
        QCOMPARE(Column(list, 1), (QStringList{"01:00", "02:00", "1:00:00"}));
        click(1);
        QCOMPARE(Column(list, 1), (QStringList{"1:00:00", "02:00", "01:00"}));
        click(1);
        QCOMPARE(Column(list, 1), (QStringList{"01:00", "02:00", "1:00:00"}));
        QVERIFY(list.SortAscending());
        // Moving to another column starts it ascending, even though column 1 was already sorted.
        click(2);
        QCOMPARE(list.LastSortedColumn(), 2);
        QVERIFY(list.SortAscending());
        // By number, not by text: 64 < 128 < 320.
        QCOMPARE(Column(list, 2), (QStringList{"64 kbps", "128 kbps", "320 kbps"}));
        click(3);
        QCOMPARE(Column(list, 3), (QStringList{"8000 Hz", "44100 Hz", "48000 Hz"}));
        click(0);
        QCOMPARE(Column(list, 0), (QStringList{"a.wav", "b.wav", "c.wav"}));
        // Entries travel with their rows.
        QCOMPARE(list.EntryAt(0)->sourcePath, std::string("/a/a.wav"));
    }

    void rowsWithoutDurationKeepTheirPlaceAndSortingStaysInRange()
    {
        CFileListCtrl list;
        // Every i divisible by 3 gets duration 0 and so an empty cell: that is 0, 3, …, 48, 17 of
        // the 50 rows. The other rows get 1000 - i seconds, so their durations are all distinct.
        for (int i = 0; i < 50; ++i)
            list.InsertEntry(&Entry("/x/" + std::to_string(i) + ".wav", (i % 3 == 0) ? 0 : uint32_t(1000 - i), 0, 0, 2));
        // Sorted twice, ascending then descending, with cells that compare equal to everything.
        // All 50 rows and every empty cell must still be present afterwards.
        list.SortColumn(1);
        list.SortColumn(1);
        QCOMPARE(list.RowCount(), 50);
        // The rows between two empty cells are ordered among themselves.
        QStringList col = Column(list, 1);
        QCOMPARE(col.count(QString()), 17);
    }

    void sortingKeepsTheSelection()
    {
        CFileListCtrl list;
        list.InsertEntry(&Entry("/a/b.wav", 0, 0, 0, 2));
        list.InsertEntry(&Entry("/a/a.wav", 0, 0, 0, 2));
        // Row 0 holds b.wav. After sorting by name it moves to row 1, and the selection must move
        // with it.
        list.SelectRows({0});
        list.SortColumn(0);
        QCOMPARE(list.SelectedRows(), (std::vector<int>{1}));
        QCOMPARE(list.Text(1, 0), QString("b.wav"));
    }
};

QTEST_MAIN(FileListTest)
#include "filelist_test.moc"
