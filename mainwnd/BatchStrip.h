#pragma once

#include "tasks/BatchProgress.h"

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// "7 of 20 done · 1 failed · about 2 min left", in the current language.
QString BatchSummaryLine(const BatchProgress::Summary& summary);

// The strip under the task list that shows the whole batch: a progress bar, the summary line
// and, once a batch has ended with failures, "Retry failed". Hidden until a batch starts.
class BatchStrip : public QWidget {
    Q_OBJECT
public:
    explicit BatchStrip(QWidget* parent = nullptr);

    void Show(const BatchProgress::Summary& summary);
    QString Line() const;
    bool RetryOffered() const;

signals:
    void RetryFailed();

private:
    QProgressBar* m_bar;
    QLabel* m_line;
    QPushButton* m_retry;
};
