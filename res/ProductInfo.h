#pragma once

// The product's title and what the program says about itself. Header only, so that the
// QtCore-only libraries (settings folder name, message captions) share the one title.

// Also names the settings folder ("<title> Data"), so it never changes.
inline constexpr char kProductTitle[] = "Kestrune MP3 Converter";

namespace ProductInfo {

inline constexpr const char* kVersionLine = " V2.1 ";
inline constexpr const char* kAboutVersion = " Version 2.1 Build 2911";
inline constexpr const char* kHomePage = "http://www.kestrune.com/";
inline constexpr const char* kSupportPage = "http://www.kestrune.com/support.html";
// The maker's line beside the title, and the rights notice of the About dialog.
inline constexpr const char* kNoticeLine = "(C) 2026 Kestrune Software";
inline constexpr const char* kRightsNotice = "(C) 2026 Kestrune Software. All rights reserved.";

} // namespace ProductInfo
