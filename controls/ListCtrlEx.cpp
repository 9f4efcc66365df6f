/*
 * Turns a QTreeView into a flat, row-selecting, non-editable list whose rows TaskRowDelegate
 * paints cell by cell. File icons are looked up per source path on demand and shared between paths
 * with the same icon, and the path cache is dropped when the model loses many rows. After the base
 * class paints, a two-colour border is drawn over the frame, and tool tips come from the model.
 */
#include "controls/ListCtrlEx.h"

#include "batch/TaskListModel.h"
#include "controls/ColorRef.h"
#include "controls/TaskRowDelegate.h"

#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

namespace {

constexpr COLORREF kBorderOuter = RGB(127, 157, 185);
constexpr COLORREF kBorderInner = RGB(255, 255, 255);
// Icons looked up for rows that have gone are let go once they outnumber the rows this much.
constexpr int kIconCacheSlack = 256;

} // namespace

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTreeView(parent) {
    // The delegate is parented to the list, and drawRow casts to TaskRowDelegate on the strength
    // of this setting.
    setItemDelegate(new TaskRowDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    // Two pixels of frame, painted as the list's own border.
    setFrameStyle(QFrame::Panel | QFrame::Plain);
    // The two-pixel plain frame only reserves the space; event paints its colours.
    setLineWidth(2);
}

CListCtrlEx::~CListCtrlEx() = default;

void CListCtrlEx::setModel(QAbstractItemModel* model) {
    // Dropped first, so the previous model's removals no longer touch the cache; the path cache is
    // cleared because it was filled from the previous model's rows.
    disconnect(m_rowsRemoved);
    QTreeView::setModel(model);
    m_iconIndexByPath.clear();
    if (model) {
        m_rowsRemoved = connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
            // The path cache is dropped whole rather than pruned: with 100 rows left it goes once
            // it holds more than 456 paths. Shared icons and their keys stay, so later lookups
            // reuse them.
            if (m_iconIndexByPath.size() > 2 * this->model()->rowCount() + kIconCacheSlack) {
                m_iconIndexByPath.clear();
            }
        });
    }
}

void CListCtrlEx::InitList() {
    m_smallIcons.clear();
    m_iconIndexByKey.clear();
    m_iconIndexByPath.clear();
    m_bHasImageList = true;
    scheduleDelayedItemsLayout();
}

QIcon CListCtrlEx::RowIcon(const QModelIndex& index) const {
    const QString path = index.data(TaskListModel::SourcePathRole).toString();
    if (!m_bHasImageList || path.isEmpty()) {
        return QIcon();
    }
    // The caches are mutable so this const lookup can fill them; each path is asked of the icon
    // provider only once.
    auto known = m_iconIndexByPath.constFind(path);
    if (known == m_iconIndexByPath.constEnd()) {
        int iconIndex = -1;
        QIcon icon = m_iconProvider.icon(QFileInfo(path));
        if (icon.isNull()) {
            // No icon theme knows the file's type: the generic file icon still marks the row.
            icon = m_iconProvider.icon(QAbstractFileIconProvider::File);
        }
        if (!icon.isNull()) {
            // Icons without a theme name are told apart by cache key, so paths share an index only
            // when the name or the key matches.
            const QString key =
                icon.name().isEmpty() ? QString::number(icon.cacheKey()) : icon.name();
            const auto found = m_iconIndexByKey.constFind(key);
            if (found != m_iconIndexByKey.constEnd()) {
                iconIndex = found.value();
            } else {
                iconIndex = static_cast<int>(m_smallIcons.size());
                m_smallIcons.append(icon);
                m_iconIndexByKey.insert(key, iconIndex);
            }
        }
        // -1 is stored too, so a path that gave no icon is not looked up again.
        known = m_iconIndexByPath.insert(path, iconIndex);
    }
    return known.value() >= 0 ? m_smallIcons.at(known.value()) : QIcon();
}

bool CListCtrlEx::viewportEvent(QEvent* event) {
    // The tip comes from the cell under the pointer. An empty tip hides any tip still showing. The
    // event is consumed either way, so the base view adds no tip of its own.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString tip = index.data(Qt::ToolTipRole).toString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
        }
        return true;
    }
    return QTreeView::viewportEvent(event);
}

std::vector<int> CListCtrlEx::SelectedRows() const {
    // From the selection's ranges: asking each row would cost a search per row.
    std::vector<int> rows;
    if (!selectionModel()) {
        return rows;
    }
    // selectedRows(0) lists rows whose every column is selected; child rows are skipped and the
    // result is sorted ascending.
    const QModelIndexList selected = selectionModel()->selectedRows(0);
    rows.reserve(static_cast<size_t>(selected.size()));
    for (const QModelIndex& index : selected) {
        if (!index.parent().isValid()) {
            rows.push_back(index.row());
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CListCtrlEx::SelectRow(int row) {
    if (model() && selectionModel()) {
        // Select with Rows adds the whole row and keeps the existing selection.
        selectionModel()->select(model()->index(row, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

int CListCtrlEx::RowHeight() const {
    const QFontMetrics metrics(font());
    // A negative leading counts as 0. Example: height 16 and leading 1 give 3 * 17 / 2 = 25.
    return 3 * (metrics.height() + std::max(0, metrics.leading())) / 2;
}

void CListCtrlEx::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    const int columns = header()->count();
    auto* delegate = static_cast<TaskRowDelegate*>(itemDelegate());
    if (columns == 0 || !delegate) {
        return;
    }
    QStyleOptionViewItem cell = option;
    cell.state &= ~QStyle::State_Selected;
    if (selectionModel() && selectionModel()->isSelected(index)) {
        cell.state |= QStyle::State_Selected;
    }
    std::vector<std::pair<QStyleOptionViewItem, QModelIndex>> cells;
    cells.reserve(static_cast<size_t>(columns));
    for (int column = 0; column < columns; ++column) {
        cell.rect = QRect(header()->sectionViewportPosition(column), option.rect.top(),
                          header()->sectionSize(column), option.rect.height());
        cells.emplace_back(cell, model()->index(index.row(), column, index.parent()));
    }
    // Every background is painted before any text, so no cell's background covers text that
    // reached over from a neighbour.
    for (const auto& [rect, cellIndex] : cells) {
        delegate->PaintBackground(painter, rect, cellIndex);
    }
    for (const auto& [rect, cellIndex] : cells) {
        delegate->PaintText(painter, rect, cellIndex);
    }
}

bool CListCtrlEx::event(QEvent* event) {
    const bool handled = QTreeView::event(event);
    if (event->type() == QEvent::Paint) {
        // The frame's two pixels: a blue-grey line outside, a white one inside.
        QPainter painter(this);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(ToQColor(kBorderOuter));
        // A pen rectangle of width - 1 by height - 1 outlines the outermost pixels; the second
        // ring sits one pixel in.
        painter.drawRect(QRect(0, 0, width() - 1, height() - 1));
        painter.setPen(ToQColor(kBorderInner));
        painter.drawRect(QRect(1, 1, width() - 3, height() - 3));
    } else if (event->type() == QEvent::FontChange) {
        // Rows are laid out again so their heights follow the new font.
        scheduleDelayedItemsLayout();
    }
    return handled;
}

void CListCtrlEx::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    // The whole viewport repaints because the selection colour depends on focus.
    viewport()->update();
}

void CListCtrlEx::focusOutEvent(QFocusEvent* event) {
    QTreeView::focusOutEvent(event);
    viewport()->update();
}
