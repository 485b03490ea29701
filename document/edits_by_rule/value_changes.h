// Edits by rule over many rows: Replace (a number, a range or a text in the
// values, as Find reads them, put in place by a new value) and Change values
// (an arithmetic or bitwise operation on each value that is a number).
//
// Each command is two calls. The check reads the chosen rows and finds what
// the edit would do: how many values it changes, and whether any row would
// fail; it may run on another thread while the table stands still, and can
// be cancelled, which changes nothing. The apply then changes the rows as
// one step of the history without reading them: the rows' pieces take the
// rule along and their values are worked out when they are read, so an edit
// of four billion records costs no memory per row and Undo puts the old
// pieces back at once.
#pragma once

#include "document/analysis/value_search.h"
#include "document/errors.h"
#include "document/progress.h"
#include "document/table/row_numbers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vendramo {

class ValueTable;

// --- change values -----------------------------------------------------------

// In the order the dialog offers them.
enum class ChangeOperation : std::uint8_t {
    Set, // every value becomes the operand (fill)
    Add,
    Subtract,
    Multiply,
    Divide,    // rounds toward zero
    Remainder, // has the sign of the value, as division rounds toward zero
    And,
    Or,
    Xor,
    ShiftLeft,  // by 0 to 63 bits
    ShiftRight, // arithmetic: the sign stays
};

struct ValueChange {
    ChangeOperation operation = ChangeOperation::Set;
    std::int64_t operand = 0;
};

// The operation on one value, in 64 bits; nullopt when it fails: a division
// by zero, or a result outside the signed 64-bit range.
std::optional<std::int64_t> Changed(const ValueChange& change, std::int64_t value) noexcept;

struct ChangeCheck {
    std::int64_t numbers = 0;    // rows whose value is a number: these change
    std::int64_t notNumbers = 0; // rows whose value is no number: left as they are
};

// A change refused before anything changed, with the message the user sees.
class ChangeRefusedError : public Error {
public:
    using Error::Error;
};

// Reads the rows and finds what the change would do. Throws
// ChangeRefusedError when some row's result would fail (naming how many rows
// fail and the first of them), or when a shift is not by 0 to 63 bits.
// Reports rows gone through; throws Cancelled, FileReadError.
ChangeCheck CheckChange(const ValueTable& table, RowRange rows, const ValueChange& change,
                        const Progress& progress = {});

// Changes every value of the rows that is a number, as one step of the
// history. CheckChange first: a row that would fail is left as it is.
void ApplyChange(ValueTable& table, RowRange rows, const ValueChange& change);

// --- replace -----------------------------------------------------------------

struct Replacement {
    SearchQuery what; // as Find reads it: a number, a range, or a text
    std::string with; // code page 1251

    // A number or a range: the whole value of a row that matches becomes
    // `with`. A text: each place where it occurs in a value is replaced.
    // nullopt when the value does not match.
    std::optional<std::string> In(std::string_view cell) const;
};

// Whether a table's row can hold the text as (part of) a value: no NUL and
// no line break, which a table file could not keep.
bool CanHoldInValue(std::string_view text) noexcept;

// How many of the rows match. Reports rows gone through; throws Cancelled,
// FileReadError.
std::int64_t CountMatches(const ValueTable& table, RowRange rows, const SearchQuery& what,
                          const Progress& progress = {});

// Replaces in every one of the rows that matches, as one step of the
// history.
void ApplyReplacement(ValueTable& table, RowRange rows, const Replacement& replacement);

// Replaces in the grid row when its value matches, as one step; false when
// it does not match.
bool ReplaceInRow(ValueTable& table, GridRow row, const Replacement& replacement);

} // namespace vendramo
