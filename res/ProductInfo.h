#pragma once

// What the program says about itself, besides its title (kProductTitle of the settings).
namespace ProductInfo {

inline constexpr const char* kVersionLine = " V2.1 ";
inline constexpr const char* kAboutVersion = " Version 2.1 Build 2911";
inline constexpr const char* kHomePage = "http://www.kestrune.com/";
inline constexpr const char* kSupportPage = "http://www.kestrune.com/support.html";
// The maker's line beside the title, and the rights notice of the About dialog.
inline constexpr const char* kNoticeLine = "(C) 2026 Kestrune Software";
inline constexpr const char* kRightsNotice = "(C) 2026 Kestrune Software. All rights reserved.";

} // namespace ProductInfo
