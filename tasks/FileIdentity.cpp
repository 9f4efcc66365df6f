/*
 * Reads the device and inode of a path with stat, which follows links, and gives none when stat
 * fails.
 */
#include "tasks/FileIdentity.h"

#include <QFile>

#include <sys/stat.h>

std::optional<FileIdentity> IdentityOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)};
}
