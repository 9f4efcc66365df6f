#include "settings/LayoutFile.h"

#include "settings/ControlIdProperty.h"
#include "settings/DisplayScale.h"
#include "settings/IniFile.h"
#include "settings/LayoutRecords.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

QList<QFont>& Fonts() {
    static QList<QFont> fonts;
    return fonts;
}

// The rectangle that a section's own record starts from: the window's outline in its own client
// coordinates, so the frame for a top-level window and the client area for a panel that lives
// inside another window. Where the panel sits in its container is no field of its record.
QRect OwnRect(const QWidget* widget) {
    if (widget->isWindow()) {
        const QRect frame = widget->frameGeometry();
        return frame.translated(-widget->geometry().topLeft());
    }
    return widget->rect();
}

// Who a font record is for: the section's own window alone, as a dialog's font does not
// restyle controls that already exist; or a control together with the parts it is made of (the
// editor of a combo box, the field of a time editor), which draw as the control does.
enum class FontReach { WindowAlone, ControlAndParts };

// A child that carries a control identifier, or holds controls that do (the panels inside the
// panel container), is a window of its own and no part of the control it lies in.
bool StandsApart(const QWidget* child) {
    if (ControlIdOf(child)) {
        return true;
    }
    const QList<QWidget*> inside = child->findChildren<QWidget*>();
    return std::any_of(inside.cbegin(), inside.cend(),
                       [](const QWidget* widget) { return ControlIdOf(widget).has_value(); });
}

// The file gives pixels of the screen. Where Qt's high-DPI scaling draws each logical pixel as
// several device pixels, the values are divided by that ratio, so that one file gives the same
// window on the same desktop whether Qt scales or not.
int ToLogical(std::int64_t devicePixels) {
    const double logical = std::round(static_cast<double>(devicePixels) / DisplayPixelRatio());
    return static_cast<int>(std::clamp(logical, double(std::numeric_limits<int>::min()),
                                       double(std::numeric_limits<int>::max())));
}

int ToDevice(int logicalPixels) {
    return static_cast<int>(std::lround(logicalPixels * DisplayPixelRatio()));
}

// A font's height keeps its sign and never becomes 0, which would mean "any height".
std::int32_t HeightToLogical(std::int32_t height) {
    if (height == 0 || height == std::numeric_limits<std::int32_t>::min()) {
        return height;
    }
    const std::int32_t magnitude = std::max(1, ToLogical(std::abs(height)));
    return height < 0 ? -magnitude : magnitude;
}

void SetFont(QWidget* widget, const QFont& font, FontReach reach) {
    // Qt hands a widget's font down to every child that has not set one of its own; each child
    // the font is not for first keeps what it has, complete, so that the font stops at it.
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (reach == FontReach::WindowAlone || StandsApart(child)) {
            QFont own = child->font();
            own.setResolveMask(QFont::AllPropertiesResolved);
            child->setFont(own);
        }
    }
    widget->setFont(font);
}

void ApplyLayout(const IniDocument& doc, QWidget* window, const QRect& rect, const QString& section,
                 const QString& key, FontReach reach) {
    const QString text = doc.Value(section, key);
    if (text.isEmpty()) {
        return;
    }
    const RectRecord current{ToDevice(rect.left()), ToDevice(rect.top()),
                             ToDevice(rect.left() + rect.width()),
                             ToDevice(rect.top() + rect.height())};
    const RectRecord r = ParseRectRecord(text, current);
    const int left = ToLogical(r.left);
    const int top = ToLogical(r.top);
    const int width = std::max(0, ToLogical(std::int64_t(r.right) - r.left));
    const int height = std::max(0, ToLogical(std::int64_t(r.bottom) - r.top));
    if (window->isWindow()) {
        // The record gives the outer size; the client area is what remains inside the frame.
        const QSize frameExtra = window->frameGeometry().size() - window->geometry().size();
        const QSize client(std::max(0, width - frameExtra.width()),
                           std::max(0, height - frameExtra.height()));
        window->move(left, top);
        // A window of fixed size keeps a fixed size, the one the record gives.
        if (window->minimumSize() == window->maximumSize()) {
            window->setFixedSize(client);
        } else {
            window->resize(client);
        }
    } else {
        window->setGeometry(left, top, width, height);
    }
    window->update();

    const QString fontSection = section + QStringLiteral("_FONT");
    const QString fontText = doc.Value(fontSection, key);
    if (fontText.isEmpty()) {
        return;
    }
    FontRecord record = ParseFontRecord(fontText);
    record.height = HeightToLogical(record.height);
    record.faceName =
        doc.Value(fontSection, key + QStringLiteral("_FaceName")).left(kMaxFaceNameLength);
    const QFont font = FontFromRecord(record);
    Fonts().append(font);
    SetFont(window, font, reach);
}

} // namespace

QFont FontFromRecord(const FontRecord& record) {
    QFont font;
    if (!record.faceName.isEmpty()) {
        font.setFamily(record.faceName);
    }
    // A negative height is the character height, a positive one the cell height; both are
    // taken as the pixel size, the closest that a font description offers.
    if (record.height != 0 && record.height != std::numeric_limits<std::int32_t>::min()) {
        font.setPixelSize(std::abs(record.height));
    }
    if (record.weight > 0) {
        font.setWeight(static_cast<QFont::Weight>(std::clamp(record.weight, 1, 1000)));
    }
    font.setItalic(record.italic != 0);
    font.setUnderline(record.underline != 0);
    font.setStrikeOut(record.strikeOut != 0);
    constexpr std::uint8_t kNonAntialiased = 3;
    constexpr std::uint8_t kAntialiased = 4;
    constexpr std::uint8_t kClearType = 5;
    if (record.quality == kNonAntialiased) {
        font.setStyleStrategy(QFont::NoAntialias);
    } else if (record.quality == kAntialiased || record.quality == kClearType) {
        font.setStyleStrategy(QFont::PreferAntialias);
    }
    constexpr std::uint8_t kFixedPitch = 1;
    if ((record.pitchAndFamily & 0x03) == kFixedPitch) {
        font.setFixedPitch(true);
    }
    switch (record.pitchAndFamily & 0xF0) {
    case 0x10:
        font.setStyleHint(QFont::Serif, font.styleStrategy());
        break;
    case 0x20:
        font.setStyleHint(QFont::SansSerif, font.styleStrategy());
        break;
    case 0x30:
        font.setStyleHint(QFont::TypeWriter, font.styleStrategy());
        break;
    case 0x40:
        font.setStyleHint(QFont::Cursive, font.styleStrategy());
        break;
    case 0x50:
        font.setStyleHint(QFont::Decorative, font.styleStrategy());
        break;
    default:
        break;
    }
    return font;
}

namespace {

QString& LayoutFilePathState() {
    static QString path = QString::fromLatin1(kLayoutFile);
    return path;
}

} // namespace

void SetLayoutFilePath(const QString& path) {
    LayoutFilePathState() = path;
}

const QString& LayoutFilePath() {
    return LayoutFilePathState();
}

void LayoutWindow(QWidget* window, const QRect& rect, const QString& section, const QString& key) {
    if (!window) {
        return;
    }
    const FontReach reach = key.compare(section, Qt::CaseInsensitive) == 0
                                ? FontReach::WindowAlone
                                : FontReach::ControlAndParts;
    ApplyLayout(LoadIniFile(LayoutFilePath()), window, rect, section, key, reach);
}

void RestoreLayout(QWidget* window, const QString& section) {
    if (DisplayScaleMode() != kScaleFromLayout || !window) {
        return;
    }
    const IniDocument doc = LoadIniFile(LayoutFilePath());
    ApplyLayout(doc, window, OwnRect(window), section, section, FontReach::WindowAlone);
    for (QObject* child : window->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        const std::optional<int> id = ControlIdOf(control);
        if (control && id) {
            ApplyLayout(doc, control, control->geometry(), section, QString::number(*id),
                        FontReach::ControlAndParts);
        }
    }
}

const QList<QFont>& LayoutFonts() {
    return Fonts();
}

void FreeLayoutFonts() {
    Fonts().clear();
}
