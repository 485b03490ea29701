// What assistive technology sees of the value grid: a table, through Qt's
// accessible table interface, with the two column titles, the cells' texts
// and the current cell. Cells are made when asked for and read the grid
// live, so nothing is kept per row.
//
// QAccessible counts rows in int: a table of more rows reports INT_MAX of
// them. Rows past that are still reached the way a user reaches them, by
// the grid's keys and Ctrl+G: the focus stays on the value editor, whose
// name says which row it edits ("Value of № 4294967299").
#pragma once

class ValueGrid;

// Makes Qt build the grid's accessible interface; once is enough.
void InstallGridAccessibility();

// Tells assistive technology that the grid's rows changed.
void NotifyGridRowsChanged(ValueGrid* grid);
