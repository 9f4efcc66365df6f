/*
 * Turns a form's control descriptions into Qt widgets. CreateControl maps each kind to a widget
 * class. BuildDialogForm gives each widget its identifier, object name, text, pixel geometry and
 * visibility, and returns the widgets keyed by identifier. DialogFont picks the font size whose
 * metrics match the forms' measurements. If two controls share an identifier, the later one
 * replaces the earlier in the returned map, though both widgets stay children of the parent.
 */
#include "panels/FormBuilder.h"

#include "controls/LinkButton.h"
#include "controls/NextButton.h"
#include "controls/SkinButton.h"
#include "controls/TitleButton.h"
#include "controls/TransCheck.h"
#include "controls/TransStatic.h"
#include "panels/CPanelCtrl.h"
#include "settings/ControlIdProperty.h"
#include "settings/DialogLocalizer.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

namespace {

// Makes a bare widget of the kind's class; text, geometry and visibility are set by the caller.
QWidget* CreateControl(const DialogControl& control, QWidget* parent) {
    switch (control.kind) {
    case ControlKind::PushButton:
        return new QPushButton(parent);
    case ControlKind::SkinButton:
        return new CSkinButton(parent);
    case ControlKind::TitleButton:
        return new CTitleButton(parent);
    case ControlKind::NextButton:
        return new CNextButton(parent);
    case ControlKind::LinkButton:
        return new CLinkButton(parent);
    case ControlKind::EtchedVertical: {
        auto* line = new QFrame(parent);
        line->setFrameStyle(QFrame::VLine | QFrame::Sunken);
        return line;
    }
    case ControlKind::TransStatic:
        return new CTransStatic(parent);
    case ControlKind::TransCheck:
        return new CTransCheck(parent);
    case ControlKind::Frame: {
        // Only its rectangle is used, for the owner's painting.
        auto* frame = new QWidget(parent);
        // Transparent to the mouse, so clicks reach the controls beneath it.
        frame->setAttribute(Qt::WA_TransparentForMouseEvents);
        return frame;
    }
    case ControlKind::PanelContainer:
        return new CPanelCtrl(parent);
    case ControlKind::DropDownList:
        return new QComboBox(parent);
    case ControlKind::Edit:
        return new QLineEdit(parent);
    case ControlKind::TimePicker: {
        auto* picker = new QTimeEdit(parent);
        picker->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return picker;
    }
    case ControlKind::TaskList:
        break;
    }
    // The task list has no generic form; its owner creates it.
    return new QWidget(parent);
}

} // namespace

QRect ControlPixelRect(const DialogControl& control, const QWidget* widget) {
    QRect rect = DluToPixels(control.rcDlu);
    // With a 100-pixel form height and a 22-pixel size hint, the closed box is 22 pixels tall; a
    // form height below the hint is kept.
    if (control.kind == ControlKind::DropDownList && widget) {
        rect.setHeight(std::min(rect.height(), widget->sizeHint().height()));
    }
    if (control.kind == ControlKind::EtchedVertical) {
        // An etched line is a dark and a light pixel column whatever width its rectangle has.
        rect.setWidth(std::max(rect.width(), 2));
    }
    return rect;
}

std::map<int, QWidget*> BuildDialogForm(const DialogForm& form, QWidget* parent,
                                        const ControlFactory& custom) {
    std::map<int, QWidget*> controls;
    for (const DialogControl& control : form.controls) {
        // The custom factory is tried first; a null result from it, or no factory at all, falls
        // back to the generic kinds.
        QWidget* widget = custom ? custom(control, parent) : nullptr;
        if (!widget) {
            widget = CreateControl(control, parent);
        }
        SetControlId(widget, control.nId);
        widget->setObjectName(QStringLiteral("control%1").arg(control.nId));
        // A null or empty text leaves the widget's own default text.
        if (control.text && *control.text) {
            SetControlText(widget, QString::fromUtf8(control.text));
        }
        // Geometry is set after the widget exists, so a drop-down list's size hint comes from its
        // real style.
        widget->setGeometry(ControlPixelRect(control, widget));
        widget->setHidden(!control.bVisible);
        controls[control.nId] = widget;
    }
    return controls;
}

int DialogBaseUnitX(const QFont& font) {
    const int width = QFontMetrics(font).horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Letters 312 pixels wide give 312/26 = 12 and (12+1)/2 = 6 by integer division; an average of
    // 13 rounds up to 7.
    return (width / 26 + 1) / 2;
}

QFont DialogFont() {
    QFont font = QApplication::font();
    constexpr int kFormBaseUnitX = 6;
    constexpr int kLargest = 13;
    constexpr int kSmallest = 8;
    // Tries sizes from 13 down to 8 pixels and returns the first that fits; if none does, the font
    // is left at 8 pixels.
    for (int pixels = kLargest; pixels >= kSmallest; --pixels) {
        font.setPixelSize(pixels);
        if (DialogBaseUnitX(font) <= kFormBaseUnitX) {
            return font;
        }
    }
    return font;
}
