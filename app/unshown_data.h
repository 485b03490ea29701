// What Open could not show of a file: the bytes from the NUL byte that ends
// a table file's text, or the bytes after a typed file's last whole record.
// The user is told once, after the rows are shown, and asked before a save
// over that same file drops them. What the file holds and which file it is
// are the open's record (OpenedFile), as the file was read.
#pragma once

#include "document/files/opened_file.h"

#include <QString>

#include <memory>

class QWidget;

class UnshownData {
public:
    // The document is now the file of this record: one just opened, or one
    // just written (which holds all that is shown); none after New.
    void Became(std::shared_ptr<const vendramo::OpenedFile> file);

    // The message box, when the file opened holds more than is shown.
    void TellAfterOpen(QWidget* parent) const;

    // Before a save to `saveName`: true to go on. Asks when saveName leads
    // to the file read, and that file holds a part not shown.
    bool MayOverwrite(QWidget* parent, const QString& saveName) const;

private:
    QString message() const; // told after Open
    QString part() const;    // the part not shown, for the question

    // The file read, while it holds a part not shown; null otherwise.
    std::shared_ptr<const vendramo::OpenedFile> file_;
};
