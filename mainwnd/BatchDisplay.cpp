/*
 * Mirrors the session's batch in the window. Show reads one summary and updates the strip, the
 * task-bar progress and the title. The one-second timer runs only while a batch runs and calls
 * Tick before each Show. m_shownRunning records what the last Show saw, so the notification comes
 * only when a batch goes from running to ended.
 */
#include "mainwnd/BatchDisplay.h"

#include "batch/BatchSession.h"
#include "mainwnd/BatchStrip.h"
#include "settings/LanguageManager.h"

#include <QTimer>
#include <QWidget>

BatchDisplay::BatchDisplay(QWidget& window, BatchStrip& strip, BatchSession& session, QString title)
    : QObject(&window), m_window(window), m_strip(strip), m_session(session),
      m_title(std::move(title)), m_timer(new QTimer(this)) {
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_session.Tick();
        Show();
    });
}

void BatchDisplay::Show() {
    // With no batch, everything is reset and the timer is stopped.
    if (!m_session.HasBatch()) {
        m_strip.hide();
        m_timer->stop();
        m_desktop.SetProgress(0, false);
        m_window.setWindowTitle(m_title);
        m_shownRunning = false;
        return;
    }
    const BatchProgress::Summary summary = m_session.Progress();
    m_strip.Show(summary);
    m_desktop.SetProgress(summary.fraction, summary.running);
    if (summary.running) {
        // The percentage is truncated: a fraction of 0.456 shows "45% – " before the title.
        m_window.setWindowTitle(QStringLiteral("%1% \u2013 %2")
                                    .arg(static_cast<int>(summary.fraction * 100))
                                    .arg(m_title));
        if (!m_timer->isActive()) {
            m_timer->start();
        }
    } else {
        m_window.setWindowTitle(m_title);
        m_timer->stop();
        // Only on the change from running to ended, and only while the window is not active.
        if (m_shownRunning && !m_window.isActiveWindow()) {
            m_desktop.Notify(GetLangString(QStringLiteral("strNotifyTitle")),
                             GetLangString(QStringLiteral("strNotifyBody"))
                                 .arg(summary.completed)
                                 .arg(summary.failed));
        }
    }
    m_shownRunning = summary.running;
}
