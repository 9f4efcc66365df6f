#pragma once

class QString;

// Shows a finished output file to the user, selected in the desktop's file manager.
class FileBrowser {
public:
    virtual ~FileBrowser() = default;
    virtual void ShowFile(const QString& path) = 0;
};
