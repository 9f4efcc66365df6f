#pragma once

#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QTreeWidget>
#include <vector>

// The task list: a report list that draws its rows itself, with alternating row colours, a
// selection colour that depends on whether the list has the keyboard focus, the file's icon
// in the first column, thin cell separators, the status words of the status column in the
// current language, and a two-line border.
class CListCtrlEx : public QTreeWidget {
    Q_OBJECT

public:
    // The columns of the task list, in the order they are inserted.
    enum Column : int {
        ColumnName,
        ColumnDuration,
        ColumnType,
        ColumnTarget,
        ColumnStatus,
        ColumnCount,
    };

    explicit CListCtrlEx(QWidget* parent = nullptr);
    ~CListCtrlEx() override;

    // Sets up the file icons and the row height; call once before columns and rows are added.
    void InitList();

    // Appends the icon of a file for the row just added. Exactly one entry is appended
    // whatever happens, so the icons stay in step with the rows; a file whose icon cannot be
    // had gets an entry that draws no icon.
    void AddFileIcon(const QString& path);

    // Report-list operations addressed by row and column numbers. A column's alignment places
    // its heading; the rows draw their cells the same way whatever it is.
    int InsertColumn(int column, const QString& heading, int width,
                     Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
    int InsertItem(int row, const QString& text);
    bool SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    // Removes the row together with its icon entry.
    bool DeleteItem(int row);
    void DeleteAllItems();
    int GetItemCount() const;
    // The selected rows in ascending order.
    std::vector<int> SelectedRows() const;

    // The column whose English status words are shown translated; -1 translates none.
    void SetStatusColumn(int column) { m_nStatusColumn = column; }
    int GetStatusColumn() const { return m_nStatusColumn; }

    // Why the row's status came about: string-table keys of a short reason, shown after the
    // status word, and of advice, shown with the engine's words as the cell's tooltip. Any
    // later status text clears it.
    void SetStatusReason(int row, const QString& shortKey, const QString& adviceKey,
                         const QString& detail);
    // A note on how a run that completed came out: the string-table key of a text whose %1
    // takes the argument, shown as the cell's tooltip. Any later status text clears it.
    void SetStatusNote(int row, const QString& key, const QString& argument);
    // The status cell as shown, in the current language.
    QString StatusCellText(int row) const;
    // Empty when the row has neither a reason nor a note.
    QString StatusToolTip(int row) const;

    // 1.5 times the line height of the list's font, truncated.
    int RowHeight() const;

    // One icon index per row, into the list's small icons; -1 draws no icon. Rows at or past
    // the end draw no icon either.
    std::vector<int> m_vecIconIndex;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRect CellRect(int column, const QRect& row) const;
    QRect IconRect(const QRect& row) const;

    QFileIconProvider m_iconProvider;
    QList<QIcon> m_smallIcons;
    QHash<QString, int> m_iconIndexByKey;
    bool m_bHasImageList = false;
    int m_nStatusColumn = ColumnStatus;
};
