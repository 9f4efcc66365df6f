/*
 * Prepares the settings folder and warns the user only when no folder can be located; every status
 * other than Ready returns false.
 */
#include "settings/AppDataDirSetup.h"

#include "settings/SettingsFile.h"

#include <QMessageBox>

bool InitAppDataDir() {
    const AppDataDirStatus status = PrepareAppDataDir();
    if (status == AppDataDirStatus::NotLocated) {
        QMessageBox::warning(nullptr, QString::fromLatin1(kProductTitle),
                             QStringLiteral("Can not load the application data directory"));
    }
    return status == AppDataDirStatus::Ready;
}
