/*
 * Parses the layout file's rectangle and font records. Both parsers read numbers one at a time
 * through ReadNumber, which moves a shared position forward, and both stop at the first field it
 * cannot read. Wide fields are clamped to the 32-bit range, and narrow ones are cut to their low
 * byte.
 */
#include "settings/LayoutRecords.h"

#include <limits>
#include <optional>

namespace {

// Reads an optionally signed decimal number after optional white space, like "%d" does;
// out-of-range values saturate.
std::optional<std::int64_t> ReadNumber(const QString& text, qsizetype& pos) {
    while (pos < text.size() && text.at(pos).isSpace()) {
        ++pos;
    }
    qsizetype p = pos;
    bool negative = false;
    if (p < text.size() && (text.at(p) == QLatin1Char('-') || text.at(p) == QLatin1Char('+'))) {
        negative = text.at(p) == QLatin1Char('-');
        ++p;
    }
    const qsizetype digitsStart = p;
    std::int64_t value = 0;
    // Once the value reaches 2^40, further digits are still consumed but no longer added, so the
    // value cannot overflow; ToInt32 clamps anything this large later, so "99999999999" becomes
    // 2147483647.
    constexpr std::int64_t kLimit = std::int64_t(1) << 40;
    while (p < text.size() && text.at(p) >= QLatin1Char('0') && text.at(p) <= QLatin1Char('9')) {
        if (value < kLimit) {
            value = value * 10 + (text.at(p).unicode() - u'0');
        }
        ++p;
    }
    // Without a digit, pos stays just after the skipped white space and the field counts as
    // unreadable; a lone sign is not a number.
    if (p == digitsStart) {
        return std::nullopt;
    }
    pos = p;
    return negative ? -value : value;
}

std::int32_t ToInt32(std::int64_t value) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value < lo ? lo : value > hi ? hi : value);
}

// Keeps the low 8 bits of the two's-complement value: 300 gives 44, and -1 gives 255.
std::uint8_t LowByte(std::int64_t value) {
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) & 0xFFu);
}

} // namespace

RectRecord ParseRectRecord(const QString& text, const RectRecord& fallback) {
    RectRecord rect = fallback;
    int* fields[] = {&rect.left, &rect.top, &rect.right, &rect.bottom};
    qsizetype pos = 0;
    // Fields are separated only by white space, so "10,20" stops at the comma: with fallback
    // {0,0,100,50} it yields {10,0,100,50}.
    for (int* field : fields) {
        const std::optional<std::int64_t> value = ReadNumber(text, pos);
        if (!value) {
            break;
        }
        *field = ToInt32(*value);
    }
    return rect;
}

FontRecord ParseFontRecord(const QString& text) {
    FontRecord font;
    std::int32_t* wide[] = {&font.height, &font.width, &font.escapement, &font.orientation,
                            &font.weight};
    std::uint8_t* narrow[] = {&font.italic,  &font.underline,     &font.strikeOut,
                              &font.charSet, &font.outPrecision,  &font.clipPrecision,
                              &font.quality, &font.pitchAndFamily};
    qsizetype pos = 0;
    int index = 0;
    constexpr int kFields = 13;
    for (; index < kFields; ++index) {
        if (index > 0) {
            // A comma must follow the previous number directly; white space is allowed only before
            // a number.
            if (pos >= text.size() || text.at(pos) != QLatin1Char(',')) {
                break;
            }
            ++pos;
        }
        const std::optional<std::int64_t> value = ReadNumber(text, pos);
        if (!value) {
            break;
        }
        if (index < 5) {
            *wide[index] = ToInt32(*value);
        } else {
            *narrow[index - 5] = LowByte(*value);
        }
    }
    return font;
}
