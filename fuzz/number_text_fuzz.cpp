// The number texts: the integer and floating-point syntax checked against
// plain reference readers, the decimal writers against the standard library,
// and UTF-8 input through the code page.
#include "fuzz_support.h"

#include "document/formats/cp1251.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace vendramo;
using namespace vendramo::fuzz;

namespace {

// strchr also finds the terminating NUL of its search string, so a zero byte in the input would
// count as a hex digit without the second test.
bool isHex(char c) { return std::strchr("0123456789abcdefABCDEF", c) != nullptr && c != '\0'; }
bool isDec(char c) { return c >= '0' && c <= '9'; }

// The integer syntax read the long way: leading zeros dropped, then the
// number of remaining digits bounds the value before it is computed.
std::optional<std::int32_t> referenceInteger(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && t[i] == ' ')
        ++i;
    bool negative = false;
    // One sign at most is consumed, and it comes before any hex prefix: "-$10" reads as -16, while
    // "+-5" fails at the digit check.
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        negative = t[i++] == '-';
    std::string_view digits = t.substr(i);
    bool hex = false;
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        hex = true;
        digits.remove_prefix(2);
    } else if (!digits.empty() && (digits[0] == '$' || digits[0] == 'x' || digits[0] == 'X')) {
        hex = true;
        digits.remove_prefix(1);
    }
    // A bare sign, blank text or a prefix with nothing after it, such as "0x" or "$", ends up
    // here.
    if (digits.empty())
        return std::nullopt;
    for (const char c : digits)
        if (!(hex ? isHex(c) : isDec(c)))
            return std::nullopt;
    // For all zeros the search gives npos, which min turns into the full length; "000" then leaves
    // no significant digits and reads as 0.
    const std::size_t firstSignificant = std::min(digits.find_first_not_of('0'), digits.size());
    const std::string_view significant = digits.substr(firstSignificant);
    // Ten decimal or eight hex digits fit easily in 64 bits, so strtoull below cannot overflow.
    if (significant.size() > (hex ? 8u : 10u))
        return std::nullopt;
    const std::uint64_t magnitude =
        significant.empty() ? 0 : std::strtoull(std::string(significant).c_str(), nullptr, hex ? 16 : 10);
    // Hex covers the full 32-bit pattern and wraps instead of being refused: "$FFFFFFFF" gives -1
    // and "-$FFFFFFFF" gives 1. Negating as unsigned keeps the wrap defined.
    if (hex)
        return static_cast<std::int32_t>(negative ? 0u - static_cast<std::uint32_t>(magnitude)
                                                  : static_cast<std::uint32_t>(magnitude));
    // The negative side reaches one further: "-2147483648" is taken, "2147483648" is not.
    if (magnitude > (negative ? 2147483648u : 2147483647u))
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                              : static_cast<std::int64_t>(magnitude));
}

// The floating-point syntax matched by hand, then the number handed to
// strtold in the form it accepts: finite means within the extended range.
bool referenceFloat(std::string_view t, char separator) {
    std::size_t i = 0;
    const std::size_t n = t.size();
    while (i < n && t[i] == ' ')
        ++i;
    std::string canonical;
    if (i < n && (t[i] == '+' || t[i] == '-'))
        canonical += t[i++];
    // The extra zero gives strtold a digit even when the text starts with the separator: ",5"
    // becomes "0.5e0" once the exponent is added.
    canonical += '0';
    const std::size_t mantissa = i;
    bool separatorSeen = false;
    for (; i < n; ++i) {
        if (isDec(t[i])) {
            canonical += t[i];
        } else if (t[i] == separator && !separatorSeen) {
            separatorSeen = true;
            canonical += '.';
        } else {
            break;
        }
    }
    // Nothing was consumed, neither digit nor separator. A lone separator does pass and becomes
    // "0.0e0".
    if (i == mantissa)
        return false;
    // The zero after the fraction leaves the value alone but completes a text like "5,", which
    // becomes "05.0e0".
    canonical += separatorSeen ? "0e" : "e";
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            canonical += t[i++];
        const std::size_t digits = i;
        while (i < n && isDec(t[i]))
            canonical += t[i++];
        // An exponent mark without digits counts as exponent zero, so "1e+" becomes "01e+0".
        if (i == digits)
            canonical += '0';
    } else {
        canonical += '0';
    }
    // Trailing spaces are accepted here, unlike in the integer syntax, where they fail as
    // non-digits.
    while (i < n && t[i] == ' ')
        ++i;
    if (i != n)
        return false;
    char* end = nullptr;
    errno = 0;
    const long double value = std::strtold(canonical.c_str(), &end);
    FUZZ_CHECK(end == canonical.c_str() + canonical.size(), "reference float text: " + canonical);
    // Too large an exponent makes strtold return infinity, so the text is refused; one too small
    // gives zero or a tiny number, which is still finite.
    return std::isfinite(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto value = ParseInteger(text);
    const auto expected = referenceInteger(text);
    FUZZ_CHECK(value == expected, "ParseInteger: " + std::string(text) + " gave " +
                                      (value ? std::to_string(*value) : "nothing") + ", not " +
                                      (expected ? std::to_string(*expected) : "nothing"));
    // StrToInt must throw exactly when ParseInteger gives nothing, and otherwise return the same
    // number.
    try {
        const std::int32_t strict = StrToInt(text);
        FUZZ_CHECK(value && strict == *value, "StrToInt accepted what ParseInteger refuses");
    } catch (const ConvertError&) {
        FUZZ_CHECK(!value, "StrToInt refused an integer");
    }
    if (value) {
        const std::string written = IntToText(*value);
        FUZZ_CHECK(ParseInteger(written) == value, "IntToText does not read back: " + written);
        FUZZ_CHECK(IsFloatText(written, '.') && IsFloatText(written, ','), "an integer is no float: " + written);
    }

    for (const char separator : {'.', ','}) {
        const bool isFloat = IsFloatText(text, separator);
        FUZZ_CHECK(isFloat == referenceFloat(text, separator),
                   std::string("IsFloatText '") + separator + "': " + std::string(text));
    }

    if (size >= 8) {
        std::uint64_t bits;
        std::memcpy(&bits, data, 8);
        // The largest 64-bit value, 18446744073709551615, fills all 20 characters and leaves no
        // room for a terminator, so the string's extent comes from what FormatUnsigned returns.
        char buffer[20];
        FUZZ_CHECK(std::string(buffer, FormatUnsigned(buffer, bits)) == std::to_string(bits), "FormatUnsigned");
        // The same eight bytes read as signed bring in negative numbers whenever the top bit is
        // set.
        const auto signedValue = static_cast<std::int64_t>(bits);
        FUZZ_CHECK(IntToText(signedValue) == std::to_string(signedValue), "IntToText");
    }

    // Text typed into the grid: whatever the code page takes comes back as typed.
    if (const auto bytes = Utf8ToCp1251(text))
        FUZZ_CHECK(Cp1251ToUtf8(*bytes) == text, "code page round trip");
    return 0;
}
