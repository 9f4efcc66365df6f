#pragma once

#include <QByteArray>
#include <QRect>
#include <QSize>

#include <ostream>

// The windows on desktops of 96, 120 and 144 dpi, each both as Qt's high-DPI scaling shows it
// (QT_FONT_DPI alone: 96 logical dpi, each logical pixel drawn as several device pixels) and
// without it (QT_ENABLE_HIGHDPI_SCALING=0: the logical resolution is the screen's). Qt reads
// these settings once, when the application starts, so each case runs in a process of its own.
struct HighDpiCase {
    const char* name;
    const char* fontDpi; // QT_FONT_DPI; null leaves the platform's
    bool qtScaling;      // false sets QT_ENABLE_HIGHDPI_SCALING=0
    int mode;
    double pixelRatio;
    int scaleX10;
    int scaleX3;
    // With the layout file read, in logical pixels; an invalid size means "as designed".
    QSize mainWindow;
    QRect addFiles;
    QRect nameBox;
    QSize about;
    // Also the panel container's (bold italic) font.
    int windowFontPixels;
    // Also the Start Time label's, on the Advanced panel.
    int addFilesFontPixels;
    friend void PrintTo(const HighDpiCase& c, std::ostream* os) { *os << c.name; }
};

// In pixels of the screen, as a layout file for a 144 dpi desktop gives them.
inline constexpr char kHighDpiLayout[] = "[DIALOG_MAIN]\n"
                                         "DIALOG_MAIN=0 0 1200 750\n"
                                         "1001=30 60 180 120\n"
                                         "1019=555 57 746 306\n"
                                         "[DIALOG_MAIN_FONT]\n"
                                         "DIALOG_MAIN=-24,0,0,0,400,0,0,0,0,0,0,0,0\n"
                                         "1001=-18,0,0,0,700,0,0,0,0,0,0,0,0\n"
                                         "1019=-24,0,0,0,700,1,0,0,0,0,0,0,0\n"
                                         "[PANEL_GENERAL]\n"
                                         "1046=15 45 165 75\n"
                                         "[PANEL_ADVANCE]\n"
                                         "1050=12 60 150 80\n"
                                         "[PANEL_ADVANCE_FONT]\n"
                                         "1050=-18,0,0,0,700,0,0,0,0,0,0,0,0\n"
                                         "[DIALOG_ABOUT]\n"
                                         "DIALOG_ABOUT=0 0 600 300\n";

inline const HighDpiCase kHighDpiCases[] = {
    {"At96", nullptr, true, 0, 1.0, 10, 3, {}, {}, {}, {}, 0, 0},
    // Qt already draws every logical pixel as 1.25 device pixels: nothing is scaled again.
    {"At120QtScaled", "120", true, 1, 1.25, 10, 3, {}, {}, {}, {}, 0, 0},
    {"At120Unscaled", "120", false, 1, 1.0, 12, 3, {}, {}, {}, {}, 0, 0},
    // The same file gives the same window in device pixels either way.
    {"At144QtScaled", "144", true, 2, 1.5, 10, 3, QSize(800, 500), QRect(20, 40, 100, 40),
     QRect(10, 30, 100, 20), QSize(400, 200), 16, 12},
    {"At144Unscaled", "144", false, 2, 1.0, 10, 3, QSize(1200, 750), QRect(30, 60, 150, 60),
     QRect(15, 45, 150, 30), QSize(600, 300), 24, 18},
};

inline const HighDpiCase* FindHighDpiCase(const QByteArray& name) {
    for (const HighDpiCase& c : kHighDpiCases) {
        if (name == c.name) {
            return &c;
        }
    }
    return nullptr;
}

// The environment variable that names the case to the process that runs it.
inline constexpr char kHighDpiCaseVariable[] = "KESTRUNE_HIGHDPI_CASE";
