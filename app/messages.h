// The program's message boxes, and the one place where a failed command is
// turned into an error box. No exception may leave a Qt event handler, so
// every command runs through RunCommand.
#pragma once

#include <QString>

class QWidget;

#include <exception>
#include <functional>
#include <vector>

namespace messages {

// The plain informational box: no icon, one "OK", captioned with the
// application title, centred on the screen, text wrapped at half the
// screen's width.
void ShowInfo(const QString& text);

// The error box for a failure a command did not handle: error icon, one
// "OK", the failure's text with "." appended when its last character sorts
// above ".".
void ShowError(const QString& text);
QString ErrorText(const QString& text); // the text with that rule applied

// A warning that asks: one button per answer, named for automation, the
// last of them ("Отмена" as a rule) the default and the one Escape gives.
// Gives back the index of the answer chosen.
struct Answer {
    const char* objectName;
    QString text;
};
int Ask(QWidget* parent, const QString& objectName, const QString& text, const std::vector<Answer>& answers);

// The question before a save that would drop or overwrite something the
// user may want: "Сохранить" (SaveButton) and "Отмена" (CancelButton).
// True when the answer is to save.
bool AskSaveAnyway(QWidget* parent, const QString& objectName, const QString& text);

// Runs a command; a failure ends it and is shown in the error box. Whatever
// the command changed before the failure stays changed. Gives back whether
// the command ran to its end.
bool RunCommand(const std::function<void()>& command);

// The error box's text for an exception of any kind.
QString FailureText(const std::exception& failure);

} // namespace messages
