#include "controls/ListCtrlEx.h"

#include "controls/ColorRef.h"
#include "controls/StatusWords.h"
#include "controls/TextFormat.h"
#include "settings/LanguageManager.h"

#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

namespace {

constexpr int kIconSize = 16;
constexpr int kIconLeft = 2; // gap between the first column's edge and the icon
constexpr int kFirstColumnTextOffset = 5;
// Where a status cell keeps its reason, so the texts follow the language of the moment.
constexpr int kReasonShortRole = Qt::UserRole + 1;
constexpr int kReasonAdviceRole = Qt::UserRole + 2;
constexpr int kReasonDetailRole = Qt::UserRole + 3;
constexpr int kNoteArgumentRole = Qt::UserRole + 4;

constexpr COLORREF kEvenRow = RGB(255, 255, 255);
constexpr COLORREF kOddRow = RGB(241, 245, 250);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kSelectedFocus = RGB(61, 128, 223);
constexpr COLORREF kSelectedFocusText = RGB(255, 255, 255);
constexpr COLORREF kSelectedNoFocus = RGB(236, 233, 216);
constexpr COLORREF kSelectedNoFocusText = RGB(0, 0, 0);
constexpr COLORREF kSeparator = RGB(217, 217, 217);
constexpr COLORREF kBorderOuter = RGB(127, 157, 185);
constexpr COLORREF kBorderInner = RGB(255, 255, 255);

// Gives every row the list's own row height; the rows are drawn by the list itself.
class RowHeightDelegate : public QStyledItemDelegate {
public:
    explicit RowHeightDelegate(CListCtrlEx* list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(m_list->RowHeight());
        return size;
    }

private:
    CListCtrlEx* m_list;
};

} // namespace

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTreeWidget(parent) {
    setItemDelegate(new RowHeightDelegate(this));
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
    setColumnCount(0);
    // Two pixels of frame, painted as the list's own border.
    setFrameStyle(QFrame::Panel | QFrame::Plain);
    setLineWidth(2);
}

CListCtrlEx::~CListCtrlEx() = default;

void CListCtrlEx::InitList() {
    m_smallIcons.clear();
    m_iconIndexByKey.clear();
    m_bHasImageList = true;
    scheduleDelayedItemsLayout();
}

void CListCtrlEx::AddFileIcon(const QString& path) {
    int index = -1;
    QIcon icon = m_iconProvider.icon(QFileInfo(path));
    if (icon.isNull()) {
        // No icon theme knows the file's type: the generic file icon still marks the row.
        icon = m_iconProvider.icon(QAbstractFileIconProvider::File);
    }
    if (!icon.isNull()) {
        // Files of one type share one icon, so a long list holds only a few.
        const QString key = icon.name().isEmpty() ? QString::number(icon.cacheKey()) : icon.name();
        const auto found = m_iconIndexByKey.constFind(key);
        if (found != m_iconIndexByKey.constEnd()) {
            index = found.value();
        } else {
            index = static_cast<int>(m_smallIcons.size());
            m_smallIcons.append(icon);
            m_iconIndexByKey.insert(key, index);
        }
    }
    m_vecIconIndex.push_back(index);
}

int CListCtrlEx::InsertColumn(int column, const QString& heading, int width,
                              Qt::Alignment alignment) {
    const int position = std::clamp(column, 0, columnCount());
    if (columnCount() == 0) {
        setColumnCount(1);
    } else {
        model()->insertColumn(position);
    }
    headerItem()->setText(position, heading);
    headerItem()->setTextAlignment(position, alignment);
    header()->resizeSection(position, width);
    return position;
}

int CListCtrlEx::InsertItem(int row, const QString& text) {
    const int position = std::clamp(row, 0, topLevelItemCount());
    auto* item = new QTreeWidgetItem;
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setText(0, text);
    insertTopLevelItem(position, item);
    return position;
}

bool CListCtrlEx::SetItemText(int row, int column, const QString& text) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item || column < 0 || column >= columnCount()) {
        return false;
    }
    item->setText(column, text);
    if (column == m_nStatusColumn) {
        for (const int role :
             {kReasonShortRole, kReasonAdviceRole, kReasonDetailRole, kNoteArgumentRole}) {
            item->setData(column, role, QVariant());
        }
    }
    return true;
}

void CListCtrlEx::SetStatusReason(int row, const QString& shortKey, const QString& adviceKey,
                                  const QString& detail) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item || m_nStatusColumn < 0 || m_nStatusColumn >= columnCount()) {
        return;
    }
    item->setData(m_nStatusColumn, kReasonShortRole, shortKey);
    item->setData(m_nStatusColumn, kReasonAdviceRole, adviceKey);
    item->setData(m_nStatusColumn, kReasonDetailRole, detail);
    viewport()->update();
}

void CListCtrlEx::SetStatusNote(int row, const QString& key, const QString& argument) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item || m_nStatusColumn < 0 || m_nStatusColumn >= columnCount()) {
        return;
    }
    item->setData(m_nStatusColumn, kReasonShortRole, QVariant());
    item->setData(m_nStatusColumn, kReasonAdviceRole, key);
    item->setData(m_nStatusColumn, kReasonDetailRole, QVariant());
    item->setData(m_nStatusColumn, kNoteArgumentRole, argument);
}

QString CListCtrlEx::StatusCellText(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    if (!item || m_nStatusColumn < 0 || m_nStatusColumn >= columnCount()) {
        return QString();
    }
    QString text = TranslateStatusWords(item->text(m_nStatusColumn));
    const QString key = item->data(m_nStatusColumn, kReasonShortRole).toString();
    if (!key.isEmpty()) {
        text += QStringLiteral(" \u2013 ") + GetLangString(key);
    }
    return text;
}

QString CListCtrlEx::StatusToolTip(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    if (!item || m_nStatusColumn < 0 || m_nStatusColumn >= columnCount()) {
        return QString();
    }
    const QString key = item->data(m_nStatusColumn, kReasonAdviceRole).toString();
    if (key.isEmpty()) {
        return QString();
    }
    QString tip = GetLangString(key);
    const QString argument = item->data(m_nStatusColumn, kNoteArgumentRole).toString();
    if (!argument.isEmpty()) {
        tip = tip.arg(argument);
    }
    const QString detail = item->data(m_nStatusColumn, kReasonDetailRole).toString();
    if (!detail.isEmpty()) {
        tip += QLatin1Char('\n') + detail;
    }
    return tip;
}

bool CListCtrlEx::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString tip = index.isValid() && index.column() == m_nStatusColumn
                                ? StatusToolTip(index.row())
                                : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
        }
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}

QString CListCtrlEx::GetItemText(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

bool CListCtrlEx::DeleteItem(int row) {
    QTreeWidgetItem* item = takeTopLevelItem(row);
    if (!item) {
        return false;
    }
    delete item;
    if (row < static_cast<int>(m_vecIconIndex.size())) {
        m_vecIconIndex.erase(m_vecIconIndex.begin() + row);
    }
    return true;
}

void CListCtrlEx::DeleteAllItems() {
    clear();
    m_vecIconIndex.clear();
}

int CListCtrlEx::GetItemCount() const {
    return topLevelItemCount();
}

std::vector<int> CListCtrlEx::SelectedRows() const {
    // From the selection's ranges: asking each row would cost a search per row.
    std::vector<int> rows;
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

int CListCtrlEx::RowHeight() const {
    const QFontMetrics metrics(font());
    return 3 * (metrics.height() + std::max(0, metrics.leading())) / 2;
}

QRect CListCtrlEx::IconRect(const QRect& row) const {
    const int left = header()->sectionViewportPosition(0) + kIconLeft;
    return QRect(left, row.top(), m_bHasImageList ? kIconSize : 0, row.height());
}

QRect CListCtrlEx::CellRect(int column, const QRect& row) const {
    int left = header()->sectionViewportPosition(column);
    int width = header()->sectionSize(column);
    if (column == 0 && m_bHasImageList) {
        // The first column's label starts after the icon.
        const int iconArea = kIconLeft + kIconSize;
        left += iconArea;
        width = std::max(0, width - iconArea);
    }
    return QRect(left, row.top(), width, row.height());
}

void CListCtrlEx::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    const int columns = header()->count();
    if (columns == 0) {
        return;
    }
    const int row = index.row();
    const QRect band = option.rect;
    const QRect lastCell = CellRect(columns - 1, band);
    const QRect rowRect(0, band.top(), lastCell.left() + lastCell.width(), band.height());

    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    COLORREF background = row % 2 == 0 ? kEvenRow : kOddRow;
    COLORREF textColor = kText;
    if (selected) {
        const bool focused = hasFocus();
        background = focused ? kSelectedFocus : kSelectedNoFocus;
        textColor = focused ? kSelectedFocusText : kSelectedNoFocusText;
    }
    painter->save();
    painter->fillRect(rowRect, ToQColor(background));

    if (m_bHasImageList && row < static_cast<int>(m_vecIconIndex.size())) {
        const int iconIndex = m_vecIconIndex[row];
        if (iconIndex >= 0 && iconIndex < m_smallIcons.size()) {
            const QRect iconRect = IconRect(band);
            const int top = iconRect.top() + (iconRect.height() - kIconSize) / 2;
            m_smallIcons[iconIndex].paint(painter,
                                          QRect(iconRect.left(), top, kIconSize, kIconSize));
        }
    }

    painter->setFont(font());
    painter->setPen(ToQColor(textColor));
    // File names are shown as they are: an ampersand in a name is not a mnemonic.
    const unsigned line = TextFormat::kVCenter | TextFormat::kSingleLine | TextFormat::kNoPrefix;
    for (int column = 0; column < columns; ++column) {
        const QRect cell = CellRect(column, band);
        if (cell.width() > 0) {
            painter->fillRect(QRect(cell.left() + cell.width() - 1, cell.top(), 1, cell.height()),
                              ToQColor(kSeparator));
        }
        QString text = model()->index(row, column, index.parent()).data().toString();
        if (column == m_nStatusColumn) {
            text = StatusCellText(row);
        }
        if (column == 0) {
            DrawFormattedText(*painter, cell.translated(kFirstColumnTextOffset, 0), text, line);
        } else if (column == m_nStatusColumn && !StatusToolTip(row).isEmpty()) {
            // A reason longer than the cell gives way; the status word before it stays, and
            // the tooltip has the whole of it.
            DrawFormattedText(*painter, cell, text,
                              line | TextFormat::kCenter | TextFormat::kEndEllipsis);
        } else {
            DrawFormattedText(*painter, cell, text, line | TextFormat::kCenter);
        }
    }
    painter->restore();
}

bool CListCtrlEx::event(QEvent* event) {
    const bool handled = QTreeWidget::event(event);
    if (event->type() == QEvent::Paint) {
        // The frame's two pixels: a blue-grey line outside, a white one inside.
        QPainter painter(this);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(ToQColor(kBorderOuter));
        painter.drawRect(QRect(0, 0, width() - 1, height() - 1));
        painter.setPen(ToQColor(kBorderInner));
        painter.drawRect(QRect(1, 1, width() - 3, height() - 3));
    } else if (event->type() == QEvent::FontChange) {
        scheduleDelayedItemsLayout();
    }
    return handled;
}

void CListCtrlEx::focusInEvent(QFocusEvent* event) {
    QTreeWidget::focusInEvent(event);
    viewport()->update();
}

void CListCtrlEx::focusOutEvent(QFocusEvent* event) {
    QTreeWidget::focusOutEvent(event);
    viewport()->update();
}
