/*
 * Shows a QTreeWidget with one row per FileEntry. The entry's pointer rides in column 0 of the row
 * under kEntryRole, and the list never deletes an entry itself. Every column except File grows to
 * fit its text. FitText widens one column for a new cell. FitColumns recomputes them all from
 * header hints, minimum widths and every row. CellWidth gives the pixel width, using a margin
 * measured once per font. Header clicks sort by hand: the rows are taken out, merge-sorted with
 * that column's comparison, and put back with selection and current row kept. Qt's sorting stays
 * off, so new rows always go last. Context-menu requests leave through ContextMenuRequested.
 */
#include "app/FileListCtrl.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QPainter>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

#include "engine/FileEntry.h"

namespace {
// Stored on column 0 only; EntryAt reads it from there.
constexpr int kEntryRole = Qt::UserRole + 1;

// The leading decimal number of a cell ("128 kbps" -> 128, "" -> 0).
double LeadingNumber(const QString& text)
{
    // strtod skips leading blanks and stops at the first non-number: "44.1 kHz" gives 44.1, and
    // "n/a" or "" gives 0.
    const QByteArray bytes = text.toUtf8();
    return std::strtod(bytes.constData(), nullptr);
}

// Seconds shown by "mm:ss" or "h:mm:ss"; false for a cell without a colon.
bool DurationSeconds(const QString& text, long& seconds)
{
    if (!text.contains(':'))
        return false;
    seconds = 0;
    for (const QString& part : text.split(':'))
        seconds = seconds * 60 + part.trimmed().toLong();
    return true;
}

// A stable merge sort that stays inside its range whatever the comparison
// answers: the duration order calls an empty cell equal to every other,
// which is no strict weak order, and the standard sorts may then read past
// their range.
template <typename T, typename Less>
void GuardedStableSort(std::vector<T>& items, Less less)
{
    // Bottom-up: each pass merges neighbouring runs of length width from items into buffer, then
    // swaps, so items holds the merged pass. With 5 items, the widths 1, 2 and 4 merge [0][1]
    // [2][3] [4], then [0..1][2..3] [4], then [0..3][4]. A right element is taken only when less
    // says it is strictly smaller, so ties keep their order. Every index is bounded by mid or hi,
    // whatever less answers.
    std::vector<T> buffer(items.size());
    for (size_t width = 1; width < items.size(); width *= 2) {
        for (size_t lo = 0; lo < items.size(); lo += 2 * width) {
            const size_t mid = std::min(lo + width, items.size());
            const size_t hi = std::min(lo + 2 * width, items.size());
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                buffer[k++] = less(items[j], items[i]) ? items[j++] : items[i++];
            while (i < mid)
                buffer[k++] = items[i++];
            while (j < hi)
                buffer[k++] = items[j++];
        }
        items.swap(buffer);
    }
}
} // namespace

CFileListCtrl::CFileListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName("1007");
    setColumnCount(kColumnCount);
    setHeaderLabels({"File", "Duration", "Bit Rate", "Freq.", "Channels", "Status", "Loudness"});
    // Columns are as wide as their text; Status keeps the design's width
    // at least, so the names of the targets have room from the start.
    m_minWidths.assign(kColumnCount, 0);
    m_minWidths[kColStatus] = 145;
    for (int c : {kColDuration, kColBitRate, kColFreq, kColLoudness})
        headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    // Stays hidden until SetText puts non-empty text into it.
    setColumnHidden(kColLoudness, true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    // Qt's own sorting stays off; SortColumn sorts on header clicks.
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    // The arrow shows on the column sorted last; none before the first sort.
    header()->setSortIndicatorShown(true);
    // -1 selects no column, so no arrow shows until the first click.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setSectionResizeMode(kColFile, QHeaderView::Stretch);
    // Shift+F10 opens the context menu, as the Menu key does.
    auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
    menuKey->setContext(Qt::WidgetShortcut);
    connect(menuKey, &QShortcut::activated, this,
            [this] { emit ContextMenuRequested(viewport()->mapToGlobal(viewport()->rect().center())); });
    // File, Channels and Status get no type here and are compared by Compare's text branch.
    SetSortType(kColDuration, kSortDuration);
    SetSortType(kColBitRate, kSortNumber);
    SetSortType(kColFreq, kSortNumber);
    SetSortType(kColLoudness, kSortNumber);
    connect(header(), &QHeaderView::sectionClicked, this, &CFileListCtrl::SortColumn);
    // With no rows yet, this sizes the columns from their headers and minimum widths.
    FitColumns();
}

int CFileListCtrl::CellWidth(const QString& text)
{
    if (text.isEmpty())
        return 0;
    // A negative margin means "not measured yet"; changeEvent resets it. Example: a hint of 46 px
    // and a text advance of 36 px give a margin of 11. The probe has no parent and is deleted
    // right after.
    if (m_cellMargin < 0) {
        // What the item delegate adds around a text, measured on a sample
        // cell; the extra pixel covers rounding of fractional advances.
        auto* probe = new QTreeWidget;
        probe->setFont(font());
        probe->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("00:00")}));
        const QModelIndex index = probe->model()->index(0, 0);
        m_cellMargin = std::max(0, probe->sizeHintForIndex(index).width() -
                                       probe->fontMetrics().horizontalAdvance(QStringLiteral("00:00"))) + 1;
        delete probe;
    }
    return fontMetrics().horizontalAdvance(text) + m_cellMargin;
}

void CFileListCtrl::FitText(int column, const QString& text)
{
    // File stretches and hidden columns are skipped. This only widens a column; narrowing happens
    // only in FitColumns.
    if (column == kColFile || column < 0 || column >= columnCount() || isColumnHidden(column))
        return;
    const int needed = CellWidth(text);
    if (needed > columnWidth(column))
        setColumnWidth(column, needed);
}

void CFileListCtrl::FitColumns()
{
    if (int(m_minWidths.size()) < columnCount())
        m_minWidths.resize(size_t(columnCount()), 0);
    // Room for the sort arrow only where it shows.
    std::vector<int> headers(static_cast<size_t>(columnCount()));
    // Every header is measured without the arrow, then the sorted column alone again with it, so
    // only that column gets the arrow's room.
    header()->setSortIndicatorShown(false);
    for (int c = 0; c < columnCount(); ++c)
        headers[size_t(c)] = header()->sectionSizeHint(c);
    header()->setSortIndicatorShown(true);
    if (m_sortColumn >= 0 && m_sortColumn < columnCount())
        headers[size_t(m_sortColumn)] = header()->sectionSizeHint(m_sortColumn);
    for (int c = 0; c < columnCount(); ++c) {
        if (c == kColFile || isColumnHidden(c))
            continue;
        // The width is the largest of the minimum, the header and every cell in the column, so
        // this walks all rows.
        int width = std::max(m_minWidths[size_t(c)], headers[size_t(c)]);
        for (int r = 0; r < topLevelItemCount(); ++r)
            width = std::max(width, CellWidth(topLevelItem(r)->text(c)));
        setColumnWidth(c, width);
    }
}

void CFileListCtrl::SetMinimumColumnWidth(int column, int pixels)
{
    if (column < 0 || column >= columnCount())
        return;
    if (int(m_minWidths.size()) < columnCount())
        m_minWidths.resize(size_t(columnCount()), 0);
    // Kept for later FitColumns calls; the column is widened at once if narrower, never narrowed.
    m_minWidths[size_t(column)] = pixels;
    if (columnWidth(column) < pixels)
        setColumnWidth(column, pixels);
}

void CFileListCtrl::changeEvent(QEvent* event)
{
    QTreeWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // The margin depends on font and style, so it is measured again and every column refitted.
        m_cellMargin = -1;
        FitColumns();
    }
}

int CFileListCtrl::InsertEntry(FileEntry* entry)
{
    auto* item = new QTreeWidgetItem;
    item->setData(0, kEntryRole, QVariant::fromValue(static_cast<void*>(entry)));
    item->setText(kColFile, QString::fromStdString(FileNameOf(entry->sourcePath)));
    item->setText(kColDuration, QString::fromStdString(DurationText(entry->duration)));
    item->setText(kColBitRate, QString::fromStdString(BitRateText(entry->bitRate)));
    item->setText(kColFreq, QString::fromStdString(FrequencyText(entry->sampleRate)));
    item->setText(kColChannels, QString::fromStdString(ChannelsText(entry->channels)));
    for (int c : {kColDuration, kColBitRate, kColFreq})
        item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    item->setToolTip(kColFile, QString::fromStdString(entry->sourcePath));
    addTopLevelItem(item);
    // Only the cells set here are fitted; Status and Loudness start empty.
    for (int c = kColDuration; c <= kColChannels; ++c)
        FitText(c, item->text(c));
    // Scrolling lays out every row first. Done per row, adding thousands of
    // files in one go would lay out the list thousands of times, so the
    // newest row is scrolled into view once, when the event loop next runs.
    m_scrollTarget = QPersistentModelIndex(indexFromItem(item));
    // At most one timer is pending; later inserts only move the target.
    if (!m_scrollQueued) {
        m_scrollQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_scrollQueued = false;
            if (m_scrollTarget.isValid())
                scrollTo(m_scrollTarget);
        });
    }
    // Sorting is off: a new row is always the last one.
    return topLevelItemCount() - 1;
}

FileEntry* CFileListCtrl::EntryAt(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    // nullptr for a row out of range.
    return item ? static_cast<FileEntry*>(item->data(0, kEntryRole).value<void*>()) : nullptr;
}

QString CFileListCtrl::Text(int row, int column) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

void CFileListCtrl::SetText(int row, int column, const QString& text)
{
    if (QTreeWidgetItem* item = topLevelItem(row)) {
        item->setText(column, text);
        // The status is also the tooltip, so text cut off by the column width can still be read.
        if (column == kColStatus)
            item->setToolTip(column, text);
        if (column == kColLoudness) {
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
            // The first non-empty loudness shows the column. FitColumns follows because hidden
            // columns were skipped while fitting.
            if (isColumnHidden(column) && !text.isEmpty()) {
                setColumnHidden(column, false);
                FitColumns();
            }
        }
        FitText(column, text);
    }
}

std::vector<int> CFileListCtrl::SelectedRows() const
{
    std::vector<int> rows;
    for (int r = 0; r < topLevelItemCount(); ++r) {
        if (topLevelItem(r)->isSelected())
            rows.push_back(r);
    }
    return rows;
}

void CFileListCtrl::SelectRows(const std::vector<int>& rows)
{
    clearSelection();
    for (int r : rows) {
        if (QTreeWidgetItem* item = topLevelItem(r))
            item->setSelected(true);
    }
}

void CFileListCtrl::RemoveRow(int row)
{
    // Only the row goes; the FileEntry it points to is left to the caller.
    delete takeTopLevelItem(row);
}

void CFileListCtrl::SetSortType(int column, SortType type)
{
    // Types are kept only for columns below 100; SortColumn sorts any other column as text.
    if (column >= 0 && column < 100)
        m_sortTypes[column] = type;
}

int CFileListCtrl::Compare(SortType type, const QString& a, const QString& b)
{
    switch (type) {
    case kSortNumber: {
        const double x = LeadingNumber(a), y = LeadingNumber(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case kSortDuration: {
        long x = 0, y = 0;
        // A cell without a colon is equal to every other, which is not a strict weak order; hence
        // GuardedStableSort.
        if (!DurationSeconds(a, x) || !DurationSeconds(b, y))
            return 0;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case kSortText:
    default:
        return QString::localeAwareCompare(a, b);
    }
}

void CFileListCtrl::SortColumn(int column)
{
    if (column < 0 || column >= columnCount())
        return;
    // The same column while ascending turns descending; anything else sorts ascending. Clicking
    // Duration three times gives ascending, descending, ascending.
    m_ascending = !(column == m_sortColumn && m_ascending);
    m_sortColumn = column;
    header()->setSortIndicator(column, m_ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    // Refitted right after the arrow moves, so the new sorted column gets room for the arrow and
    // the previous one gives it up.
    FitColumns();
    const SortType type = column < 100 ? m_sortTypes[column] : kSortText;
    const bool ascending = m_ascending;

    QTreeWidgetItem* current = currentItem();
    std::vector<QTreeWidgetItem*> items;
    std::vector<QTreeWidgetItem*> selected;
    // Selection is recorded before each row is taken out and set again after it is re-added.
    while (topLevelItemCount() > 0) {
        QTreeWidgetItem* item = topLevelItem(0);
        if (item->isSelected())
            selected.push_back(item);
        items.push_back(takeTopLevelItem(0));
    }
    GuardedStableSort(items, [&](QTreeWidgetItem* x, QTreeWidgetItem* y) {
        const int c = Compare(type, x->text(column), y->text(column));
        // Descending uses c > 0 rather than reversing the result, so equal rows keep their
        // previous order in both directions.
        return ascending ? c < 0 : c > 0;
    });
    for (QTreeWidgetItem* item : items)
        addTopLevelItem(item);
    for (QTreeWidgetItem* item : selected)
        item->setSelected(true);
    // NoUpdate restores the current row without changing the restored selection.
    if (current)
        setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
}

void CFileListCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    // From the keyboard the menu opens at the centre of the list.
    const QPoint pos = event->reason() == QContextMenuEvent::Mouse
                           ? event->globalPos()
                           : viewport()->mapToGlobal(viewport()->rect().center());
    // No menu is opened here; the owner builds it at pos. Accepting stops the event from reaching
    // the parent.
    emit ContextMenuRequested(pos);
    event->accept();
}

void CFileListCtrl::paintEvent(QPaintEvent* event)
{
    QTreeWidget::paintEvent(event);
    // The hint is drawn only while the list is empty: over the base painting, inset by 20 px, in
    // the placeholder colour.
    if (topLevelItemCount() > 0)
        return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(viewport()->rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap,
               "Drop audio or video files and folders here,\nor click \"Add Files\" or \"Add Folder\".\n\n"
               "Then pick the output format and click \"Convert\".");
}
