#include "document/formats/number_text.h"

#include "document/errors.h"

#include <charconv>
#include <limits>
#include <new>
#include <type_traits>

namespace vendramo {

namespace {

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

int hexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::size_t skipSpaces(std::string_view text, std::size_t pos) noexcept {
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    return pos;
}

// Hexadecimal digits: at most as many significant ones as Int has bits,
// taken as two's complement; a '-' negates with wrap-round.
template <class Int>
std::optional<Int> parseHex(std::string_view digits, bool negative) noexcept {
    using Bits = std::make_unsigned_t<Int>;
    if (digits.empty())
        return std::nullopt;
    Bits value = 0;
    std::size_t significant = 0;
    for (const char c : digits) {
        const int d = hexDigitValue(c);
        if (d < 0)
            return std::nullopt;
        if (value != 0 || d != 0)
            ++significant;
        if (significant > sizeof(Int) * 2)
            return std::nullopt;
        value = static_cast<Bits>((value << 4) | static_cast<Bits>(d));
    }
    if (negative)
        value = static_cast<Bits>(0u - value);
    return static_cast<Int>(value);
}

// Decimal digits, any number of leading zeros, within Int's range.
template <class Int>
std::optional<Int> parseDecimal(std::string_view digits, bool negative) noexcept {
    using Bits = std::make_unsigned_t<Int>;
    if (digits.empty())
        return std::nullopt;
    const Bits limit = negative ? Bits(std::numeric_limits<Int>::max()) + 1 : Bits(std::numeric_limits<Int>::max());
    Bits value = 0;
    for (const char c : digits) {
        if (!isDigit(c))
            return std::nullopt;
        const auto d = static_cast<Bits>(c - '0');
        if (value > (limit - d) / 10)
            return std::nullopt;
        value = static_cast<Bits>(value * 10 + d);
    }
    return static_cast<Int>(negative ? static_cast<Bits>(0u - value) : value);
}

// Decimal text is read in Int; hexadecimal text in HexInt's bits, as two's
// complement, and then widened.
template <class Int, class HexInt = Int>
std::optional<Int> parseInteger(std::string_view text) noexcept {
    std::size_t pos = skipSpaces(text, 0);
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    const std::string_view rest = text.substr(pos);
    if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X'))
        return parseHex<HexInt>(rest.substr(1), negative);
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
        return parseHex<HexInt>(rest.substr(2), negative);
    return parseDecimal<Int>(rest, negative);
}

// The largest decimal exponent of a finite 80-bit extended value
// (1.18973149535723176502e+4932).
constexpr std::int64_t kMaxDecimalExponent = 4932;

// Exponent digits past this add nothing: no text is long enough for its
// digit positions to bring such an exponent back into the extended range, and
// stopping here keeps the arithmetic below from overflowing.
constexpr std::int64_t kExponentCap = 1'000'000'000'000'000;

// Whether d1.d2d3... * 10^4932 is still finite once rounded to extended
// precision. Only values in the same decade as the largest extended value
// get here, so the exact conversion is worth its cost.
bool fitsAtTopDecade(std::string_view digitsWithSeparator, char separator) noexcept {
    try {
        std::string canonical;
        canonical.reserve(digitsWithSeparator.size() + 8);
        for (const char c : digitsWithSeparator) {
            if (c == separator)
                continue;
            if (canonical.empty() && c == '0')
                continue;
            canonical += c;
            if (canonical.size() == 1)
                canonical += '.';
        }
        canonical += "e4932";
        long double value;
        const auto result = std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
        // Nothing in this decade can underflow, so out of range means too large.
        return result.ec == std::errc();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

std::optional<std::int32_t> ParseInteger(std::string_view text) noexcept { return parseInteger<std::int32_t>(text); }

std::optional<std::int64_t> ParseWholeNumber(std::string_view text) noexcept {
    return parseInteger<std::int64_t, std::int32_t>(text);
}

std::int32_t StrToInt(std::string_view text) {
    if (const auto value = ParseInteger(text))
        return *value;
    throw ConvertError(text);
}

bool IsFloatText(std::string_view text, char decimalSeparator) noexcept {
    const std::size_t n = text.size();
    std::size_t pos = skipSpaces(text, 0);
    if (pos < n && (text[pos] == '+' || text[pos] == '-'))
        ++pos;

    // Where the first significant digit stands, counted in digits before
    // and after the separator, gives the decimal exponent of the value
    // without converting it.
    const std::size_t mantissaStart = pos;
    bool seenSeparator = false;
    bool nonZero = false;
    std::int64_t integerDigits = 0;
    std::int64_t fractionDigits = 0;
    std::int64_t integerDigitsToFirst = 0;
    std::int64_t fractionDigitsToFirst = 0;
    for (; pos < n; ++pos) {
        const char c = text[pos];
        if (isDigit(c)) {
            ++(seenSeparator ? fractionDigits : integerDigits);
            if (!nonZero && c != '0') {
                nonZero = true;
                integerDigitsToFirst = integerDigits;
                fractionDigitsToFirst = fractionDigits;
            }
        } else if (c == decimalSeparator && !seenSeparator) {
            seenSeparator = true;
        } else {
            break;
        }
    }
    if (pos == mantissaStart)
        return false;
    const std::size_t mantissaEnd = pos;

    std::int64_t exponent = 0;
    if (pos < n && (text[pos] == 'E' || text[pos] == 'e')) {
        ++pos;
        bool negativeExponent = false;
        if (pos < n && (text[pos] == '+' || text[pos] == '-'))
            negativeExponent = text[pos++] == '-';
        for (; pos < n && isDigit(text[pos]); ++pos) {
            if (exponent < kExponentCap)
                exponent = exponent * 10 + (text[pos] - '0');
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    if (skipSpaces(text, pos) != n)
        return false;

    if (!nonZero)
        return true;
    // The value is d1.d2d3... * 10^decimalExponent.
    const std::int64_t leadExponent =
        fractionDigitsToFirst == 0 ? integerDigits - integerDigitsToFirst : -fractionDigitsToFirst;
    const std::int64_t decimalExponent = leadExponent + exponent;
    if (decimalExponent != kMaxDecimalExponent)
        return decimalExponent < kMaxDecimalExponent;
    return fitsAtTopDecade(text.substr(mantissaStart, mantissaEnd - mantissaStart), decimalSeparator);
}

std::string IntToText(std::int64_t value) {
    char buffer[20];
    return std::string(buffer, FormatSigned(buffer, value));
}

char* FormatSigned(char* out, std::int64_t value) noexcept { return std::to_chars(out, out + 20, value).ptr; }

char* FormatUnsigned(char* out, std::uint64_t value) noexcept { return std::to_chars(out, out + 20, value).ptr; }

char* FormatRecordRow(char* out, std::int64_t key, char separator, std::uint64_t value) noexcept {
    out = FormatSigned(out, key);
    *out++ = separator;
    return FormatUnsigned(out, value);
}

} // namespace vendramo
