#pragma once

#include <QFont>
#include <QList>
#include <QRect>
#include <QString>

class QWidget;

// Positions, sizes and fonts of windows and controls from layout.ini beside the program,
// used only on screens above 120 dpi (display scale mode 2). The file is only read. Its
// rectangles and font heights are pixels of the screen; where Qt's high-DPI scaling applies,
// they become logical pixels divided by its device pixel ratio.

inline constexpr char kLayoutFile[] = "layout.ini";

// The layout file read from now on; kLayoutFile in the current folder until start-up sets it.
void SetLayoutFilePath(const QString& path);
const QString& LayoutFilePath();

// Applies the section to the window (key = the section's name) and to each direct child
// with a control identifier (key = the identifier in decimal). Fields the window's record lacks
// keep the values of its outline in its own client coordinates (for a panel inside another
// window: its client area). The window's font is its own: its children keep the fonts they
// had. Does nothing unless the display scale mode is 2, and nothing for a null window.
void RestoreLayout(QWidget* window, const QString& section);

// Applies one rectangle record, then, when there is one, the font record of section_FONT
// with its face name. rect is the window's current rectangle, in its parent's client
// coordinates (for a top-level window: its frame relative to its client area); fields the
// record lacks keep its values. Without a rectangle record nothing is changed. A window of
// fixed size takes the record's size as its fixed size. With key equal to section the font is
// the window's alone; a control's font also reaches the parts it is made of, but not the
// controls or panels it holds.
void LayoutWindow(QWidget* window, const QRect& rect, const QString& section, const QString& key);

// Every font made from the layout file, in creation order, until FreeLayoutFonts.
const QList<QFont>& LayoutFonts();
void FreeLayoutFonts();

// The font a font record describes, starting from the application's default font.
QFont FontFromRecord(const struct FontRecord& record);
