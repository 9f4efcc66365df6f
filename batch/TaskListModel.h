#pragma once

#include "batch/RowStatus.h"

#include <QAbstractTableModel>
#include <vector>

class BatchSession;

// The task list as a table over the session's tasks, one row a task in the order they were
// added, and nothing stored beside them: a row shows what its task holds, so rows and tasks
// cannot fall out of step. The status column reads in the current language whenever it is
// asked for; its value is there as a RowStatus under StatusRole.
class TaskListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column : int {
        ColumnName,
        ColumnDuration,
        ColumnType,
        ColumnTarget,
        ColumnStatus,
        ColumnCount,
    };
    enum Role : int {
        // The row's RowStatus, in any column.
        StatusRole = Qt::UserRole + 1,
        // The source file's path, in any column: the list shows its icon.
        SourcePathRole,
    };

    // The session must outlive the model.
    explicit TaskListModel(BatchSession& session, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // The tasks go with their rows; a run of theirs is asked to stop.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // Removes rows given in any order, duplicates allowed.
    void RemoveRows(const std::vector<int>& rows);
    // Removes those of the rows that neither run nor wait; gives how many of them stay.
    int RemoveIdleRows(const std::vector<int>& rows);
    void RemoveAll();
    // Runs the failed rows of the batch that ended again; gives the rows started.
    std::vector<int> RetryFailed();
    // The headings and the status words are read again from the string table.
    void LanguageChanged();

    RowStatus StatusAt(int row) const;

private:
    BatchSession& m_session;
};
