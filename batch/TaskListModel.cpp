/*
 * Shows the session's tasks as a five-column table and holds no rows of its own. The constructor
 * turns the session's before and after signals into the model's insert and remove calls, and
 * changed task ranges into dataChanged across every column. Each data call looks the task up by
 * row in the queue and builds the cell from it. Removals and retries are passed on to the session.
 */
#include "batch/TaskListModel.h"

#include "batch/BatchSession.h"
#include "settings/LanguageManager.h"

#include <QFileInfo>
#include <algorithm>
#include <numeric>

namespace {

// Indexed by Column, so the order must match the enum.
constexpr const char* kHeadingKeys[TaskListModel::ColumnCount] = {
    "strColName", "strColDuration", "strColType", "strColTarget", "strColStatus",
};

} // namespace

TaskListModel::TaskListModel(BatchSession& session, QObject* parent)
    : QAbstractTableModel(parent), m_session(session) {
    // Each begin call here is closed by the matching end call below, so the session must send its
    // about-to signal before it changes the list and the done signal after.
    connect(&m_session, &BatchSession::TasksAboutToBeAdded, this,
            [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); });
    connect(&m_session, &BatchSession::TasksAdded, this, [this] { endInsertRows(); });
    connect(&m_session, &BatchSession::TasksAboutToBeRemoved, this,
            [this](int first, int last) { beginRemoveRows(QModelIndex(), first, last); });
    connect(&m_session, &BatchSession::TasksRemoved, this, [this] { endRemoveRows(); });
    connect(&m_session, &BatchSession::TasksChanged, this, [this](int first, int last) {
        emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
    });
}

int TaskListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_session.TaskCount();
}

int TaskListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

RowStatus TaskListModel::StatusAt(int row) const {
    const std::shared_ptr<const ConversionTask> task = m_session.Queue().TaskAt(row);
    return task ? RowStatus::Of(*task) : RowStatus();
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return QVariant();
    }
    // A row with no task behind it gives an empty value in every role.
    const std::shared_ptr<const ConversionTask> task = m_session.Queue().TaskAt(index.row());
    if (!task) {
        return QVariant();
    }
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColumnName:
            // The file's own name: the task's output name may have lost characters.
            return QFileInfo(task->SourcePath).completeBaseName();
        case ColumnDuration:
            return task->SourceLength;
        case ColumnType:
            return QFileInfo(task->SourcePath).suffix().toUpper();
        case ColumnTarget:
            // For example a type of ".mp3" shows as "MP3".
            return task->Type.toUpper().remove(QLatin1Char('.'));
        case ColumnStatus:
            return RowStatus::Of(*task).Text();
        default:
            return QVariant();
        }
    case Qt::ToolTipRole:
        if (index.column() == ColumnStatus) {
            const QString tip = RowStatus::Of(*task).ToolTip();
            // An empty tip is returned as no value, so the view shows no tooltip.
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        return QVariant();
    case StatusRole:
        return QVariant::fromValue(RowStatus::Of(*task));
    case SourcePathRole:
        return task->SourcePath;
    default:
        return QVariant();
    }
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) {
        return QVariant();
    }
    if (role == Qt::DisplayRole) {
        return GetLangString(QLatin1String(kHeadingKeys[section]));
    }
    if (role == Qt::TextAlignmentRole) {
        return static_cast<int>(Qt::AlignCenter);
    }
    return QVariant();
}

bool TaskListModel::removeRows(int row, int count, const QModelIndex& parent) {
    // A range that runs past the end is refused whole: with 4 rows, row 3 with count 2 reaches 5
    // and gives false.
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount()) {
        return false;
    }
    std::vector<int> rows(static_cast<size_t>(count));
    // Fills consecutive rows, for example row 2 with count 3 gives {2, 3, 4}.
    std::iota(rows.begin(), rows.end(), row);
    m_session.Remove(std::move(rows));
    return true;
}

void TaskListModel::RemoveRows(const std::vector<int>& rows) {
    m_session.Remove(rows);
}

int TaskListModel::RemoveIdleRows(const std::vector<int>& rows) {
    // Sorted and duplicates dropped before the session sees them, for example {4, 1, 4} becomes
    // {1, 4}.
    std::vector<int> unique = rows;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    return static_cast<int>(m_session.RemoveIdle(unique).size());
}

void TaskListModel::RemoveAll() {
    // On an empty list the count is 0, so removeRows refuses and nothing happens.
    removeRows(0, rowCount());
}

std::vector<int> TaskListModel::RetryFailed() {
    return m_session.RetryFailed();
}

void TaskListModel::LanguageChanged() {
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    // Without rows, index(-1, …) would be invalid, so dataChanged is only sent when rows exist.
    if (rowCount() > 0) {
        emit dataChanged(index(0, ColumnStatus), index(rowCount() - 1, ColumnStatus));
    }
}
