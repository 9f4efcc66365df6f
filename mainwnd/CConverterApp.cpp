#include "CConverterApp.h"

#include "CConverterDlg.h"
#include "StopSignalNotifier.h"

#include <QCoreApplication>
#include <QDir>

CConverterApp::CConverterApp(const QString& runtimeDir) : m_instance(runtimeDir) {}

bool CConverterApp::SetAppFolderAsCurrent() {
    const QString folder = QCoreApplication::applicationDirPath();
    if (folder.isEmpty() || !QDir::setCurrent(folder)) {
        return false;
    }
    m_strAppFolder = folder;
    return true;
}

int CConverterApp::InitInstance() {
    SetAppFolderAsCurrent();
    if (!CheckSingleInstance()) {
        return 0;
    }
    CConverterDlg dialog(&m_instance);
    return RunMainWindow(dialog);
}

int CConverterApp::RunMainWindow(CConverterDlg& dialog) {
    // Installed before the window is set up: a signal that comes meanwhile waits in the
    // notifier's pipe until the window runs, then closes it.
    StopSignalNotifier stopSignals;
    QObject::connect(&stopSignals, &StopSignalNotifier::StopRequested, &dialog,
                     &CConverterDlg::reject);
    dialog.OnInitDialog();
    // A message box during the set-up runs the event loop, and the window may already have
    // been closed there.
    if (stopSignals.ReceivedSignal() == 0) {
        dialog.exec();
    }
    const int signal = stopSignals.ReceivedSignal();
    return signal == 0 ? 0 : 128 + signal;
}
