// Value type detection: what kind of values a table holds and, for integers,
// the narrowest step of a fixed ladder of integer types they reached.
#pragma once

#include "document/progress.h"

#include <cstdint>

namespace vendramo {

class ValueTable;

// Detection code: 10 * kind + level.
// Kind 1: every non-empty value is an integer. Kind 2: from the first value
// that is no integer on, every non-empty value reads as a floating-point
// number. Kind 3 / 4: some value from there on does not; 3 when every
// non-empty value in the table is one character long, else 4.
// Level 1 ShortInt, 2 Byte, 3 SmallInt, 4 Word, 5 Integer: each value is
// tested against the level reached so far only, so the order of the values
// matters and the ladder never goes down.
// Throws ListIndexError(0) for a table without rows. Reports rows gone
// through; throws Cancelled.
std::uint8_t DetectValueType(const ValueTable& table, char decimalSeparator, const Progress& progress = {});

// The ladder step for one integer, climbing from `level`.
int ClimbLadder(int level, std::int64_t value) noexcept;

} // namespace vendramo
