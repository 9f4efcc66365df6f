#pragma once

#include "SingleInstance.h"

#include <QString>

class CConverterDlg;

// The application object (constructed after the QApplication): makes the program folder current,
// keeps the program to one copy per user and runs the main window.
class CConverterApp {
public:
    // runtimeDir empty: the user's runtime folder holds the single-instance lock and socket.
    explicit CConverterApp(const QString& runtimeDir = QString());

    // Makes the folder of the program file the current folder, so that data/Converter,
    // Language/ and layout.ini resolve against it wherever the program was started from.
    bool SetAppFolderAsCurrent();
    const QString& AppFolder() const { return m_strAppFolder; }

    // True for the first copy; a later copy has asked the first to come forward.
    bool CheckSingleInstance() { return m_instance.CheckSingleInstance(); }
    SingleInstance& Instance() { return m_instance; }

    // Start-up: the program folder made current, the single-instance check, then the main
    // window until it is closed. The program's exit code; 0 also for a copy that gave way.
    int InitInstance();

    // Sets the window up and runs it until it is closed. SIGTERM, SIGINT and SIGHUP close it
    // as its close button does (conversions stopped, their engines ended and the files
    // reserved for them removed); the exit code is then 128 + the signal, else 0.
    static int RunMainWindow(CConverterDlg& dialog);

private:
    QString m_strAppFolder;
    SingleInstance m_instance;
};
