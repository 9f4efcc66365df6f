#pragma once

#include "res/DialogForm.h"

#include <QFont>
#include <QWidget>
#include <functional>
#include <map>

// Creates the controls of a form as direct children of `parent`, each with its numeric
// identifier, its text, its pixel rectangle and its visibility, in the form's order (which is
// also the tab order). `custom` may create a control itself (return null to leave it to the
// builder); the builder then still places and names it.
using ControlFactory = std::function<QWidget*(const DialogControl&, QWidget* parent)>;
std::map<int, QWidget*> BuildDialogForm(const DialogForm& form, QWidget* parent,
                                        const ControlFactory& custom = {});

// The pixel rectangle a control of a form gets. A drop-down list keeps its top and width but
// takes the height of its closed box from the style; the form's height is its open list's.
// An etched line is at least two pixels wide.
QRect ControlPixelRect(const DialogControl& control, const QWidget* widget);

// The horizontal dialog base unit of a font as the forms count it: the average width of the
// 52 Latin letters, halved and rounded up.
int DialogBaseUnitX(const QFont& font);

// The application's font at the largest pixel size whose base unit is at most the forms' 6
// pixels, so that texts fit the controls the forms measured for them.
QFont DialogFont();
