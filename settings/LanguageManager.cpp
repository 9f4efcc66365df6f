/*
 * Keeps the program's texts, the installed languages and the language file in use in one
 * LanguageState that lives for the whole run and is reached through State(). EnumLanguages lists
 * the folder's .ini files, records each one's [INFO] Language name, and hands the stored or
 * desktop language to SetLanguage. SetLanguage stores the name, points currentFile at the file,
 * rebuilds the table from the English defaults plus the file's [STRING] values, switches Qt's own
 * translation and collects the menu texts again. The table's keys are always those of
 * DefaultStrings: a language file only replaces values, never adds keys.
 */
#include "settings/LanguageManager.h"

#include "settings/IniFile.h"
#include "settings/MenuLocalizer.h"
#include "settings/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace {

// For the folder "Language" this gives "Language/en.ini"; it serves both the initial state and
// SetLanguageFolder, so that until a language is applied the file in use is the English file of
// the current folder.
QString InitialLanguageFile(const QString& folder) {
    return QStringLiteral("%1/en.ini").arg(folder);
}

struct LanguageState {
    // Key to current text; empty until LoadDefaultStrings, then holding exactly the built-in keys.
    QMap<QString, QString> table;
    // Display name to file path; a QMap, so two files with the same name leave one entry holding
    // the later path.
    QMap<QString, QString> list;
    // Display names in file order, duplicates kept, so this may hold more entries than list.
    QStringList names;
    QString folder = QString::fromLatin1(kLanguageFolder);
    // Built from folder, which works only because folder is declared first and so is initialized
    // first; swapping the two members would build the path from an empty folder.
    QString currentFile = InitialLanguageFile(folder);
};

// Qt's own texts (the buttons of message boxes, the file dialog) in the language of the file
// in use, which is named after its language ("fr.ini"); English needs none. Without an
// application there is nothing to translate.
void ApplyQtTranslation(const QString& languageFile) {
    if (!QCoreApplication::instance()) {
        return;
    }
    // Goes with the application; a later application gets one of its own.
    static QPointer<QTranslator> translator;
    if (!translator) {
        translator = new QTranslator(QCoreApplication::instance());
    }
    // Removed before every load, so that switching to English, or to a language Qt has no
    // translation for, drops the previous language's Qt texts.
    QCoreApplication::removeTranslator(translator);
    // "Language/FR.ini" gives "fr", so the load asks for "qtbase_fr" in Qt's translations folder.
    const QString language = QFileInfo(languageFile).completeBaseName().toLower();
    if (language != QLatin1String("en") &&
        translator->load(QStringLiteral("qtbase_") + language,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Installed only after a successful load; a failed load leaves Qt's texts in English.
        QCoreApplication::installTranslator(translator);
    }
}

// Created on first use; ResetLanguageState assigns a fresh LanguageState to this same object, so
// references handed out earlier stay valid.
LanguageState& State() {
    static LanguageState state;
    return state;
}

// The only write path to the table; StringTable hands out a const reference.
QMap<QString, QString>& MutableStringTable() {
    return State().table;
}

} // namespace

// Built once, on the first call. Some texts hold "%1" and "%2" placeholders that callers fill in,
// and "\r\n" breaks that a language file writes with escapes.
const QMap<QString, QString>& DefaultStrings() {
    static const QMap<QString, QString> defaults{
        {QStringLiteral("strTipAddFile"), QStringLiteral("Add File(s)")},
        {QStringLiteral("strTipConvertTask"), QStringLiteral("Convert Task(s)")},
        {QStringLiteral("strTipStopTask"), QStringLiteral("Stop Task(s)")},
        {QStringLiteral("strTipRemoveTask"), QStringLiteral("Remove Task(s)")},
        {QStringLiteral("strTipClearAll"), QStringLiteral("Clear All Tasks")},
        {QStringLiteral("strTipConvertAll"), QStringLiteral("Convert All Tasks")},
        {QStringLiteral("strTipMinimize"), QStringLiteral("Minimize")},
        {QStringLiteral("strTipClose"), QStringLiteral("Close")},
        {QStringLiteral("strTipBrowse"), QStringLiteral("Browse")},
        {QStringLiteral("strTipOpen"), QStringLiteral("Open")},
        {QStringLiteral("strMsgAddFileFailed1"), QStringLiteral("Add file(s) \r\n")},
        {QStringLiteral("strMsgAddFileFailed2"), QStringLiteral("failed.")},
        {QStringLiteral("strMsgInvalidFolder1"), QStringLiteral("Invalid output folder \"")},
        {QStringLiteral("strMsgInvalidFolder2"), QStringLiteral("\", please select a valid one!")},
        {QStringLiteral("strMsgReconvert"),
         QStringLiteral("Some of items had been converted successfully. Do you want to "
                        "reconverted them?")},
        {QStringLiteral("strWaiting"), QStringLiteral("Waiting")},
        {QStringLiteral("strStopped"), QStringLiteral("Stopped")},
        {QStringLiteral("strConverting"), QStringLiteral("Converting")},
        {QStringLiteral("strCompleted"), QStringLiteral("Completed")},
        {QStringLiteral("strFailed"), QStringLiteral("Failed")},
        {QStringLiteral("strSelectFolder"), QStringLiteral("Select Destination Folder")},
        {QStringLiteral("strInvalidFolderMark"), QStringLiteral("INVALID FOLDER")},
        {QStringLiteral("strMsgRemoveAll"), QStringLiteral("Are you sure to remove all tasks?")},
        {QStringLiteral("strColName"), QStringLiteral("Name")},
        {QStringLiteral("strColDuration"), QStringLiteral("Duration")},
        {QStringLiteral("strColType"), QStringLiteral("Type")},
        {QStringLiteral("strColTarget"), QStringLiteral("Target")},
        {QStringLiteral("strColStatus"), QStringLiteral("Status")},
        {QStringLiteral("strTipGeneralSetting"), QStringLiteral("General Settings")},
        {QStringLiteral("strTipLoudness"),
         QStringLiteral("Measures the loudness first, then converts to the chosen target (EBU "
                        "R128). True peaks stay under -1 dBTP: a file whose peaks would pass it "
                        "stays below the target.")},
        {QStringLiteral("strTipReplayGain"),
         QStringLiteral("Measures the loudness and writes ReplayGain 2.0 track gain and peak tags "
                        "(R128 gain in Opus) so that players can level the file; the audio is left "
                        "as it is. MP3, WMA, OGG, FLAC and Opus files carry them; AAC, AC3, M4A "
                        "and WAV files cannot, and their conversion fails.")},
        {QStringLiteral("strTipAdvancedSetting"), QStringLiteral("Advanced Settings")},
        {QStringLiteral("strMsgInvalidFileName"),
         QStringLiteral("Output file name can not contain any of the following characters : "
                        "\r\n \\ / : * ? \" < > | ")},
        {QStringLiteral("strLanguage"), QStringLiteral("Language")},
        {QStringLiteral("strMsgConvertAll"),
         QStringLiteral("No tasks have been selected, convert all of them?")},
        {QStringLiteral("strVisitSite"), QStringLiteral("Visit our website : ")},
        {QStringLiteral("strSameAsSource"), QStringLiteral("Same as source")},
        {QStringLiteral("strMsgStopAndQuit"), QStringLiteral("Stop %1 conversions and quit?")},
        {QStringLiteral("strMsgStopOneAndQuit"), QStringLiteral("Stop the conversion and quit?")},
        {QStringLiteral("strStopAndQuit"), QStringLiteral("Stop and quit")},
        {QStringLiteral("strCancel"), QStringLiteral("Cancel")},
        {QStringLiteral("strMsgRemoveBusy"),
         QStringLiteral("%1 of the selected tasks are being converted or waiting, and stay in the "
                        "list. Stop them first to remove them.")},
        {QStringLiteral("strMsgStartPastEnd"),
         QStringLiteral("The file ends at %1: a start there or later leaves nothing to convert.")},
        {QStringLiteral("strMsgEndPastEnd"),
         QStringLiteral("The file ends at %1: the output stops there.")},
        {QStringLiteral("strReasonDiskFull"), QStringLiteral("disk full")},
        {QStringLiteral("strReasonPermission"), QStringLiteral("no permission")},
        {QStringLiteral("strReasonFolderGone"), QStringLiteral("output folder missing")},
        {QStringLiteral("strReasonSource"), QStringLiteral("source unreadable")},
        {QStringLiteral("strReasonNotAudio"), QStringLiteral("not an audio file")},
        {QStringLiteral("strReasonSettings"), QStringLiteral("settings not supported")},
        {QStringLiteral("strReasonCrashed"), QStringLiteral("engine crashed")},
        {QStringLiteral("strReasonNoEngine"), QStringLiteral("engine missing")},
        {QStringLiteral("strReasonStopped"), QStringLiteral("stopped")},
        {QStringLiteral("strReasonVerify"), QStringLiteral("output failed its check")},
        {QStringLiteral("strReasonCutShort"), QStringLiteral("source cut short")},
        {QStringLiteral("strReasonStartPastEnd"), QStringLiteral("start past the end")},
        {QStringLiteral("strReasonOther"), QStringLiteral("error")},
        {QStringLiteral("strAdviceDiskFull"),
         QStringLiteral("The disk of the output folder is full. Free some space or choose another "
                        "output folder, then convert again.")},
        {QStringLiteral("strAdvicePermission"),
         QStringLiteral("The output folder cannot be written to (it is read-only or belongs to "
                        "someone else). Choose another output folder or change its permissions.")},
        {QStringLiteral("strAdviceFolderGone"),
         QStringLiteral("The output folder was removed or renamed during the conversion. Choose an "
                        "existing output folder and convert again.")},
        {QStringLiteral("strAdviceSource"),
         QStringLiteral("The source file could not be read to the end: it was moved, deleted, "
                        "changed or cut short. Check the file and add it again.")},
        {QStringLiteral("strAdviceNotAudio"),
         QStringLiteral("The file holds no audio that can be read; it may be damaged or not a "
                        "media file at all.")},
        {QStringLiteral("strAdviceSettings"),
         QStringLiteral("The output format does not accept these settings. Choose a value it "
                        "accepts (named below) in the settings panels.")},
        {QStringLiteral("strAdviceCrashed"),
         QStringLiteral("The conversion engine ended unexpectedly. Convert again; if it happens "
                        "again, the source file may be damaged.")},
        {QStringLiteral("strAdviceNoEngine"),
         QStringLiteral("The conversion engine could not be started. Install the program again.")},
        {QStringLiteral("strAdviceStopped"),
         QStringLiteral("The conversion was stopped before it finished; no output was kept.")},
        {QStringLiteral("strAdviceVerify"),
         QStringLiteral("The finished file did not decode completely when it was checked, so it "
                        "was not kept. Convert again or choose another format.")},
        {QStringLiteral("strAdviceCutShort"),
         QStringLiteral("The source file holds less audio than it says it does: it is cut short, "
                        "or it was still being copied. Check the file and convert again.")},
        {QStringLiteral("strAdviceStartPastEnd"),
         QStringLiteral("The start time lies at or past the end of the file, so there is nothing "
                        "to convert. Choose an earlier start time in the Advanced settings.")},
        {QStringLiteral("strAdviceOther"),
         QStringLiteral("The conversion failed for the reason given below.")},
        {QStringLiteral("strNoteLoudnessCeiling"),
         QStringLiteral("The output stays %1 LU below the loudness target: its true peaks "
                        "reached the -1 dBTP ceiling, and were not allowed past it rather than "
                        "distort.")},
        {QStringLiteral("strBatchDone"), QStringLiteral("%1 of %2 done")},
        {QStringLiteral("strBatchFailed"), QStringLiteral("%1 failed")},
        {QStringLiteral("strBatchLeftMinutes"), QStringLiteral("about %1 min left")},
        {QStringLiteral("strBatchLeftHours"), QStringLiteral("about %1 h %2 min left")},
        {QStringLiteral("strBatchLeftUnderMinute"), QStringLiteral("less than a minute left")},
        {QStringLiteral("strRetryFailed"), QStringLiteral("Retry failed")},
        {QStringLiteral("strNotifyTitle"), QStringLiteral("Conversion finished")},
        {QStringLiteral("strNotifyBody"), QStringLiteral("%1 converted, %2 failed")},
    };
    return defaults;
}

const QMap<QString, QString>& StringTable() {
    return State().table;
}

QString GetLangString(const QString& key) {
    // value() would hand back a fresh default-constructed string; the shared empty one is
    // never changed, so callers can rely on it staying empty.
    static const QString empty;
    // constFind finds the text without creating an entry for a missing key, so asking for an
    // unknown key never adds one to the table.
    const auto& table = MutableStringTable();
    const auto it = table.constFind(key);
    return it == table.constEnd() ? empty : it.value();
}

// Replaces the whole table, so texts left from a previous language are dropped too.
void LoadDefaultStrings() {
    MutableStringTable() = DefaultStrings();
}

void LoadLanguageStrings() {
    // Defaults first, so that every key the file lacks or leaves empty reads in English.
    LoadDefaultStrings();
    // A missing or unusable file gives an empty document, which leaves the table fully English.
    const IniDocument doc = LoadIniFile(CurrentLanguageFile());
    const QString section = QStringLiteral("STRING");
    // Walks the table's own keys, so keys in the file that the table lacks are ignored.
    for (auto it = MutableStringTable().begin(); it != MutableStringTable().end(); ++it) {
        const QString value = EscapedTextValue(doc, section, it.key());
        // An empty value counts as not given: a key written as "key=" keeps its English text.
        if (!value.isEmpty()) {
            it.value() = UnescapeText(value);
        }
    }
}

void EnumLanguages() {
    // English texts are loaded here so that the program has them even when no file below gets
    // applied.
    LoadDefaultStrings();
    // Cleared so that a repeated call does not pile up entries from the previous listing.
    State().list.clear();
    State().names.clear();
    const QDir folder(State().folder);
    // Sorted so that the Language menu reads the same on every machine; without the
    // CaseSensitive flag "*.ini" also matches "FR.INI".
    const QStringList files =
        folder.entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    // Applying a language stores the name it matched, so the stored name stays the same.
    // Until one is chosen, the desktop's language is, where a file for it exists.
    const bool chosen = HasLanguageSetting();
    const QString stored = GetLanguageSetting();
    // Empty when a language was chosen or when no file matches any of the desktop's languages; the
    // loop then falls back to matching the stored name.
    const QString desktopFile =
        chosen ? QString() : LanguageFileForLocale(files, QLocale::system().uiLanguages());
    for (const QString& fileName : files) {
        const QString path = QStringLiteral("%1/%2").arg(State().folder, fileName);
        // Empty default: a file without an [INFO] Language value, or one that cannot be read, is
        // left out of both lists.
        const QString name =
            GetProfileString(path, QStringLiteral("INFO"), QStringLiteral("Language"));
        if (name.isEmpty()) {
            continue;
        }
        // Inserted before the SetLanguage call below, which looks the name up in this list and
        // does nothing for a name not yet in it.
        State().list.insert(name, path);
        State().names.append(name);
        // With no setting, desktop languages "de-DE", "de" and the files "de.ini", "en.ini",
        // desktopFile is "de.ini" and only that file is applied. With a stored name, every file
        // carrying that name is applied in turn and the last one wins. When nothing matches,
        // nothing is applied and the English file and texts stay.
        if (desktopFile.isEmpty() ? name == stored : fileName == desktopFile) {
            SetLanguage(name);
        }
    }
}

QString LanguageFileForLocale(const QStringList& files, const QStringList& uiLanguages) {
    for (const QString& language : uiLanguages) {
        // "de-DE" gives "de.ini" and "zh-Hant-TW" gives "zh.ini"; the outer loop is over the
        // user's languages, so their order of preference beats the order of the files.
        const QString wanted =
            language.section(QLatin1Char('-'), 0, 0).toLower() + QLatin1String(".ini");
        for (const QString& file : files) {
            if (file.compare(wanted, Qt::CaseInsensitive) == 0) {
                // Returned as listed, so "DE.INI" comes back in its own case and can be compared
                // directly with the names in the folder listing.
                return file;
            }
        }
    }
    return {};
}

void SetLanguage(const QString& name) {
    const auto it = State().list.constFind(name);
    // An unlisted name changes nothing: the setting, the file in use, the table and the menu texts
    // all stay as they were.
    if (it == State().list.constEnd()) {
        return;
    }
    const QString path = it.value(); // name may refer into the list; copy before writing
    SetLanguageSetting(name);
    ClearMenuTextMap();
    // Set before LoadLanguageStrings, which reads CurrentLanguageFile; in the other order the
    // table would be filled from the previous language.
    State().currentFile = path;
    LoadLanguageStrings();
    ApplyQtTranslation(path);
    // Run after the table is reloaded, so these menus are collected once the new language's texts
    // are in place.
    CollectMenuTexts(IDR_MENU_HELP, QStringLiteral("IDR_MENU_HELP"));
    CollectMenuTexts(IDR_MENU_REMOVE, QStringLiteral("IDR_MENU_REMOVE"));
}

// Two files that share a display name give one entry here but two in LanguageNames.
const QMap<QString, QString>& LanguageList() {
    return State().list;
}

const QStringList& LanguageNames() {
    return State().names;
}

QString CurrentLanguageFile() {
    return State().currentFile;
}

void SetLanguageFolder(const QString& folder) {
    State().folder = folder;
    // Any language applied from the old folder is dropped from the file in use, while the table
    // and the lists keep their contents until EnumLanguages runs again.
    State().currentFile = InitialLanguageFile(folder);
}

QString LanguageFolder() {
    return State().folder;
}

void ResetLanguageState() {
    // The table becomes empty, the folder goes back to kLanguageFolder and the file in use to its
    // en.ini; the Qt translation installed by ApplyQtTranslation is not touched here.
    State() = LanguageState{};
    ClearMenuTextMap();
}
