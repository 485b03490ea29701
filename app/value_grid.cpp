#include "app/value_grid.h"

#include "document/value_table.h"

// Placeholder until the grid is built: shows nothing yet.
ValueGrid::ValueGrid(vendramo::ValueTable& table, QWidget* parent) : QTableView(parent), table_(table) {}

ValueGrid::~ValueGrid() = default;
