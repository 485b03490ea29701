// The question of what to find: a whole number, a range "A..B", or text.
#pragma once

#include <QString>

#include <optional>

class QWidget;

// Asks in a small modal dialog (objectName "FindDialog") with a line edit
// "FindText" that starts with `lastText` selected, the default button
// "Найти далее" ("FindNextBtn") and "Cancel" ("CancelBtn"). Gives back the
// text, or nullopt on Cancel. The button waits for some text.
std::optional<QString> AskFindText(QWidget* parent, const QString& lastText);
