#pragma once

#include <QString>

// The batch's progress on the desktop: the task-bar entry's progress through the
// com.canonical.Unity.LauncherEntry signal (docks of KDE Plasma, GNOME extensions and others
// listen for it) and a notification through org.freedesktop.Notifications. Without a session
// bus, or with no one listening, nothing happens and nothing waits.
class DesktopProgress {
public:
    // The entry is named after the desktop file the application set.
    DesktopProgress();

    // fraction 0 to 1; visible false hides the bar. Repeats of the same state are not sent.
    void SetProgress(double fraction, bool visible);
    void Notify(const QString& summary, const QString& body);

private:
    QString m_entry;
    int m_lastPermille = -1;
    bool m_lastVisible = false;
};
