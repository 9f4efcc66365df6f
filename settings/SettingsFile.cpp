/*
 * Finds the per-user data folder and its settings.ini, then reads and writes the program's
 * settings there. PrepareAppDataDir fills the shared Paths state that every later read and write
 * goes through, so it must run first. Each call resets that state, and a failed call leaves no
 * settings file, which makes every write return false. Values are read as strings, from one
 * section by default, and booleans are stored as TRUE or FALSE.
 */
#include "settings/SettingsFile.h"

#include "settings/IniFile.h"
#include "tasks/OutputPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

namespace {

struct SettingsPaths {
    QString appDataDir;
    QString settingsFile;
};

SettingsPaths& Paths() {
    static SettingsPaths paths;
    return paths;
}

const QString kSection = QString::fromLatin1(kSettingsSection);

// Every plain setting lives in the single section kSection of the current settings file.
QString ReadSetting(const QString& key, const QString& def) {
    return GetProfileString(SettingsFile(), kSection, key, def);
}

// A settings file too large to read is never replaced blindly: it is kept beside the fresh
// one, so that whatever it held can still be looked at.
bool SetAsideOversized(const QString& path) {
    IniDocument ignored;
    // The file is read in full here only to learn its state; the document itself is thrown away.
    if (ReadIniFile(path, ignored) != IniFileState::TooLarge) {
        return false;
    }
    const QString aside = path + QStringLiteral(".bad");
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        return false;
    }
    std::fprintf(stderr,
                 "%s: \"%s\" is larger than 1 MB; it is kept as \"%s\" and a fresh one "
                 "is written\n",
                 kProductTitle, QFile::encodeName(path).constData(),
                 QFile::encodeName(aside).constData());
    return true;
}

// With no settings file there is nowhere to write; the change is simply not kept.
bool WriteSettingIn(const QString& section, const QString& key, const QString& value) {
    const QString path = SettingsFile();
    if (path.isEmpty()) {
        return false;
    }
    // There is one retry, and only after an oversized file has been moved aside; any other
    // failure, or a failed rename, ends with false.
    return WriteProfileString(path, section, key, value) ||
           (SetAsideOversized(path) && WriteProfileString(path, section, key, value));
}

bool WriteSetting(const QString& key, const QString& value) {
    return WriteSettingIn(kSection, key, value);
}

} // namespace

AppDataDirStatus PrepareAppDataDir(bool create) {
    QString base;
    // When no config location is known, base stays empty and the call ends in NotLocated.
    if (!GetSpecialFolderPath(CSIDL_APPDATA, QString(), base)) {
        base.clear();
    }
    return PrepareAppDataDir(base, create);
}

AppDataDirStatus PrepareAppDataDir(const QString& configBase, bool create) {
    // Reset first, so a failure never leaves paths from an earlier call.
    Paths() = SettingsPaths{};
    if (configBase.isEmpty()) {
        return AppDataDirStatus::NotLocated;
    }
    const QString dir = QDir::cleanPath(configBase) + QStringLiteral("/%1 Data").arg(kProductTitle);
    // The folder is recorded even when it cannot be made; only the settings file is withheld.
    Paths().appDataDir = dir;
    // An existing folder is used as it is; a missing one gives NotCreated unless create is set and
    // ValidateOutputFolder succeeds.
    if (!QFileInfo::exists(dir) && (!create || !ValidateOutputFolder(dir))) {
        return AppDataDirStatus::NotCreated;
    }
    Paths().settingsFile = dir + QStringLiteral("/settings.ini");
    return AppDataDirStatus::Ready;
}

QString AppDataDir() {
    return Paths().appDataDir;
}

QString SettingsFile() {
    return Paths().settingsFile;
}

bool GetSpecialFolderPath(int kind, const QString& suffix, QString& path) {
    QString folder;
    // Only these two kinds are known; any other kind gives false and leaves path as it was.
    if (kind == CSIDL_APPDATA) {
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    } else if (kind == CSIDL_PERSONAL) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!QFileInfo(folder).isDir()) {
            folder.clear();
        }
    }
    if (folder.isEmpty()) {
        return false;
    }
    // cleanPath drops a trailing slash, so "/home/u/Documents/" with suffix "/My Converted Audio"
    // gives "/home/u/Documents/My Converted Audio".
    path = QDir::cleanPath(folder) + suffix;
    return true;
}

QString GetLastFolder(bool createDefault) {
    QString folder = ReadSetting(QStringLiteral("LAST_FOLDER"), {});
    // Only an absolute path names one folder: a relative one would be taken from wherever the
    // program was started ("~" would become a folder of that name there).
    if (folder.startsWith(QLatin1Char('/'))) {
        return folder;
    }
    const QString suffix = QStringLiteral("/My Converted Audio");
    if (!GetSpecialFolderPath(CSIDL_PERSONAL, suffix, folder)) {
        // Without a documents folder, the default goes under the home folder.
        folder = QDir::homePath() + suffix;
    }
    if (createDefault && !QFileInfo::exists(folder)) {
        QDir().mkdir(folder); // one level only; a failure shows when the folder is used
    }
    return folder;
}

bool SetLastFolder(const QString& folder) {
    return WriteSetting(QStringLiteral("LAST_FOLDER"), folder);
}

QString GetLanguageSetting() {
    return ReadSetting(QStringLiteral("LANGUAGE"), QStringLiteral("English"));
}

bool HasLanguageSetting() {
    // A value is trimmed, so it is never a lone line break.
    const QString missing = QStringLiteral("\n");
    return ReadSetting(QStringLiteral("LANGUAGE"), missing) != missing;
}

bool SetLanguageSetting(const QString& name) {
    return WriteSetting(QStringLiteral("LANGUAGE"), name);
}

bool ReadBoolSetting(const QString& section, const QString& key, const QString& def) {
    // Only the exact upper-case TRUE counts after trimming, so "true" or "1" reads as false.
    return GetProfileString(SettingsFile(), section, key, def).trimmed() == QLatin1String("TRUE");
}

bool WriteBoolSetting(const QString& section, const QString& key, bool value) {
    return WriteSettingIn(section, key, value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

bool GetOpenFolder() {
    return ReadBoolSetting(kSection, QStringLiteral("OPEN_FOLDER"), QStringLiteral("FALSE"));
}

bool SetOpenFolder(bool open) {
    return WriteBoolSetting(kSection, QStringLiteral("OPEN_FOLDER"), open);
}

bool GetOverwriteExist() {
    return ReadBoolSetting(kSection, QStringLiteral("OVERWRITE_EXIST"), QStringLiteral("FALSE"));
}

bool SetOverwriteExist(bool overwrite) {
    return WriteBoolSetting(kSection, QStringLiteral("OVERWRITE_EXIST"), overwrite);
}
