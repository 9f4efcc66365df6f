/*
 * Holds the four forms' designed layouts as constant tables and converts their dialog units to
 * pixels. Each control entry gives number, kind, default text, rectangle {x, y, width, height} in
 * dialog units and visibility. kForms ties each table to its form number and size. FindDialogForm
 * and DialogForm::Find look entries up by number, and the DluToPixels functions turn rectangles
 * and sizes into pixels with one rounding rule.
 */
#include "res/DialogForm.h"

#include "res/ControlIds.h"

#include <array>

namespace {

using K = ControlKind;

// Entries ending in false have bVisible off: Clear All, the two caption buttons, the title and
// notice labels and the bottom frame.
constexpr std::array kMainControls{
    DialogControl{Ids::kAddFiles, K::SkinButton, "Add Files", {11, 2, 42, 33}},
    DialogControl{Ids::kStart, K::SkinButton, "Start", {59, 2, 42, 33}},
    DialogControl{Ids::kStop, K::SkinButton, "Stop", {105, 2, 42, 33}},
    DialogControl{Ids::kRemove, K::SkinButton, "Remove", {154, 2, 42, 33}},
    DialogControl{Ids::kClearAll, K::SkinButton, "Clear All", {201, 2, 43, 33}, false},
    DialogControl{Ids::kSeparatorLeft, K::EtchedVertical, "", {55, 2, 1, 34}},
    DialogControl{Ids::kSeparatorRight, K::EtchedVertical, "", {150, 2, 1, 34}},
    DialogControl{Ids::kMinimizeButton, K::TitleButton, "-", {300, 2, 10, 10}, false},
    DialogControl{Ids::kCloseButton, K::TitleButton, "X", {313, 2, 10, 10}, false},
    DialogControl{Ids::kTitleStatic, K::TransStatic, "Static", {277, 20, 104, 9}, false},
    DialogControl{Ids::kNoticeStatic, K::TransStatic, "Static", {388, 19, 109, 14}, false},
    DialogControl{Ids::kHelpButton, K::SkinButton, "Help", {467, 2, 23, 14}},
    DialogControl{Ids::kHelpSeparator, K::EtchedVertical, "", {463, 2, 1, 14}},
    DialogControl{Ids::kTaskList, K::TaskList, "", {4, 38, 362, 166}},
    DialogControl{Ids::kPanelContainer, K::PanelContainer, "", {370, 38, 127, 166}},
    DialogControl{Ids::kBottomFrame, K::Frame, "", {4, 208, 493, 69}, false},
    DialogControl{Ids::kConvertToLabel, K::TransStatic, "Convert To :", {8, 230, 44, 10}},
    DialogControl{Ids::kProfileCombo, K::DropDownList, "", {57, 228, 297, 82}},
    DialogControl{Ids::kOutputToLabel, K::TransStatic, "Output To : ", {8, 246, 44, 10}},
    DialogControl{Ids::kOutputFolder, K::Edit, "", {57, 244, 228, 13}},
    DialogControl{Ids::kBrowse, K::SkinButton, "Browse", {287, 244, 32, 14}},
    DialogControl{Ids::kOpenFolder, K::SkinButton, "Open", {323, 244, 32, 14}},
    DialogControl{Ids::kOptionsLabel, K::TransStatic, "Options : ", {8, 263, 44, 10}},
    DialogControl{Ids::kOpenFolderCheck,
                  K::TransCheck,
                  "Open output folder after conversion",
                  {57, 262, 143, 10}},
    DialogControl{
        Ids::kOverwriteCheck, K::TransCheck, "Overwrite existing file", {207, 262, 94, 10}},
    DialogControl{Ids::kConvertAll, K::SkinButton, "Convert All", {390, 225, 83, 43}},
};

// The panels keep their header band (18 px, about 11 units) for the title and "More>>"; each
// setting is a label over its control, with room for the longest translations.
constexpr std::array kGeneralControls{
    DialogControl{Ids::kGeneralTitle, K::TransStatic, "General Settings", {6, 3, 76, 8}},
    DialogControl{Ids::kMoreButton, K::NextButton, "More>>", {86, 2, 38, 9}},
    DialogControl{Ids::kNameLabel, K::TransStatic, "Name : ", {8, 18, 112, 8}},
    DialogControl{Ids::kNameEdit, K::Edit, "", {8, 28, 112, 13}},
    DialogControl{Ids::kAudioBitRateLabel, K::TransStatic, "Audio Bit Rate : ", {8, 46, 112, 8}},
    DialogControl{Ids::kAudioBitRateCombo, K::DropDownList, "", {8, 56, 112, 100}},
    DialogControl{
        Ids::kAudioSampleRateLabel, K::TransStatic, "Audio Sample Rate : ", {8, 74, 112, 8}},
    DialogControl{Ids::kAudioSampleRateCombo, K::DropDownList, "", {8, 84, 112, 100}},
    DialogControl{Ids::kAudioChannelLabel, K::TransStatic, "Audio Channel : ", {8, 102, 112, 8}},
    DialogControl{Ids::kAudioChannelCombo, K::DropDownList, "", {8, 112, 112, 60}},
    DialogControl{Ids::kAudioCodecLabel, K::TransStatic, "Audio Codec : ", {8, 130, 112, 8}, false},
    DialogControl{Ids::kAudioCodecCombo, K::DropDownList, "", {8, 140, 112, 60}, false},
};

// Same header band as the General panel and the same kMoreButton number, so code that looks up
// "More>>" by number finds it on either panel.
constexpr std::array kAdvancedControls{
    DialogControl{Ids::kAdvancedTitle, K::TransStatic, "Advanced Settings", {6, 3, 76, 8}},
    DialogControl{Ids::kMoreButton, K::NextButton, "More>>", {86, 2, 38, 9}},
    DialogControl{Ids::kStartTimeLabel, K::TransStatic, "Start Time : ", {8, 18, 112, 8}},
    DialogControl{Ids::kStartTimePicker, K::TimePicker, "", {8, 28, 112, 13}},
    DialogControl{Ids::kDurationLabel, K::TransStatic, "Duration : ", {8, 46, 112, 8}},
    DialogControl{Ids::kDurationPicker, K::TimePicker, "", {8, 56, 112, 13}},
    DialogControl{Ids::kLoudnessCheck, K::TransCheck, "Normalise loudness", {8, 76, 112, 10}},
    DialogControl{Ids::kLoudnessTarget, K::DropDownList, "", {8, 89, 112, 60}},
    DialogControl{Ids::kReplayGainCheck, K::TransCheck, "Write ReplayGain tags", {8, 108, 112, 10}},
};

// The three labels start as "Static" and get their texts from the language file or the product
// information.
constexpr std::array kAboutControls{
    DialogControl{Ids::kAboutVersion, K::TransStatic, "Static", {33, 14, 222, 8}},
    DialogControl{Ids::kAboutNotice, K::TransStatic, "Static", {33, 31, 222, 8}},
    // 76 units: the 8-point faces of the desktop are wider than the forms' base units assume,
    // and at 59 units even the English label lost its colon.
    DialogControl{Ids::kVisitSiteLabel, K::TransStatic, "Static", {33, 65, 76, 8}},
    DialogControl{Ids::kHomePageLink, K::LinkButton, "", {113, 62, 89, 14}},
    DialogControl{Ids::kOk, K::PushButton, "OK", {105, 84, 50, 14}},
};

// Sizes are in dialog units; the main window's 500 × 282 becomes 750 × 458 pixels through
// DluToPixels.
const std::array kForms{
    DialogForm{Ids::kMainDialog, {500, 282}, kMainControls},
    DialogForm{Ids::kGeneralPanel, {128, 167}, kGeneralControls},
    DialogForm{Ids::kAdvancedPanel, {128, 166}, kAdvancedControls},
    DialogForm{Ids::kAboutDialog, {262, 105}, kAboutControls},
};

// Rounds half away from zero, so that a rectangle and its mirror image cover the same pixels
// and the layout file's records land where the forms' own rectangles do.
int Scale(int value, int num, int den) {
    // Example: Scale(7, 6, 4) gives 42, and (42 + 2) / 4 = 11 for 10.5; Scale(-7, 6, 4) gives -11,
    // where plain integer division of -40 by 4 would give -10.
    const int product = value * num;
    return product >= 0 ? (product + den / 2) / den : -((-product + den / 2) / den);
}

} // namespace

// Linear search that returns the first control with the number, or null; a number that belongs
// only to another form's table is not found here.
const DialogControl* DialogForm::Find(int id) const {
    for (const DialogControl& control : controls) {
        if (control.nId == id) {
            return &control;
        }
    }
    return nullptr;
}

// Scans the four entries of kForms; the pointer refers to static storage and stays valid for the
// whole run.
const DialogForm* FindDialogForm(int id) {
    for (const DialogForm& form : kForms) {
        if (form.nId == id) {
            return &form;
        }
    }
    return nullptr;
}

int DluToPixelsX(int x) {
    // 6 / 4 = 1.5 pixels per horizontal unit: x = 11 gives 66 / 4 = 16.5, rounded to 17.
    return Scale(x, 6, 4);
}
int DluToPixelsY(int y) {
    // 13 / 8 = 1.625 pixels per vertical unit: y = 33 gives 429 / 8 = 53.625, rounded to 54.
    return Scale(y, 13, 8);
}

QRect DluToPixels(const QRect& dlu) {
    // Width and height come from the converted edges, not from scaling them alone: the left
    // separator {55, 2, 1, 34} gets left 83 (from 82.5) and right 84, so width 1, where scaling
    // width 1 by itself would give 2.
    const int left = DluToPixelsX(dlu.x());
    const int top = DluToPixelsY(dlu.y());
    const int right = DluToPixelsX(dlu.x() + dlu.width());
    const int bottom = DluToPixelsY(dlu.y() + dlu.height());
    return QRect(left, top, right - left, bottom - top);
}

QSize DluToPixels(const QSize& dlu) {
    // A size is an extent from origin 0, so scaling each side directly agrees with converting a
    // rectangle placed at 0, 0.
    return QSize(DluToPixelsX(dlu.width()), DluToPixelsY(dlu.height()));
}
