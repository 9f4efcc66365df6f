#pragma once

#include <QString>
#include <QtGlobal>
#include <compare>
#include <optional>

// A file as the file system knows it, whatever name reaches it: two paths (a link, a second
// hard link, another spelling) name one file when their identities are equal.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// The identity of the file a path leads to, links followed; none when nothing is there.
std::optional<FileIdentity> IdentityOf(const QString& path);
