/*
 * Turns a typed row number into a move of the grid, checking it against the row count before it
 * becomes a row index.
 */
#include "app/go_to_row.h"

#include "app/messages.h"
#include "dialogs/row_number_dialog.h"
#include "views/grid/value_grid.h"

#include <cstdint>
#include <optional>

void AskRowAndGo(ValueGrid& grid) {
    const std::int64_t rows = grid.rowCount();
    const std::optional<std::int64_t> number =
        AskRowNumber(&grid, QStringLiteral("Переход к строке"), QStringLiteral("Номер строки (от 1 до %1):").arg(rows),
                     vendramo::ToGridRow(grid.currentRow()).value());
    // With 10 rows, 0 and 11 bring the message and 10 moves; an empty answer does neither.
    if (number && (*number < 1 || *number > rows))
        messages::ShowInfo(
            QStringLiteral("Строки с номером %1 нет: в таблице строки с 1 по %2.").arg(*number).arg(rows));
    else if (number)
        grid.goToRow(vendramo::ToRowIndex(vendramo::GridRow(*number)), true);
    grid.activateWindow();
    grid.setFocus(Qt::OtherFocusReason);
}
