#pragma once

#include "tasks/FileBrowser.h"

#include <QObject>
#include <QUrl>
#include <functional>

// Shows a file selected in the desktop's file manager through the FileManager1 D-Bus
// interface. The call is asynchronous so that the window never waits on it; when no file
// manager answers, the file's folder is opened instead.
class DBusFileBrowser : public QObject, public FileBrowser {
    Q_OBJECT
public:
    using Opener = std::function<void(const QUrl&)>;
    // `opener` opens the folder when no file manager answers; by default the desktop's.
    explicit DBusFileBrowser(QObject* parent = nullptr, Opener opener = {});

    void ShowFile(const QString& path) override;

private:
    Opener m_fnOpen;
};
