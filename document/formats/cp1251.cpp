#include "document/formats/cp1251.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vendramo {

namespace {

// Bytes 0x80-0xBF: the irregular part of the code page. Below it lies ASCII,
// above it the 64 basic Cyrillic letters in Unicode order.
constexpr std::array<char16_t, 64> kHighBytes = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

constexpr char32_t kCyrillicA = 0x0410; // byte 0xC0

struct ReverseEntry {
    char16_t ch;
    unsigned char byte;
};

// The irregular part sorted by character, so that typing a character costs a
// binary search over 64 entries rather than a scan.
constexpr std::array<ReverseEntry, 64> kReverse = [] {
    std::array<ReverseEntry, 64> entries{};
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = {kHighBytes[i], static_cast<unsigned char>(0x80 + i)};
    std::sort(entries.begin(), entries.end(), [](const ReverseEntry& a, const ReverseEntry& b) { return a.ch < b.ch; });
    return entries;
}();

void appendUtf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        // The code page holds nothing beyond the Basic Multilingual Plane.
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

// Decodes one character at text[pos] and advances pos; nullopt for anything
// that is not well-formed UTF-8 (stray continuation bytes, truncated or
// overlong sequences, surrogates, values past U+10FFFF).
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80)
        return lead;

    int extra;
    char32_t ch;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, ch = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, ch = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, ch = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - pos < static_cast<std::size_t>(extra))
        return std::nullopt;
    for (int i = 0; i < extra; ++i) {
        const auto next = static_cast<unsigned char>(text[pos++]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        ch = (ch << 6) | (next & 0x3F);
    }
    if (ch < minimum || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF))
        return std::nullopt;
    return ch;
}

} // namespace

char32_t Cp1251ToUnicode(unsigned char byte) noexcept {
    if (byte < 0x80)
        return byte;
    if (byte < 0xC0)
        return kHighBytes[byte - 0x80];
    return kCyrillicA + (byte - 0xC0);
}

std::optional<unsigned char> UnicodeToCp1251(char32_t ch) noexcept {
    if (ch < 0x80)
        return static_cast<unsigned char>(ch);
    if (ch >= kCyrillicA && ch < kCyrillicA + 64)
        return static_cast<unsigned char>(0xC0 + (ch - kCyrillicA));
    if (ch > 0xFFFF)
        return std::nullopt;
    const auto it = std::lower_bound(kReverse.begin(), kReverse.end(), ch,
                                     [](const ReverseEntry& entry, char32_t value) { return entry.ch < value; });
    if (it == kReverse.end() || it->ch != ch)
        return std::nullopt;
    return it->byte;
}

std::string Cp1251ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text)
        appendUtf8(out, Cp1251ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> Utf8ToCp1251(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto ch = decodeUtf8(text, pos);
        if (!ch)
            return std::nullopt;
        const auto byte = UnicodeToCp1251(*ch);
        if (!byte)
            return std::nullopt;
        out += static_cast<char>(*byte);
    }
    return out;
}

} // namespace vendramo
