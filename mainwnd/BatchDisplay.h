#pragma once

#include "mainwnd/DesktopProgress.h"

#include <QObject>

class BatchSession;
class BatchStrip;
class QTimer;
class QWidget;

// The session's batch as the window shows it: the strip under the list, the percentage in the
// title, the task-bar entry, and one notification when a batch ends while the window is not
// active. While a batch runs it asks the session for the time left once a second.
class BatchDisplay : public QObject {
    Q_OBJECT
public:
    // title: the window's own title, which the percentage goes before.
    BatchDisplay(QWidget& window, BatchStrip& strip, BatchSession& session, QString title);

    // Shows the session's batch as it is now.
    void Show();

private:
    QWidget& m_window;
    BatchStrip& m_strip;
    BatchSession& m_session;
    const QString m_title;
    QTimer* m_timer = nullptr;
    DesktopProgress m_desktop;
    bool m_shownRunning = false;
};
