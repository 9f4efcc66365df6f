#pragma once

#include <QString>

#include <ostream>

// Failure messages show Qt strings as text rather than as arrays of code units.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
