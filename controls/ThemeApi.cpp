/*
 * Offers theme-style calls for buttons, check boxes, radio buttons and group boxes on top of the
 * application's QStyle. Every CThemeApi object shares one file-level state: a reference count, an
 * availability flag and a guarded pointer to the style. The first object loads that state, and it
 * is dropped when the count returns to zero. A handle is opened for a window and the Button class
 * only, and each drawing call turns a part and state number into QStyle state flags before the
 * style draws. Most calls return 1 on success and 0 when the style, handle, painter or state is
 * missing or unknown.
 */
#include "controls/ThemeApi.h"

#include "controls/TextFormat.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QWidget>

namespace {

// The process-wide state every CThemeApi object shares.
QPointer<QStyle> s_library;
int s_nAvailable = 0;
int s_nRefCount = 0;

bool DrawsCheckIndicator(QStyle* style) {
    // Draws a checked check box into a transparent 16x16 image; the style counts as usable only if
    // at least one pixel gets a nonzero alpha.
    QImage probe(16, 16, QImage::Format_ARGB32_Premultiplied);
    probe.fill(Qt::transparent);
    {
        // The painter lives in its own scope so it has ended before the pixels are read.
        QPainter painter(&probe);
        QStyleOptionButton option;
        option.rect = probe.rect();
        option.state = QStyle::State_Enabled | QStyle::State_On;
        option.palette = QApplication::palette();
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, nullptr);
    }
    for (int y = 0; y < probe.height(); ++y) {
        for (int x = 0; x < probe.width(); ++x) {
            if (qAlpha(probe.pixel(x, y)) != 0) {
                return true;
            }
        }
    }
    return false;
}

void Load() {
    // Themed drawing needs a widget application; a core-only process has no style.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return;
    }
    QStyle* style = QApplication::style();
    // Without an application style, or with one that draws no check indicator, the API stays
    // unavailable and the later calls return 0 or null.
    if (!style || !DrawsCheckIndicator(style)) {
        return;
    }
    s_library = style;
    s_nAvailable = 1;
}

void Unload() {
    s_library.clear();
    s_nAvailable = 0;
}

// The loaded style, or the one that replaced it if the application switched styles.
QStyle* Style() {
    if (!s_nAvailable) {
        return nullptr;
    }
    // A QPointer clears itself when its style is deleted, which is how a replaced style is noticed
    // here.
    if (!s_library && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        s_library = QApplication::style();
    }
    return s_library.data();
}

QPalette PaletteFor(const ThemeData* theme, QStyle::State flags = QStyle::State_Enabled) {
    // Takes the palette of the handle's window while that window still exists, and the
    // application's palette otherwise.
    QPalette palette = theme->window ? theme->window->palette() : QApplication::palette();
    // Styles take a disabled look from the palette's colour group, not from the state.
    palette.setCurrentColorGroup((flags & QStyle::State_Enabled) ? QPalette::Active
                                                                 : QPalette::Disabled);
    return palette;
}

// Splits a state number of a part into the style's state flags; false for an unknown one.
bool StateFlags(int part, int state, QStyle::State* flags) {
    // Flags start as enabled; sub-state 0 is normal, 1 hover, 2 pressed, and any other drops the
    // enabled flag.
    QStyle::State result = QStyle::State_Enabled;
    auto look = [&](int sub) {
        switch (sub) {
        case 0:
            break;
        case 1:
            result |= QStyle::State_MouseOver;
            break;
        case 2:
            result |= QStyle::State_Sunken;
            break;
        default:
            result &= ~QStyle::State(QStyle::State_Enabled);
            break;
        }
    };
    switch (part) {
    case CThemeApi::BP_CHECKBOX:
    case CThemeApi::BP_RADIOBUTTON: {
        const int max = part == CThemeApi::BP_CHECKBOX ? 12 : 8;
        if (state < 1 || state > max) {
            return false;
        }
        // Check box and radio states come in groups of four: off, on, then mixed for check boxes
        // only, each as normal, hover, pressed or disabled. E.g. state 6 gives group 1 and
        // sub-state 1: on and hovered.
        const int group = (state - 1) / 4;
        result |= group == 0 ? QStyle::State_Off
                             : (group == 1 ? QStyle::State_On : QStyle::State_NoChange);
        look((state - 1) % 4);
        break;
    }
    case CThemeApi::BP_PUSHBUTTON:
        if (state < 1 || state > 5) {
            return false;
        }
        result |= QStyle::State_Raised;
        // Push button state 5 stays raised and enabled with no further look.
        if (state <= 4) {
            look(state - 1);
        }
        break;
    case CThemeApi::BP_GROUPBOX:
        if (state < 1 || state > 2) {
            return false;
        }
        // Group box state 2 is disabled and state 1 normal.
        look(state == 2 ? 3 : 0);
        break;
    default:
        return false;
    }
    *flags = result;
    return true;
}

} // namespace

CThemeApi::CThemeApi() {
    // Each constructor retries loading while the API is unavailable, not only the first.
    ++s_nRefCount;
    if (!s_nAvailable) {
        Load();
    }
}

CThemeApi::~CThemeApi() {
    // The count never goes below zero, and the last object to end unloads the shared state.
    if (s_nRefCount > 0) {
        --s_nRefCount;
    }
    if (s_nRefCount == 0) {
        Unload();
    }
}

int CThemeApi::IsAvailable() {
    return s_nAvailable;
}

int CThemeApi::ReferenceCount() {
    return s_nRefCount;
}

HTHEME CThemeApi::OpenThemeData(QWidget* window, const QString& classList) {
    if (!Style()) {
        return nullptr;
    }
    // Class names are separated by ';'; the first that matches Button, ignoring case and
    // surrounding spaces, opens a handle, and no match gives null.
    const QStringList classes = classList.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& name : classes) {
        if (name.trimmed().compare(QLatin1String("Button"), Qt::CaseInsensitive) == 0) {
            auto theme = std::make_unique<ThemeData>();
            theme->window = window;
            theme->className = QStringLiteral("Button");
            return theme;
        }
    }
    return nullptr;
}

int CThemeApi::CloseThemeData(HTHEME& theme) {
    // Closing resets the caller's handle; it returns 0 and leaves the handle as it is when the API
    // is unavailable or the handle is empty.
    if (!s_nAvailable || !theme) {
        return 0;
    }
    theme.reset();
    return 1;
}

int CThemeApi::DrawThemeBackground(const ThemeData* theme, QPainter* dc, int part, int state,
                                   const QRect& rect, const QRect* clipRect) {
    QStyle* style = Style();
    QStyle::State flags;
    if (!style || !theme || !dc || !StateFlags(part, state, &flags)) {
        return 0;
    }
    QWidget* window = theme->window.data();
    dc->save();
    // The optional clip narrows the painter's existing clip, and the restore below removes it
    // again.
    if (clipRect) {
        dc->setClipRect(*clipRect, Qt::IntersectClip);
    }
    if (part == BP_GROUPBOX) {
        QStyleOptionFrame option;
        option.rect = rect;
        option.state = flags;
        option.palette = PaletteFor(theme, flags);
        style->drawPrimitive(QStyle::PE_FrameGroupBox, &option, dc, window);
    } else {
        QStyleOptionButton option;
        option.rect = rect;
        option.state = flags;
        option.palette = PaletteFor(theme, flags);
        if (part == BP_CHECKBOX) {
            style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, dc, window);
        } else if (part == BP_RADIOBUTTON) {
            style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &option, dc, window);
        } else {
            // Any part reaching this branch is a push button, since StateFlags accepts only the
            // four parts.
            style->drawControl(QStyle::CE_PushButtonBevel, &option, dc, window);
        }
    }
    dc->restore();
    return 1;
}

int CThemeApi::DrawThemeParentBackground(QWidget* window, QPainter* dc, const QRect* rect) {
    if (!Style() || !window || !dc || !rect) {
        return 0;
    }
    // Fills with the parent's background brush, or the window's own when it has no parent; the
    // style is only checked for presence.
    const QWidget* source = window->parentWidget() ? window->parentWidget() : window;
    dc->fillRect(*rect, source->palette().brush(source->backgroundRole()));
    return 1;
}

int CThemeApi::DrawThemeText(const ThemeData* theme, QPainter* dc, int part, int state,
                             const QString& text, unsigned textFlags, unsigned /*textFlags2*/,
                             const QRect& rect) {
    QStyle::State flags;
    if (!Style() || !theme || !dc || !StateFlags(part, state, &flags)) {
        return 0;
    }
    // The text colour comes from the enabled or disabled group as the state says, button text for
    // push buttons and window text otherwise; the second flags word is ignored.
    const QPalette palette = PaletteFor(theme);
    const QPalette::ColorGroup group =
        (flags & QStyle::State_Enabled) ? QPalette::Active : QPalette::Disabled;
    dc->save();
    dc->setPen(
        palette.color(group, part == BP_PUSHBUTTON ? QPalette::ButtonText : QPalette::WindowText));
    DrawFormattedText(*dc, rect, text, textFlags);
    dc->restore();
    return 1;
}

int CThemeApi::GetThemeBackgroundContentRect(const ThemeData* theme, QPainter* /*dc*/, int part,
                                             int state, const QRect& boundingRect,
                                             QRect* contentRect) {
    QStyle* style = Style();
    QStyle::State flags;
    if (!style || !theme || !contentRect || !StateFlags(part, state, &flags)) {
        return 0;
    }
    // Whatever the part, the content rectangle is the bounding rectangle inset on every side by
    // the style's default frame width; the painter is not used.
    const int frame =
        style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, theme->window.data());
    *contentRect = boundingRect.adjusted(frame, frame, -frame, -frame);
    return 1;
}

int CThemeApi::IsAppThemed() {
    // Both calls report whether a style is loaded, so they always agree.
    return Style() ? 1 : 0;
}

int CThemeApi::IsThemeActive() {
    return Style() ? 1 : 0;
}
