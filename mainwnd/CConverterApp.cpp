#include "CConverterApp.h"

#include "CConverterDlg.h"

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
    dialog.OnInitDialog();
    dialog.exec();
    return 0;
}
