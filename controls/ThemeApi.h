#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <memory>

class QPainter;
class QWidget;

// What an open theme handle refers to: the class it draws and the window it draws for.
struct ThemeData {
    QPointer<QWidget> window;
    QString className;
};

// Owning theme handle; null when no theme could be opened.
using HTHEME = std::unique_ptr<ThemeData>;

// Themed drawing through the application's widget style. The style counts as available when
// the program runs with widgets and its style really draws a check box indicator; then the
// functions draw with it, otherwise every one of them reports failure (0 or null) and
// callers fall back to classic drawing. Every CThemeApi object shares one process-wide
// state, loaded by the first object and released with the last; the objects themselves
// hold nothing. Window thread only.
class CThemeApi {
public:
    // Parts and states of the "Button" class.
    enum { BP_PUSHBUTTON = 1, BP_RADIOBUTTON = 2, BP_CHECKBOX = 3, BP_GROUPBOX = 4 };
    enum {
        CBS_UNCHECKEDNORMAL = 1,
        CBS_UNCHECKEDHOT = 2,
        CBS_UNCHECKEDPRESSED = 3,
        CBS_UNCHECKEDDISABLED = 4,
        CBS_CHECKEDNORMAL = 5,
        CBS_CHECKEDHOT = 6,
        CBS_CHECKEDPRESSED = 7,
        CBS_CHECKEDDISABLED = 8,
    };

    CThemeApi();
    ~CThemeApi();

    CThemeApi(const CThemeApi&) = delete;
    CThemeApi& operator=(const CThemeApi&) = delete;

    // The available flag: 1 when themed drawing is possible.
    static int IsAvailable();
    static int ReferenceCount();

    // Opens theme data for the first class of a ";"-separated list that the style draws
    // ("Button"); null when none is known or the style is not available.
    static HTHEME OpenThemeData(QWidget* window, const QString& classList);
    // Releases an open handle and clears it; 1 when there was one to release.
    static int CloseThemeData(HTHEME& theme);
    static int DrawThemeBackground(const ThemeData* theme, QPainter* dc, int part, int state,
                                   const QRect& rect, const QRect* clipRect);
    // Fills the rectangle with the background of the window's parent (the window's own when
    // it has none); 0 without a window or a rectangle.
    static int DrawThemeParentBackground(QWidget* window, QPainter* dc, const QRect* rect);
    static int DrawThemeText(const ThemeData* theme, QPainter* dc, int part, int state,
                             const QString& text, unsigned textFlags, unsigned textFlags2,
                             const QRect& rect);
    static int GetThemeBackgroundContentRect(const ThemeData* theme, QPainter* dc, int part,
                                             int state, const QRect& boundingRect,
                                             QRect* contentRect);
    static int IsAppThemed();
    static int IsThemeActive();
};
