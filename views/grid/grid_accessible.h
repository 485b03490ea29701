// What assistive technology sees of the value grid: a table, through Qt's
// accessible table interface, with the two column titles, the cells' texts
// and the current cell. Cells are made when asked for and read the grid
// live, so nothing is kept per row.
//
// QAccessible counts rows in int: a table of more rows reports INT_MAX of
// them. Rows past that are still reached the way a user reaches them, by
// the grid's keys and Ctrl+G: the focus stays on the value editor, whose
// name says which row it edits ("Value of № 4294967299").
//
// Selected rows: their count (at most INT_MAX), whether a row is selected,
// and their cells' selected state. The list of selected rows holds at most
// the first kMostListedRows of them, so that a selection of billions of rows
// is not listed row by row. The selected cell is the current row's value
// cell, which has the focus, selection or not.
#pragma once

class ValueGrid;

// Makes Qt build the grid's accessible interface; once is enough.
void InstallGridAccessibility();

// Tells assistive technology that the grid's rows changed.
void NotifyGridRowsChanged(ValueGrid* grid);
// ... that the selection of rows changed.
void NotifyGridSelectionChanged(ValueGrid* grid);

// The most rows the accessible table's list of selected rows holds.
inline constexpr int kMostListedRows = 4096;
