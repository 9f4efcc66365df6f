#pragma once

#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QTreeView>
#include <vector>

// The task list: a report list over the task-list model (TaskListModel) that draws its rows
// itself, with alternating row colours, a selection colour that depends on whether the list
// has the keyboard focus, the file's icon in the first column, thin cell separators and a
// two-line border. The cells are painted by TaskRowDelegate from what the model gives.
class CListCtrlEx : public QTreeView {
    Q_OBJECT

public:
    explicit CListCtrlEx(QWidget* parent = nullptr);
    ~CListCtrlEx() override;

    void setModel(QAbstractItemModel* model) override;

    // Makes room for the file icons before the first column's text.
    void InitList();
    bool HasIcons() const { return m_bHasImageList; }
    // The icon of the row's file (the model's source path); null when the row names no file
    // or no icon can be had for it.
    QIcon RowIcon(const QModelIndex& index) const;

    // The selected rows in ascending order.
    std::vector<int> SelectedRows() const;
    // Adds the row to the selection.
    void SelectRow(int row);

    // 1.5 times the line height of the list's font, truncated.
    int RowHeight() const;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QFileIconProvider m_iconProvider;
    // Files of one type share one icon, so a long list holds only a few.
    mutable QList<QIcon> m_smallIcons;
    mutable QHash<QString, int> m_iconIndexByKey;
    // Looked up when a row is first drawn; -1 for a file without an icon.
    mutable QHash<QString, int> m_iconIndexByPath;
    QMetaObject::Connection m_rowsRemoved;
    bool m_bHasImageList = false;
};
