// The commands that find and change values by rule: Find, Find Next and Find
// Previous, Replace (find, replace one, replace all) and Change values. The
// dialogs ask; the core reads the rows on the long work's thread, where a
// long read shows progress and can be cancelled, and then changes them as
// one step of the history on this one. What the commands did last (the
// window's LastSearch, LastReplacement and LastChange) is the window's, for
// the next use to start from. Every command here runs inside the window's
// command runner: a failure ends it there.
#pragma once

#include "document/table/row_numbers.h"

#include <utility>

class StatusPanels;
class TMainForm;
class ValueGrid;
struct ReplaceRequest;

namespace vendramo {
class ValueTable;
}

class SearchCommands {
public:
    SearchCommands(TMainForm& window, vendramo::ValueTable& table, ValueGrid& grid, StatusPanels& status);

    // Asks what to find, and finds it below the current row.
    void Find();
    // Looks for the last search from the row after the current one
    // (backward: before it), round past the end, and makes the row found
    // current; the status bar tells when the search went round.
    void FindNext(bool backward);
    // The Replace dialog. Each of its actions is a command of its own: a
    // failure is told and the dialog stays for the next.
    void Replace();
    // Asks for an operation and applies it to every value that is a number,
    // in the selection or in the whole table.
    void ChangeValues();

private:
    // Replaces in the current row when it matches, then goes to the next
    // match as Find Next does, round past the end.
    void replaceOne(const ReplaceRequest& request);
    // Replaces every match in rows [first, second), as one step.
    void replaceAll(const ReplaceRequest& request, vendramo::RowRange rows);

    TMainForm& window_;
    vendramo::ValueTable& table_;
    ValueGrid& grid_;
    StatusPanels& status_;
};
