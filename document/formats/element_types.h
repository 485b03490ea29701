// The element types a typed file can hold: one table linking a type code to
// its name, its text in the type chooser and its record width.
#pragma once

#include <span>
#include <string_view>

namespace vendramo {

struct ElementType {
    int code;                     // 1..7
    std::string_view name;        // "ShortInt" ... "Int64"
    std::string_view chooserText; // UTF-8
    int width;                    // bytes per record
};

// In type-code order. The widths (1, 1, 2, 2, 3, 3, 4) are what stored files
// use, whatever the names suggest; do not "correct" them.
std::span<const ElementType> ElementTypes() noexcept;

bool IsTypeCode(int code) noexcept;   // 1..7
const ElementType& TypeFor(int code); // throws std::out_of_range outside 1..7
int Width(int typeCode);
std::string_view Name(int typeCode);

} // namespace vendramo
