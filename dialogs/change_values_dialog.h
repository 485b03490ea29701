// The question of how to change values: an operation, its operand, and
// which rows.
#pragma once

#include "document/edits_by_rule/value_changes.h"

#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

struct ValueChangeChoice {
    vendramo::ValueChange change;
    QString operandText; // as typed, for the dialog to start with next time
    bool inSelection = false;
};

// Asks in a modal dialog (objectName "ChangeValuesDialog") with the combo
// box "ChangeOperation" (the operations in vendramo::ChangeOperation's
// order), the line edit "ChangeOperand" (focused; a whole number as the
// values are written: decimal, or hexadecimal after "$", "x" or "0x"), the
// check box "ChangeInSelection", "OK" ("ChangeApplyBtn", the default, which
// waits for an operand that reads as a number) and "Отмена" ("CancelBtn").
// `selectedRows` sets the check box as the Replace dialog's. Gives back the
// change chosen, or nullopt on Cancel.
std::optional<ValueChangeChoice> AskValueChange(QWidget* parent, vendramo::ChangeOperation lastOperation,
                                                const QString& lastOperand, std::int64_t selectedRows);
