#pragma once

#include <QString>

#include <cstdint>

// The two record forms of the layout file. A field that cannot be read ends the record, and
// the fields before it still count, so that layout files written for earlier releases keep
// their meaning.

// Left, top, right and bottom, as four signed decimal integers separated by white space.
struct RectRecord {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const RectRecord&, const RectRecord&) = default;
};

// Reads up to four integers; fields that cannot be read keep the fallback's values.
RectRecord ParseRectRecord(const QString& text, const RectRecord& fallback);

// A logical-font record: five signed 32-bit numbers, then eight fields of which only the low
// 8 bits count, all separated by commas; white space may precede a number.
struct FontRecord {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t escapement = 0;
    std::int32_t orientation = 0;
    std::int32_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strikeOut = 0;
    std::uint8_t charSet = 0;
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitchAndFamily = 0;
    QString faceName;
    friend bool operator==(const FontRecord&, const FontRecord&) = default;
};

// The face name field holds 31 characters.
inline constexpr qsizetype kMaxFaceNameLength = 31;

// Fields after the first one that cannot be read stay 0; the face name is left empty.
FontRecord ParseFontRecord(const QString& text);
