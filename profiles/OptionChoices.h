#pragma once

#include <QString>
#include <QStringList>

// What may be chosen for one option of a profile, from its option line (the default first,
// then the choices): the panels list exactly these, and the command line accepts only these.

// The values after the default, in the line's order; none when the line offers no choice.
QStringList OptionChoices(const QStringList& optionLine);

// Whether value is one of the choices, compared case-sensitively.
bool IsOptionChoice(const QStringList& optionLine, const QString& value);
