/*
 * Paints task-list cells in two passes, background then text, and both passes read from the owning
 * CListCtrlEx its focus, font, whether icons are shown and each row's icon. LabelRect serves both
 * passes, so the separator and the text agree on where the first column's label begins. All
 * colours are fixed values. Selection replaces the stripe and the black text with one of two
 * colour pairs, chosen by whether the list holds the focus.
 */
#include "controls/TaskRowDelegate.h"

#include "controls/ColorRef.h"
#include "controls/ListCtrlEx.h"
#include "controls/TextFormat.h"

#include <QItemSelectionModel>
#include <QPainter>
#include <algorithm>

namespace {

constexpr int kIconSize = 16;
constexpr int kIconLeft = 2; // gap between the first column's edge and the icon
constexpr int kFirstColumnTextOffset = 5;

constexpr COLORREF kEvenRow = RGB(255, 255, 255);
constexpr COLORREF kOddRow = RGB(241, 245, 250);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kSelectedFocus = RGB(61, 128, 223);
constexpr COLORREF kSelectedFocusText = RGB(255, 255, 255);
constexpr COLORREF kSelectedNoFocus = RGB(236, 233, 216);
constexpr COLORREF kSelectedNoFocusText = RGB(0, 0, 0);
constexpr COLORREF kSeparator = RGB(217, 217, 217);

bool Selected(const QStyleOptionViewItem& option) {
    return (option.state & QStyle::State_Selected) != 0;
}

} // namespace

// The list is both the Qt parent of the delegate and the object every paint call queries.
TaskRowDelegate::TaskRowDelegate(CListCtrlEx* list) : QStyledItemDelegate(list), m_list(list) {}

QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // Only the height is overridden; the width stays whatever the base delegate computes.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(m_list->RowHeight());
    return size;
}

QRect TaskRowDelegate::LabelRect(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QRect cell = option.rect;
    if (index.column() == 0 && m_list->HasIcons()) {
        const int iconArea = kIconLeft + kIconSize;
        // setLeft keeps the right edge, so a cell narrower than 18 pixels would get a negative
        // width; setWidth floors it at 0. E.g. a 100-wide cell gives an 82-wide label 18 pixels
        // in.
        cell.setLeft(cell.left() + iconArea);
        cell.setWidth(std::max(0, option.rect.width() - iconArea));
    }
    return cell;
}

void TaskRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    PaintBackground(painter, option, index);
    PaintText(painter, option, index);
}

void TaskRowDelegate::PaintBackground(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    // Even rows are white and odd rows light blue; selection overrides the stripe.
    COLORREF background = index.row() % 2 == 0 ? kEvenRow : kOddRow;
    if (Selected(option)) {
        background = m_list->hasFocus() ? kSelectedFocus : kSelectedNoFocus;
    }
    painter->save();
    painter->fillRect(option.rect, ToQColor(background));
    if (index.column() == 0 && m_list->HasIcons()) {
        const QIcon icon = m_list->RowIcon(index);
        if (!icon.isNull()) {
            // The 16-pixel icon is centred vertically; integer halving leaves an odd spare pixel
            // below it.
            const int top = option.rect.top() + (option.rect.height() - kIconSize) / 2;
            icon.paint(painter, QRect(option.rect.left() + kIconLeft, top, kIconSize, kIconSize));
        }
    }
    const QRect cell = LabelRect(option, index);
    // The one-pixel separator fills the label's rightmost column and is skipped when the label has
    // no width.
    if (cell.width() > 0) {
        painter->fillRect(QRect(cell.left() + cell.width() - 1, cell.top(), 1, cell.height()),
                          ToQColor(kSeparator));
    }
    painter->restore();
}

void TaskRowDelegate::PaintText(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    COLORREF textColor = kText;
    if (Selected(option)) {
        textColor = m_list->hasFocus() ? kSelectedFocusText : kSelectedNoFocusText;
    }
    painter->save();
    painter->setFont(m_list->font());
    painter->setPen(ToQColor(textColor));
    const QRect cell = LabelRect(option, index);
    const QString text = index.data(Qt::DisplayRole).toString();
    // File names are shown as they are: an ampersand in a name is not a mnemonic.
    const unsigned line = TextFormat::kVCenter | TextFormat::kSingleLine | TextFormat::kNoPrefix;
    if (index.column() == 0) {
        // The first-column text keeps its width but starts 5 pixels further right, left-aligned,
        // so it can run past the cell's right edge.
        DrawFormattedText(*painter, cell.translated(kFirstColumnTextOffset, 0), text, line);
    } else if (!index.data(Qt::ToolTipRole).toString().isEmpty()) {
        // A reason longer than the cell gives way; the status word before it stays, and the
        // tooltip has the whole of it.
        DrawFormattedText(*painter, cell, text,
                          line | TextFormat::kCenter | TextFormat::kEndEllipsis);
    } else {
        DrawFormattedText(*painter, cell, text, line | TextFormat::kCenter);
    }
    painter->restore();
}
