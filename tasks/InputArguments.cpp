/*
 * Turns raw command-line arguments into absolute local paths, or into refusals with a short
 * reason, keeping the order they were given in. Empty arguments are refused. Arguments that look
 * like URLs must be valid local file URLs with no host or with localhost. Any other name must
 * survive decoding and re-encoding in the system's encoding, and a relative name is resolved
 * against the given working folder, not the current one.
 */
#include "tasks/InputArguments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

bool LooksLikeUrl(const QByteArray& argument) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return argument.startsWith("file:") ||
           scheme.match(QString::fromLatin1(argument.left(64))).hasMatch();
}

} // namespace

InputArguments ResolveInputArguments(const QList<QByteArray>& arguments,
                                     const QString& workingFolder) {
    InputArguments result;
    const QDir base(workingFolder);
    for (const QByteArray& argument : arguments) {
        const QString shown = QString::fromLocal8Bit(argument);
        if (argument.isEmpty()) {
            result.refused.push_back({shown, QStringLiteral("an empty name is no file")});
            continue;
        }
        if (LooksLikeUrl(argument)) {
            // Strict parsing marks a malformed URL invalid, and the check below then refuses it.
            QUrl url = QUrl::fromEncoded(argument, QUrl::StrictMode);
            if (!url.isValid() || !url.isLocalFile() ||
                !(url.host().isEmpty() || url.host() == QLatin1String("localhost"))) {
                result.refused.push_back(
                    {shown, QStringLiteral("only files on this computer can be added")});
                continue;
            }
            url.setHost(QString());
            result.paths.push_back(url.toLocalFile());
            continue;
        }
        const QString path = QFile::decodeName(argument);
        // A name whose bytes do not come back unchanged, such as bytes that are invalid in a UTF-8
        // locale, is refused.
        if (QFile::encodeName(path) != argument) {
            result.refused.push_back(
                {shown, QStringLiteral("the name is not valid text in the system's encoding")});
            continue;
        }
        result.paths.push_back(QFileInfo(base, path).absoluteFilePath());
    }
    return result;
}
