// The window's commands on rows: add, delete, select all, copy and paste.
// The work is RowCommands'; adding at the end or the top is one call of the
// table's.
#include "app/main_form.h"

#include "app/messages.h"
#include "app/row_commands.h"
#include "document/formats/number_text.h"
#include "views/grid/value_grid.h"

void TMainForm::SpeedButton5Click() {
    messages::RunCommand([this] {
        // The grid's row count, not the number of rows: on an empty table the
        // new row is numbered 2, as the blank row already takes the place of 1.
        table_.InsertRow(vendramo::IntToText(table_.RowCount()), "", true);
    });
}

void TMainForm::AddTopClick() {
    // Every key below moves up by one, gaps and repeats included: this
    // shifts the numbering, it does not recount it. A key that is no
    // integer stops it there, the rows above keeping their new keys.
    messages::RunCommand([this] { table_.InsertRowShiftingKeys(vendramo::GridRow(1)); });
}

void TMainForm::AddPosClick() {
    messages::RunCommand([this] { rows_->AddRowAt(); });
}

void TMainForm::DelStringClick() {
    // "Удалить строку" once ran add-at-top, so asking to delete a row gave a
    // new one instead. A user who asks to delete gets a delete: the selected
    // rows (or the current row) go, the rows below move up and their keys
    // close the gap.
    messages::RunCommand([this] { rows_->DeleteRows(); });
}

void TMainForm::SelectAllItemClick() {
    messages::RunCommand([this] { ValueList->selectAll(); });
}

void TMainForm::CopyItemClick() {
    messages::RunCommand([this] { rows_->CopyRows(); });
}

void TMainForm::PasteItemClick() {
    messages::RunCommand([this] { rows_->PasteRows(); });
}
