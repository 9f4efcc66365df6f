#pragma once

#include <QStyledItemDelegate>

class CListCtrlEx;

// Paints one cell of the task list: the row's colour (striped, or the selection's, which
// depends on whether the list has the focus), the separator at its right edge, the file icon
// in the first column, and the text the model gives, in one line, centred but in the first
// column. A cell with a tooltip (a status with a reason) ends its text with an ellipsis when
// it does not fit. Every row is the list's row height.
class TaskRowDelegate : public QStyledItemDelegate {
public:
    explicit TaskRowDelegate(CListCtrlEx* list);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // The two halves of paint: the list draws every cell's background before any text, so a
    // first-column text offset past its cell stays visible.
    void PaintBackground(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const;
    void PaintText(QPainter* painter, const QStyleOptionViewItem& option,
                   const QModelIndex& index) const;

private:
    // Where the first column's label starts: after the icon.
    QRect LabelRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    CListCtrlEx* m_list;
};
