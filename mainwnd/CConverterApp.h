#pragma once

#include "mainwnd/SingleInstance.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class CConverterDlg;
struct ProgramCommand;

// The application object (constructed after the QApplication): reads the command line, makes
// the program folder current, keeps the program to one copy per user and runs the main window.
class CConverterApp {
public:
    // runtimeDir empty: the user's runtime folder holds the single-instance lock and socket.
    explicit CConverterApp(const QString& runtimeDir = QString());

    // Makes the program folder current, so that data/Converter resolves against it wherever
    // the program was started from, and points the language files and the layout file at
    // their folder (the program folder too, unless this is an installed copy).
    bool SetAppFolderAsCurrent();
    const QString& AppFolder() const { return m_strAppFolder; }

    // True for the first copy; a later copy has asked the first to come forward.
    bool CheckSingleInstance() { return m_instance.CheckSingleInstance(); }
    SingleInstance& Instance() { return m_instance; }

    // The files that the command line's files and folders give, as a drop would add them:
    // folders searched with their subfolders for supported files. Each path that gives nothing
    // is named with its reason on standard error. Call before the current folder changes.
    static QStringList FilesFromArguments(const QList<QByteArray>& inputs);

    // Prints the help, the version or what is wrong with the command line, and gives the exit
    // code; nothing when the command asks for the window.
    static std::optional<int> AnswerOnTheCommandLine(const ProgramCommand& command);

    // Where files from outside go: the window adds them as it adds dropped files.
    static void HandFilesToWindow(CConverterDlg& dialog, const QStringList& files);
    // Files that later starts hand to this first copy go to the window.
    static void ReceiveFilesFromOutside(SingleInstance& instance, CConverterDlg& dialog);

    // Start-up: the command line, the program folder made current, the single-instance check
    // (a later copy hands its files to the first), then the main window until it is closed.
    // `arguments` are those after the program's name, as the system gave them. The program's
    // exit code; 0 also for a copy that gave way.
    int InitInstance(const QList<QByteArray>& arguments = {});

    // Sets the window up and runs it until it is closed. SIGTERM, SIGINT and SIGHUP close it
    // as its close button does (conversions stopped, their engines ended and the files
    // reserved for them removed); the exit code is then 128 + the signal, else 0.
    // The files are added once the window is up, as a drop would add them.
    static int RunMainWindow(CConverterDlg& dialog, const QStringList& files = {});

private:
    QString m_strAppFolder;
    SingleInstance m_instance;
};
