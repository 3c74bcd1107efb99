#include "app/FileListCtrl.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QPainter>
#include <QTimer>

#include <cstdlib>

#include "engine/FileEntry.h"

namespace {
constexpr int kEntryRole = Qt::UserRole + 1;

// The leading decimal number of a cell ("128 kbps" -> 128, "" -> 0).
double LeadingNumber(const QString& text)
{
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
    setHeaderLabels({"File", "Duration", "Bit Rate", "Freq.", "Channels", "Status"});
    const int widths[kColumnCount] = {152, 65, 65, 65, 60, 145};
    for (int c = 0; c < kColumnCount; ++c)
        setColumnWidth(c, widths[c]);
    for (int c : {kColDuration, kColBitRate, kColFreq})
        headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    SetSortType(kColDuration, kSortDuration);
    SetSortType(kColBitRate, kSortNumber);
    SetSortType(kColFreq, kSortNumber);
    connect(header(), &QHeaderView::sectionClicked, this, &CFileListCtrl::SortColumn);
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
    // Scrolling lays out every row first. Done per row, adding thousands of
    // files in one go would lay out the list thousands of times, so the
    // newest row is scrolled into view once, when the event loop next runs.
    m_scrollTarget = QPersistentModelIndex(indexFromItem(item));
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
    return item ? static_cast<FileEntry*>(item->data(0, kEntryRole).value<void*>()) : nullptr;
}

QString CFileListCtrl::Text(int row, int column) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

void CFileListCtrl::SetText(int row, int column, const QString& text)
{
    if (QTreeWidgetItem* item = topLevelItem(row))
        item->setText(column, text);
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
    delete takeTopLevelItem(row);
}

void CFileListCtrl::SetSortType(int column, SortType type)
{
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
    m_ascending = !(column == m_sortColumn && m_ascending);
    m_sortColumn = column;
    const SortType type = column < 100 ? m_sortTypes[column] : kSortText;
    const bool ascending = m_ascending;

    QTreeWidgetItem* current = currentItem();
    std::vector<QTreeWidgetItem*> items;
    std::vector<QTreeWidgetItem*> selected;
    while (topLevelItemCount() > 0) {
        QTreeWidgetItem* item = topLevelItem(0);
        if (item->isSelected())
            selected.push_back(item);
        items.push_back(takeTopLevelItem(0));
    }
    GuardedStableSort(items, [&](QTreeWidgetItem* x, QTreeWidgetItem* y) {
        const int c = Compare(type, x->text(column), y->text(column));
        return ascending ? c < 0 : c > 0;
    });
    for (QTreeWidgetItem* item : items)
        addTopLevelItem(item);
    for (QTreeWidgetItem* item : selected)
        item->setSelected(true);
    if (current)
        setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
}

void CFileListCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    // From the keyboard the menu opens at the centre of the list.
    const QPoint pos = event->reason() == QContextMenuEvent::Mouse
                           ? event->globalPos()
                           : viewport()->mapToGlobal(viewport()->rect().center());
    emit ContextMenuRequested(pos);
    event->accept();
}

void CFileListCtrl::paintEvent(QPaintEvent* event)
{
    QTreeWidget::paintEvent(event);
    if (topLevelItemCount() > 0)
        return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(viewport()->rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap,
               "Drop audio or video files and folders here,\nor click \"Add Files\" or \"Add Folder\".\n\n"
               "Then pick the output format and click \"Convert\".");
}
