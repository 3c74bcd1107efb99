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
    // Loudness is optional: hidden until a measurement gives it a text.
    enum Column { kColFile, kColDuration, kColBitRate, kColFreq, kColChannels, kColStatus, kColLoudness, kColumnCount };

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

    // Every column but File as wide as its header and its widest text, at
    // least its minimum; File takes the rest of the width.
    void FitColumns();
    // A column never narrower than pixels (the Status column after a failure).
    void SetMinimumColumnWidth(int column, int pixels);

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
    void changeEvent(QEvent* event) override;

private:
    // Pixels a cell needs for text, margins included.
    int CellWidth(const QString& text);
    // Widens a column to the text when it needs more.
    void FitText(int column, const QString& text);

    std::vector<int> m_minWidths;  // per column
    int m_cellMargin = -1;         // measured once per font
    SortType m_sortTypes[100] = {};
    int m_sortColumn = -1;
    bool m_ascending = true;
    QPersistentModelIndex m_scrollTarget;  // the newest row, scrolled to once queued
    bool m_scrollQueued = false;
};
