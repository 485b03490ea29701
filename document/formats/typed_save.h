// A typed save as one step, as a table file's save is: the type of the
// table's values is detected, the detection code says which element type's
// records hold them, every value is checked against that record width, and
// only then is the file written.
#pragma once

#include "document/progress.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vendramo {

class ValueTable;

// The element type a detection code (see DetectValueType) is saved as:
// integers of ladder levels 1 to 5 (codes 11 to 15) as type codes 1 to 5,
// whose record widths hold them. None for any other code: values that are
// not all integers have no record to be written in.
std::optional<int> SavedTypeOf(std::uint8_t detected) noexcept;

// Detects the values' type (numbers read with `decimalSeparator`), checks
// every value against the width of the type it maps to, and writes the
// records to `path`. Gives back the type code written. Before any file is
// touched: throws NoRecordTypeError for values of no saved type, and what
// DetectValueType and CheckRecordValues throw; then what WriteRecords
// throws. Reports detection, check and write as three equal parts; throws
// Cancelled.
int SaveTypedFile(const ValueTable& table, const std::string& path, char decimalSeparator,
                  const Progress& progress = {});

} // namespace vendramo
