// The window's answer to Ctrl+G in the grid: the question for a row number,
// and the move there.
#pragma once

class ValueGrid;

// Asks for a row number and makes that row current, centred when it was out
// of view; a number outside the table is told in a message, Cancel changes
// nothing. The keyboard goes back to the grid once the questions have closed.
void AskRowAndGo(ValueGrid& grid);
