/*
 * Looks up element types by code in one fixed table; Width and Name go through TypeFor, so a code
 * outside 1 to 7 throws there too.
 */
#include "document/formats/element_types.h"

#include <array>
#include <stdexcept>

namespace vendramo {

namespace {
constexpr std::array<ElementType, 7> kTypes{{
    {1, "ShortInt", "ShortInt (8 бит со знаком)", 1},
    {2, "Byte", "Byte (8 бит без знака)", 1},
    {3, "SmallInt", "SmallInt (16 бит со знаком)", 2},
    {4, "Word", "Word (16 бит без знака)", 2},
    {5, "Integer", "Integer (32 бита со знаком)", 3},
    {6, "Cardinal", "Cardinal (32 битa без знака)", 3},
    {7, "Int64", "Int64 (64 бита со знаком)", 4},
}};
} // namespace

std::span<const ElementType> ElementTypes() noexcept { return kTypes; }

bool IsTypeCode(int code) noexcept { return code >= 1 && code <= 7; }

const ElementType& TypeFor(int code) {
    if (!IsTypeCode(code))
        throw std::out_of_range("type code " + std::to_string(code));
    // Entries must stand in code order without gaps, since the index is the code less one: code 5
    // reads entry 4, Integer, width 3.
    return kTypes[static_cast<std::size_t>(code - 1)];
}

int Width(int typeCode) { return TypeFor(typeCode).width; }

std::string_view Name(int typeCode) { return TypeFor(typeCode).name; }

} // namespace vendramo
