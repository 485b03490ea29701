// Number <-> text conversions used by the row commands, type detection and
// typed saving. Texts are the table's single-byte texts (code page 1251);
// only ASCII characters matter here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vendramo {

// The integer conversion: optional leading spaces (the space character only),
// an optional '+' or '-', then decimal digits (value within the signed 32-bit
// range, any number of leading zeros) or a hexadecimal number introduced by
// "$", "x", "X", "0x" or "0X" (at most 32 significant bits, taken as two's
// complement; a leading '-' negates with wrap-round, so "-$FFFFFFFF" is 1).
// Nothing may follow the digits. nullopt when the text is no integer.
std::optional<std::int32_t> ParseInteger(std::string_view text) noexcept;

// The same conversion with decimal values in 64 bits: decimal values within
// the signed 64-bit range; hexadecimal ones read exactly as ParseInteger
// reads them (32 bits, two's complement: "$FFFFFFFF" is -1), so that a
// value's text means one number everywhere: to Find, Replace, Change, the
// figures and the plot as to detection and the saves.
std::optional<std::int64_t> ParseWholeNumber(std::string_view text) noexcept;

// As ParseInteger, but a text that is no integer throws ConvertError.
std::int32_t StrToInt(std::string_view text);

// The floating-point syntax: optional leading spaces; optional sign; decimal
// digits with at most one decimal separator (digits may be missing on either
// side; the separator alone reads as zero); an optional exponent ('E' or 'e',
// optional sign, optional digits); optional trailing spaces; nothing else.
// A value beyond the 80-bit extended range is no number.
bool IsFloatText(std::string_view text, char decimalSeparator) noexcept;

// a + b in 32-bit two's complement: what leaves the signed 32-bit range
// wraps round to the other end.
constexpr std::int32_t WrapAdd32(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Decimal text of a number ("-" before negative ones).
std::string IntToText(std::int64_t value);

// Writes the decimal text of value at out (no terminator) and returns the
// end; out needs room for 20 characters. For the bulk writers.
char* FormatUnsigned(char* out, std::uint64_t value) noexcept;
// The same for a signed value, "-" first when it is negative; out needs
// room for 20 characters.
char* FormatSigned(char* out, std::int64_t value) noexcept;
// The text of a record's row: its key, the separator and its value
// ("5=200" in a table file). out needs room for 41 characters.
char* FormatRecordRow(char* out, std::int64_t key, char separator, std::uint64_t value) noexcept;

} // namespace vendramo
