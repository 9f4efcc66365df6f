/*
 * Starts the program. InitInstance parses the command line and answers help, version and errors
 * without a window. It then resolves the input files and either hands them to an instance already
 * running or, as the first instance, runs the main window. Files from the arguments and files sent
 * later by other instances both go through HandFilesToWindow. The exit code is 0, 1 when files
 * could not be handed over, 2 for a command error, or 128 plus the signal that closed the window.
 */
#include "mainwnd/CConverterApp.h"

#include "mainwnd/CConverterDlg.h"
#include "mainwnd/ProgramCommand.h"
#include "res/ProductInfo.h"
#include "settings/LanguageManager.h"
#include "settings/LayoutFile.h"
#include "tasks/InputArguments.h"
#include "tasks/ProgramPaths.h"
#include "tasks/StopSignalNotifier.h"
#include "tasks/SupportedInputs.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <optional>

namespace {

void PrintError(const QString& text) {
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(QCoreApplication::applicationName()),
                 qUtf8Printable(text));
}

} // namespace

CConverterApp::CConverterApp(const QString& runtimeDir) : m_instance(runtimeDir) {}

bool CConverterApp::SetAppFolderAsCurrent() {
    const ProgramPaths paths = CurrentProgramPaths();
    // On failure the language folder and layout file are left unset.
    if (paths.programFolder.isEmpty() || !QDir::setCurrent(paths.programFolder)) {
        return false;
    }
    m_strAppFolder = paths.programFolder;
    SetLanguageFolder(paths.languageFolder);
    SetLayoutFilePath(paths.layoutFile);
    return true;
}

QStringList CConverterApp::FilesFromArguments(const QList<QByteArray>& inputs) {
    if (inputs.isEmpty()) {
        return {};
    }
    const InputArguments arguments = ResolveInputArguments(inputs, QDir::currentPath());
    const InputScan scan = ScanInputs(arguments.paths, true);
    // The refused arguments and the entries the scan skipped are printed to stderr as "path:
    // reason", one per line, and are not passed on.
    for (const auto* skipped : {&arguments.refused, &scan.skipped}) {
        for (const InputScan::Skipped& entry : *skipped) {
            PrintError(QStringLiteral("%1: %2").arg(entry.path, entry.reason));
        }
    }
    return scan.files;
}

void CConverterApp::HandFilesToWindow(CConverterDlg& dialog, const QStringList& files) {
    // Makes the deferred call a no-op when the command line named no files.
    if (files.isEmpty()) {
        return;
    }
    dialog.AddFilesToList(files, false);
    dialog.UpdateControlStates();
}

void CConverterApp::ReceiveFilesFromOutside(SingleInstance& instance, CConverterDlg& dialog) {
    QObject::connect(&instance, &SingleInstance::FilesReceived, &dialog,
                     [&dialog](const QStringList& files) { HandFilesToWindow(dialog, files); });
}

std::optional<int> CConverterApp::AnswerOnTheCommandLine(const ProgramCommand& command) {
    switch (command.action) {
    case ProgramCommand::Action::Help:
        std::fputs(qUtf8Printable(ProgramUsage()), stdout);
        return 0;
    case ProgramCommand::Action::Version:
        std::printf("%s%s\n", kProductTitle, ProductInfo::kAboutVersion);
        return 0;
    case ProgramCommand::Action::Error:
        PrintError(command.error);
        // A command that cannot be parsed exits with 2, with its error on stderr.
        return 2;
    case ProgramCommand::Action::Run:
        break;
    }
    return std::nullopt;
}

int CConverterApp::InitInstance(const QList<QByteArray>& arguments) {
    const ProgramCommand command = ParseProgramCommand(arguments);
    if (const std::optional<int> code = AnswerOnTheCommandLine(command)) {
        return *code;
    }
    // Resolved before SetAppFolderAsCurrent changes the current folder, since relative arguments
    // are taken from it.
    const QStringList files = FilesFromArguments(command.inputs);
    SetAppFolderAsCurrent();
    switch (m_instance.StartOrHandOver(files)) {
    case SingleInstance::Role::HandedOver:
        return 0;
    case SingleInstance::Role::NotHandedOver:
        // With no files, nothing is lost by not reaching the open window, so the exit is quiet.
        if (files.isEmpty()) {
            return 0;
        }
        PrintError(QStringLiteral("the open window did not take the %1 file(s); they were not "
                                  "added. Start the program again once it has closed.")
                       .arg(files.size()));
        return 1;
    case SingleInstance::Role::First:
        break;
    }
    CConverterDlg dialog(&m_instance);
    ReceiveFilesFromOutside(m_instance, dialog);
    return RunMainWindow(dialog, files);
}

int CConverterApp::RunMainWindow(CConverterDlg& dialog, const QStringList& files) {
    // Installed before the window is set up: a signal that comes meanwhile waits in the
    // notifier's pipe until the window runs, then closes it.
    StopSignalNotifier stopSignals;
    QObject::connect(&stopSignals, &StopSignalNotifier::StopRequested, &dialog,
                     &CConverterDlg::reject);
    dialog.OnInitDialog();
    // Once the window is up, as for files dropped on it.
    QTimer::singleShot(0, &dialog, [&dialog, files] { HandFilesToWindow(dialog, files); });
    // A message box during the set-up runs the event loop, and the window may already have
    // been closed there.
    if (stopSignals.ReceivedSignal() == 0) {
        // exec runs only when no stop signal arrived during set-up.
        dialog.exec();
    }
    const int signal = stopSignals.ReceivedSignal();
    // A stopped run exits with 128 plus the signal number: SIGTERM (15) gives 143.
    return signal == 0 ? 0 : 128 + signal;
}
