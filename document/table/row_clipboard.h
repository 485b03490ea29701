// Rows on the clipboard and back. Copied rows are lines of key, a tab, the
// value and "\n": what a spreadsheet pastes as two columns. Pasted text gives
// one value per line, its last tab-separated field, so that both copied
// rows and a spreadsheet's single column paste.
#pragma once

#include "document/files/big_buffer.h"
#include "document/progress.h"
#include "document/table/row_numbers.h"

#include <cstdint>
#include <string_view>

namespace vendramo {

class ValueTable;

// The most rows one copy puts on the clipboard. The text of ten million
// rows is some 150 MB; the clipboard hands it to another program whole.
inline constexpr std::int64_t kMostCopiedRows = 10'000'000;

// The text of the rows in UTF-8, in a buffer of its own that the clipboard
// can hand out as it is. Reports rows; throws Cancelled and FileReadError.
BigBuffer RowsAsClipboardText(const ValueTable& table, RowRange rows, const Progress& progress = {});

// Writes the values of pasted text (code page 1251; lines end at CR LF, LF
// or CR, and a break at the very end adds no line; a NUL ends the text)
// into the rows from grid row `row` down, each row keeping its key.
// Rows past the last are added, keyed with their row numbers. One change of
// the table, one step of its history. Gives back the number of values.
std::int64_t PasteValues(ValueTable& table, GridRow row, std::string_view text);

} // namespace vendramo
