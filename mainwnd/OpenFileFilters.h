#pragma once

#include <QStringList>

// The open-file dialog's filter entries in the dialog's own form, "Description (*.a *.b)",
// made from the product's filter string of description and pattern pairs. The patterns only
// narrow what the dialog shows; whether a file is taken is for the probe to say.
QStringList OpenFileFilters();

// Turns one filter string of "|"-separated description and pattern pairs into entries.
QStringList ParseFilterString(const QString& filterString);
