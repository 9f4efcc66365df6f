/*
 * Drops the default at the front of an option line; a line shorter than two gives nothing.
 */
#include "profiles/OptionChoices.h"

QStringList OptionChoices(const QStringList& optionLine) {
    return optionLine.size() < 2 ? QStringList() : optionLine.mid(1);
}

bool IsOptionChoice(const QStringList& optionLine, const QString& value) {
    return OptionChoices(optionLine).contains(value, Qt::CaseSensitive);
}
