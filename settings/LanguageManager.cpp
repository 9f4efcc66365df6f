#include "LanguageManager.h"

namespace {

QMap<QString, QString>& StringTable() {
    static QMap<QString, QString> table;
    return table;
}

} // namespace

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
        {QStringLiteral("strMsgAddFileFailed2"), QStringLiteral("failed, unknown format")},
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
        {QStringLiteral("strMsgRemoveAll"), QStringLiteral("Are you sure to remove all tasks?")},
        {QStringLiteral("strColName"), QStringLiteral("Name")},
        {QStringLiteral("strColDuration"), QStringLiteral("Duration")},
        {QStringLiteral("strColType"), QStringLiteral("Type")},
        {QStringLiteral("strColTarget"), QStringLiteral("Target")},
        {QStringLiteral("strColStatus"), QStringLiteral("Status")},
        {QStringLiteral("strTipGeneralSetting"), QStringLiteral("General Settings")},
        {QStringLiteral("strTipAdvancedSetting"), QStringLiteral("Advanced Settings")},
        {QStringLiteral("strMsgInvalidFileName"),
         QStringLiteral("Output file name can not contain any of the following characters : "
                        "\r\n \\ / : * ? \" < > | ")},
        {QStringLiteral("strLanguage"), QStringLiteral("Language")},
        {QStringLiteral("strMsgConvertAll"),
         QStringLiteral("No tasks have been selected, convert all of them?")},
        {QStringLiteral("strVisitSite"), QStringLiteral("Visit our website : ")},
    };
    return defaults;
}

QString GetLangString(const QString& key) {
    // value() would hand back a fresh default-constructed string; the shared empty one is
    // never changed, so callers can rely on it staying empty.
    static const QString empty;
    const auto& table = StringTable();
    const auto it = table.constFind(key);
    return it == table.constEnd() ? empty : it.value();
}

void LoadDefaultStrings() {
    StringTable() = DefaultStrings();
}
