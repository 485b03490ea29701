/*
 * Checks the conversion between code page 1251 and Unicode at two levels: single bytes against
 * code points, and whole strings against UTF-8. The byte tests first show that the mapping is one
 * to one over all 256 bytes, then pin chosen entries and refusals. The text tests add the UTF-8
 * decoding, where one bad or unmappable sequence makes the whole text fail with nullopt.
 */
#include "document/formats/cp1251.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vendramo {
namespace {

TEST(Cp1251, EveryByteSurvivesARoundTripThroughUnicode) {
    std::set<char32_t> seen;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const char32_t ch = Cp1251ToUnicode(byte);
        EXPECT_TRUE(seen.insert(ch).second) << "byte " << b << " shares its character";
        EXPECT_EQ(UnicodeToCp1251(ch), byte) << "byte " << b;
    }
}

TEST(Cp1251, MapsTheIrregularBytesAndTheEdgesOfTheRegularRanges) {
    struct Case {
        unsigned char byte;
        char32_t ch;
    };
    // From 0xC0 on, the character is the byte plus 0x350: 0xC0 gives 0x0410 and 0xFF gives 0x044F,
    // so both ends are pinned.
    const Case cases[] = {
        {0x00, 0x0000}, {0x7F, 0x007F}, {0x80, 0x0402}, {0x88, 0x20AC}, {0x8D, 0x040C}, {0x8E, 0x040B}, {0x98, 0x0098},
        {0x99, 0x2122}, {0x9F, 0x045F}, {0xA0, 0x00A0}, {0xA5, 0x0490}, {0xA8, 0x0401}, {0xB4, 0x0491}, {0xB8, 0x0451},
        {0xB9, 0x2116}, {0xBF, 0x0457}, {0xC0, 0x0410}, {0xDF, 0x042F}, {0xE0, 0x0430}, {0xFF, 0x044F},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cp1251ToUnicode(c.byte), c.ch) << "byte " << int(c.byte);
}

TEST(Cp1251, RejectsCharactersOutsideTheCodePage) {
    // Latin-1 letters and C1 controls other than U+0098 have no byte here,
    // although neighbouring code pages hold them.
    const char32_t cases[] = {0x0080, 0x0099, 0x00C0, 0x00FF, 0x0400, 0x0450, 0x4E2D, 0xFFFD, 0x1F600, 0x110000};
    for (const char32_t ch : cases)
        EXPECT_EQ(UnicodeToCp1251(ch), std::nullopt) << "U+" << std::hex << unsigned(ch);
}

TEST(Cp1251, ConvertsWholeTextsBothWays) {
    struct Case {
        std::string utf8;
        std::string cp1251;
    };
    // The last case is built with its length, 3, since a plain literal would be cut at its NUL and
    // test only "a".
    const Case cases[] = {
        {"", ""},
        {"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {"Ёлка ёж", "\xA8\xEB\xEA\xE0 \xB8\xE6"},
        {"№ 5 – 10 €", "\xB9 5 \x96 10 \x88"},
        {"\xC2\x98", "\x98"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp1251ToUtf8(c.cp1251), c.utf8);
        EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
    }
}

TEST(Cp1251, Utf8ToCp1251RejectsUnrepresentableOrMalformedText) {
    const char* const cases[] = {
        "abc\xE4\xB8\xAD",      // U+4E2D
        "\xF0\x9F\x98\x80",     // emoji
        "\xC3\x80",             // U+00C0
        "\x80",                 // stray continuation byte
        "\xD0",                 // truncated
        "\xD0\x41",             // continuation missing
        "\xE2\x84",             // truncated three-byte sequence
        "\xC0\xAF",             // overlong '/'
        "\xE0\x80\xAF",         // overlong '/'
        "\xED\xA0\x80",         // surrogate
        "\xF4\x90\x80\x80",     // past U+10FFFF
        "\xF8\x88\x80\x80\x80", // five-byte form
        "\xFF",
    };
    for (const char* text : cases)
        EXPECT_EQ(Utf8ToCp1251(text), std::nullopt) << text;
}

} // namespace
} // namespace vendramo
