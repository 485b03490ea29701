// Code page 1251 (Windows Cyrillic), the single-byte encoding the table and
// its files use. The window layer converts at its edge with these.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vendramo {

// The Unicode character of a byte. The one byte the code page leaves
// undefined (0x98) maps to U+0098, as Windows does, so every byte survives
// a round trip through the grid.
char32_t Cp1251ToUnicode(unsigned char byte) noexcept;

// The byte for a character, or nullopt when the code page cannot hold it.
std::optional<unsigned char> UnicodeToCp1251(char32_t ch) noexcept;

// Whole-text conversions. Utf8ToCp1251 gives nullopt when the text holds a
// character the code page cannot hold, or is not valid UTF-8.
std::string Cp1251ToUtf8(std::string_view text);
std::optional<std::string> Utf8ToCp1251(std::string_view text);

} // namespace vendramo
