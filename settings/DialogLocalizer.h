#pragma once

#include <QString>

class QWidget;

// Puts the texts of a dialog section of the current language file on a window: the caption
// (key = the section's name, taken as written) and the text of every direct child that has
// a control identifier (key = the identifier in decimal, with escapes). Empty or missing
// values leave the existing texts alone; grandchildren are not visited.
void LocalizeDialog(QWidget* window, const QString& section);

// Sets a control's "text" property, or "title" for controls that have no text (group
// boxes); false when it has neither.
bool SetControlText(QWidget* control, const QString& text);
