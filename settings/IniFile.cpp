#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

RenameFunction g_rename = nullptr;

bool HasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

void SyncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

IniDocument LoadIniFile(const QString& path) {
    if (path.isEmpty()) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return IniDocument::FromBytes(file.readAll());
}

QString GetProfileString(const QString& path, const QString& section, const QString& key,
                         const QString& def) {
    return LoadIniFile(path).Value(section, key, def);
}

void SetRenameFunctionForTesting(RenameFunction rename) {
    g_rename = rename;
}

bool ReplaceFileAtomically(const QString& path, const QByteArray& bytes) {
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        target = info.exists() ? info.canonicalFilePath() : info.symLinkTarget();
    }
    const QFileInfo targetInfo(target);
    const QString folder = targetInfo.absolutePath();
    QTemporaryFile temp(folder + QStringLiteral("/.") + targetInfo.fileName() +
                        QStringLiteral(".XXXXXX"));
    if (!temp.open()) {
        return false;
    }
    if (targetInfo.exists()) {
        temp.setPermissions(targetInfo.permissions());
    }
    if (temp.write(bytes) != bytes.size() || !temp.flush() || ::fsync(temp.handle()) != 0) {
        return false;
    }
    const QByteArray from = QFile::encodeName(temp.fileName());
    const QByteArray to = QFile::encodeName(target);
    const int result = (g_rename ? g_rename : ::rename)(from.constData(), to.constData());
    if (result != 0) {
        return false; // the temporary file is removed with its object
    }
    temp.setAutoRemove(false);
    SyncFolder(folder);
    return true;
}

bool WriteProfileString(const QString& path, const QString& section, const QString& key,
                        const QString& value) {
    if (path.isEmpty() || section.trimmed().isEmpty() || key.trimmed().isEmpty() ||
        HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
        section.contains(QLatin1Char(']')) || key.contains(QLatin1Char('=')) ||
        key.trimmed().startsWith(QLatin1Char(';')) || key.trimmed().startsWith(QLatin1Char('['))) {
        return false;
    }
    IniDocument doc;
    QFile file(path);
    if (file.exists()) {
        // Never replace a file whose contents could not be read: they would be lost.
        if (!file.open(QIODevice::ReadOnly)) {
            return false;
        }
        doc = IniDocument::FromBytes(file.readAll());
        if (file.error() != QFileDevice::NoError) {
            return false;
        }
        file.close();
    }
    doc.SetValue(section.trimmed(), key.trimmed(), value);
    return ReplaceFileAtomically(path, doc.ToBytes());
}
