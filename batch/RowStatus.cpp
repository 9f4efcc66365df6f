/*
 * Turns a task's status into the value the status column shows, then into words. Of maps the
 * states a person should not see to the ones they asked for, and keeps the percent only while
 * converting and the failure only for failed or completed runs; Text and ToolTip read the string
 * table on every call, so the result follows the current language.
 */
#include "batch/RowStatus.h"

#include "settings/LanguageManager.h"
#include "tasks/ConversionTask.h"

RowStatus RowStatus::Of(const ConversionTask& task) {
    RowStatus status;
    // Stopping, RestartPending and Removed never reach Text: they become Stopped, Waiting and None
    // here.
    switch (task.Status) {
    case TaskStatus::Stopping:
        status.state = TaskStatus::Stopped;
        break;
    case TaskStatus::RestartPending:
        status.state = TaskStatus::Waiting;
        break;
    case TaskStatus::Removed:
        status.state = TaskStatus::None;
        break;
    default:
        status.state = task.Status;
        break;
    }
    if (status.state == TaskStatus::Converting) {
        status.percent = task.Percent;
    }
    // A completed run keeps its failure because it may carry the loudness note that ToolTip shows.
    if (status.state == TaskStatus::Failed || status.state == TaskStatus::Completed) {
        status.failure = task.Failure;
    }
    return status;
}

QString RowStatus::Text() const {
    switch (state) {
    case TaskStatus::Waiting:
        return GetLangString(QStringLiteral("strWaiting"));
    case TaskStatus::Converting:
        return GetLangString(QStringLiteral("strConverting")) +
               QStringLiteral(" - %1%").arg(percent);
    case TaskStatus::Stopped:
        return GetLangString(QStringLiteral("strStopped"));
    case TaskStatus::Completed:
        return GetLangString(QStringLiteral("strCompleted"));
    case TaskStatus::Failed: {
        QString text = GetLangString(QStringLiteral("strFailed"));
        // A reason without a short key leaves the text as the bare failed word.
        const QLatin1String key(FailureShortKey(failure.Reason));
        if (!key.isEmpty()) {
            text += QStringLiteral(" \u2013 ") + GetLangString(key);
        }
        return text;
    }
    default:
        return QStringLiteral("-");
    }
}

QString RowStatus::ToolTip() const {
    // The note takes the gap with one decimal, for example 1.84 shows as "1.8".
    if (state == TaskStatus::Completed && failure.BelowTargetLu) {
        return GetLangString(QStringLiteral("strNoteLoudnessCeiling"))
            .arg(QString::number(*failure.BelowTargetLu, 'f', 1));
    }
    if (state != TaskStatus::Failed) {
        return QString();
    }
    // A failure without an advice key gets no tooltip, even when the engine's detail is set.
    const QLatin1String key(FailureAdviceKey(failure.Reason));
    if (key.isEmpty()) {
        return QString();
    }
    QString tip = GetLangString(key);
    if (!failure.Detail.isEmpty()) {
        tip += QLatin1Char('\n') + failure.Detail;
    }
    return tip;
}
