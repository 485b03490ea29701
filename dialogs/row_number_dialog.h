// A small question for a row number, for the commands that work at a row
// the user names.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

// Asks for a row number in a small modal dialog (objectName "RowNumberDialog"), with a
// line edit that takes digits only, OK and Cancel buttons. Gives back the number typed,
// or nullopt on Cancel. The caller checks the range and says what is wrong.
std::optional<std::int64_t> AskRowNumber(QWidget* parent, const QString& title,
                                         const QString& label, std::int64_t initial);
