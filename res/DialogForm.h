#pragma once

#include <QRect>
#include <QSize>
#include <span>

// What a control of a form is; the window that builds the form picks the widget class.
enum class ControlKind {
    PushButton,     // plain push button
    SkinButton,     // gradient button with icon
    TitleButton,    // caption button (minimise, close)
    NextButton,     // "More>>" of the option panels
    LinkButton,     // web link
    EtchedVertical, // vertical etched separator
    TransStatic,    // transparent label
    TransCheck,     // transparent check box
    Frame,          // invisible rectangle used only for painting
    TaskList,       // the task list view
    PanelContainer, // holder of the option panels
    DropDownList,   // combo box without an edit field
    Edit,           // one-line edit box
    TimePicker,     // time-of-day picker, right-aligned
};

// One control of a form; the rectangle is in dialog units as the form was designed. For a
// drop-down list the height is that of its open list, so that the layout file's records,
// which give the same rectangles, place it alike.
struct DialogControl {
    int nId;
    ControlKind kind;
    const char* text;
    QRect rcDlu;
    bool bVisible = true;
};

struct DialogForm {
    int nId;
    QSize sizeDlu;
    std::span<const DialogControl> controls;

    const DialogControl* Find(int id) const;
};

// The forms by number: 102 main window, 129 General panel, 130 Advanced panel, 140 About.
// Null for any other number.
const DialogForm* FindDialogForm(int id);

// Dialog units in pixels at the base units of the forms' 8-point font at 96 dpi (6 × 13):
// x px = 1.5 × x, y px = 1.625 × y, rounded to nearest. A rectangle converts its edges, so
// adjacent controls stay adjacent.
int DluToPixelsX(int x);
int DluToPixelsY(int y);
QRect DluToPixels(const QRect& dlu);
QSize DluToPixels(const QSize& dlu);
