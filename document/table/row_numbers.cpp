/*
 * Prints each number with its kind in words, since index 4 and grid row 5 name the same row.
 */
#include "document/table/row_numbers.h"

#include <ostream>

namespace vendramo {

std::ostream& operator<<(std::ostream& out, RowIndex index) { return out << "index " << index.value(); }

std::ostream& operator<<(std::ostream& out, GridRow row) { return out << "grid row " << row.value(); }

std::ostream& operator<<(std::ostream& out, RowRange rows) {
    return out << "rows [" << rows.begin().value() << ", " << rows.end().value() << ")";
}

} // namespace vendramo
