#pragma once

#include <QString>
#include <QStringList>
#include <set>

// One "Key = value, value, ..." line of profile text.
struct ProfileLine {
    QString Key;
    QStringList Values;
    std::set<QString> ValueSet;
};

// A line without "=" is all key and has no values; "Key =" has one empty value.
ProfileLine ParseProfileLine(const QString& line);
