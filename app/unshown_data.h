// What Open could not show of a file: the bytes from the NUL byte that ends
// a table file's text, or the bytes after a typed file's last whole record.
// The user is told once, after the rows are shown, and asked before a save
// over that same file drops them.
#pragma once

#include "document/system_files.h"

#include <QString>

#include <cstdint>

class QWidget;

namespace vendramo {
class TextLines;
}

class UnshownData {
public:
    // After a file was loaded: what of it is not shown (nothing, mostly).
    void NoteTableFile(const QString& fileName, const vendramo::TextLines& lines);
    void NoteTypedFile(const QString& fileName, int typeCode, std::uint64_t unreadBytes);
    // After a save: the file written holds what the table shows.
    void Forget();

    // The message box, when the file opened holds more than is shown.
    void TellAfterOpen(QWidget* parent) const;

    // Before a save to `saveName` of the document `documentName`: true to go
    // on. Asks when the target is the file whose part is not shown, and the
    // document is still that file.
    bool MayOverwrite(QWidget* parent, const QString& documentName, const QString& saveName) const;

private:
    void note(const QString& fileName, const QString& message, const QString& part);

    QString fileName_; // as the document is named; empty: all shown
    vendramo::FileIdentity identity_; // the file it is
    QString message_; // told after Open
    QString part_;    // the part not shown, for the question
};
