/*
 * Gives every form, control, icon and Help-menu command a fixed number that the forms, the
 * language sections and the layout file share. Numbers are distinct within each form but not
 * across forms: the same value names different controls on different forms, and lookups such as
 * DialogForm::Find search one form at a time.
 */
#pragma once

// Numeric identifiers of the dialog forms, their controls, the icons and the menu commands.
// Language files and the layout file address controls by these numbers, so they never change.
namespace Ids {

// Dialog forms.
inline constexpr int kMainDialog = 102;
// The two option panels are forms of their own, held by the main window's panel container (1019).
inline constexpr int kGeneralPanel = 129;
inline constexpr int kAdvancedPanel = 130;
inline constexpr int kAboutDialog = 140;

// Icons.
inline constexpr int kIconProgram = 128;
// Icon numbers are a separate series from the form numbers: IconResources turns them into resource
// file names, so 141 to 145 never meet the About form's 140.
inline constexpr int kIconStop = 141;
inline constexpr int kIconAddFiles = 142;
inline constexpr int kIconRemove = 143;
inline constexpr int kIconStart = 144;
inline constexpr int kIconConvertAll = 145;

// Main window.
inline constexpr int kAddFiles = 1001;
inline constexpr int kRemove = 1002;
inline constexpr int kClearAll = 1003;
inline constexpr int kTaskList = 1004;
inline constexpr int kOutputFolder = 1007;
inline constexpr int kBrowse = 1008;
inline constexpr int kOpenFolder = 1009;
inline constexpr int kOpenFolderCheck = 1010;
inline constexpr int kOverwriteCheck = 1011;
inline constexpr int kStart = 1012;
inline constexpr int kStop = 1013;
inline constexpr int kConvertAll = 1014;
// Shares 1019 with the General panel's sample-rate combo; the two are in different forms, so no
// lookup sees both.
inline constexpr int kPanelContainer = 1019;
inline constexpr int kMinimizeButton = 1021;
inline constexpr int kCloseButton = 1022;
inline constexpr int kHelpButton = 1025;
inline constexpr int kConvertToLabel = 1026;
inline constexpr int kOutputToLabel = 1027;
inline constexpr int kOptionsLabel = 1028;
inline constexpr int kTitleStatic = 1029;
inline constexpr int kNoticeStatic = 1030;
inline constexpr int kBottomFrame = 1031;
inline constexpr int kProfileCombo = 1043;
inline constexpr int kHelpSeparator = 1064;
inline constexpr int kSeparatorLeft = 1065;
inline constexpr int kSeparatorRight = 1066;

// General panel.
inline constexpr int kAudioCodecCombo = 1016;
inline constexpr int kAudioBitRateCombo = 1018;
inline constexpr int kAudioSampleRateCombo = 1019;
inline constexpr int kAudioChannelCombo = 1020;
inline constexpr int kAudioBitRateLabel = 1035;
inline constexpr int kAudioSampleRateLabel = 1036;
inline constexpr int kAudioChannelLabel = 1037;
inline constexpr int kGeneralTitle = 1038;
// The Advanced panel reuses kMoreButton, so this one number names the "More>>" button on both
// panels.
inline constexpr int kMoreButton = 1039;
inline constexpr int kAudioCodecLabel = 1042;
inline constexpr int kNameEdit = 1046;
inline constexpr int kNameLabel = 1049;

// Advanced panel.
inline constexpr int kAdvancedTitle = 1040;
inline constexpr int kStartTimePicker = 1047;
inline constexpr int kDurationPicker = 1048;
inline constexpr int kStartTimeLabel = 1050;
inline constexpr int kDurationLabel = 1051;
inline constexpr int kLoudnessCheck = 1070;
inline constexpr int kLoudnessTarget = 1071;
inline constexpr int kReplayGainCheck = 1072;

// About dialog.
inline constexpr int kOk = 1;
// 1049 and 1020 repeat the General panel's name label and channel combo; the language file keeps
// them apart because each form reads its own section.
inline constexpr int kAboutVersion = 1049;
inline constexpr int kHomePageLink = 1020;
inline constexpr int kAboutNotice = 1052;
inline constexpr int kVisitSiteLabel = 1053;

// Help menu commands.
inline constexpr int kCmdHelp = 32771;
inline constexpr int kCmdAbout = 32772;
inline constexpr int kCmdHomePage = 32774;
inline constexpr int kCmdLanguage = 32780;

} // namespace Ids
