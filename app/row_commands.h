// The commands on rows: add a row at a chosen position, copy, paste and
// delete. The grid keeps the selection; the core makes the clipboard's text
// and changes the rows. The rows a command works on are the selected ones,
// or the current row when none are. Every command here runs inside the
// window's command runner: a failure ends it there.
#pragma once

#include "document/table/row_numbers.h"

#include <utility>

class TMainForm;
class ValueGrid;

namespace vendramo {
class ValueTable;
}

class RowCommands {
public:
    RowCommands(TMainForm& window, vendramo::ValueTable& table, ValueGrid& grid);

    // Asks for a position and adds a row there, renumbering the rows below.
    void AddRowAt();
    // The rows to the clipboard, up to the most that may be copied at once.
    void CopyRows();
    // The clipboard's values into the rows from the current one down; text
    // that a value cannot hold is refused, nothing pasted.
    void PasteRows();
    // The rows go; the rows below move up and their keys close the gap.
    void DeleteRows();

private:
    // The selected rows, or the current row when none are.
    vendramo::RowRange rowsToWorkOn() const;

    TMainForm& window_;
    vendramo::ValueTable& table_;
    ValueGrid& grid_;
};
