#pragma once

#include <QPersistentModelIndex>
#include <QTreeWidget>

#include <vector>

struct FileEntry;

// The file list: six columns, whole rows selected, several at a time, and a
// click on a header sorts by that column with the column's sort type.
class CFileListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    enum SortType { kSortText, kSortNumber, kSortDuration };
    enum Column { kColFile, kColDuration, kColBitRate, kColFreq, kColChannels, kColStatus, kColumnCount };

    explicit CFileListCtrl(QWidget* parent = nullptr);

    // Appends a row for an entry, fills the information columns, leaves Status
    // empty and scrolls it into view (when the event loop next runs); returns
    // the row index.
    int InsertEntry(FileEntry* entry);
    FileEntry* EntryAt(int row) const;
    int RowCount() const { return topLevelItemCount(); }
    QString Text(int row, int column) const;
    void SetText(int row, int column, const QString& text);
    // Selected rows, top to bottom.
    std::vector<int> SelectedRows() const;
    void SelectRows(const std::vector<int>& rows);
    void RemoveRow(int row);

    void SetSortType(int column, SortType type);
    // A header click: ascending, or descending when the same column was
    // sorted ascending last.
    void SortColumn(int column);
    int LastSortedColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_ascending; }

    // The comparison of two cells by a sort type (<0, 0, >0).
    static int Compare(SortType type, const QString& a, const QString& b);

signals:
    void ContextMenuRequested(const QPoint& globalPos);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // An empty list says how to fill it.
    void paintEvent(QPaintEvent* event) override;

private:
    SortType m_sortTypes[100] = {};
    int m_sortColumn = -1;
    bool m_ascending = true;
    QPersistentModelIndex m_scrollTarget;  // the newest row, scrolled to once queued
    bool m_scrollQueued = false;
};
