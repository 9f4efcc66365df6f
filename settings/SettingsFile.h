#pragma once

#include "res/ProductInfo.h"

#include <QString>

// The user's settings file in the per-user configuration folder. Every read looks at the file
// and every write goes to it at once. A settings file that is not read (not a regular file,
// or larger than the INI layer reads) gives the defaults; one that is too large is kept
// aside as settings.ini.bad by the first write, which then starts a fresh file.

inline constexpr char kSettingsSection[] = "SETTING_INFO";

// Kinds of special folder. The numbers are the ones callers and tests pass around; they
// name a folder, they are not stored.
inline constexpr int CSIDL_PERSONAL = 5; // the documents folder
inline constexpr int CSIDL_APPDATA = 26; // the per-user configuration folder

enum class AppDataDirStatus { Ready, NotLocated, NotCreated };

// Sets AppDataDir to <configBase>/Kestrune MP3 Converter Data and SettingsFile to
// settings.ini in it, creating the folder when it is missing (unless create is false, for a
// caller that only reads). Both stay empty when the folder cannot be had. With no base the
// configuration folder of the platform is used.
AppDataDirStatus PrepareAppDataDir(bool create = true);
AppDataDirStatus PrepareAppDataDir(const QString& configBase, bool create = true);

QString AppDataDir();
QString SettingsFile();

// The special folder's path followed by suffix. Fails when the platform gives no such folder;
// the documents folder also counts as missing when it does not exist.
bool GetSpecialFolderPath(int kind, const QString& suffix, QString& path);

// The output folder stored last, or the documents folder + "/My Converted Audio" (home
// folder when there are no documents), whose last level is created when missing unless
// createDefault is false.
QString GetLastFolder(bool createDefault = true);
bool SetLastFolder(const QString& folder);

// The display name of the chosen language; "English" when none is stored.
QString GetLanguageSetting();
// Whether a language was ever chosen: until then the desktop's language is taken.
bool HasLanguageSetting();
bool SetLanguageSetting(const QString& name);

bool GetOpenFolder();
bool SetOpenFolder(bool open);

bool GetOverwriteExist();
bool SetOverwriteExist(bool overwrite);

// Only the exact text "TRUE" (after trimming) reads as yes; writing stores "TRUE" or "FALSE".
bool ReadBoolSetting(const QString& section, const QString& key, const QString& def);
bool WriteBoolSetting(const QString& section, const QString& key, bool value);
