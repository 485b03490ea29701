// What the window knows of the file a document was opened from beyond its
// rows: whether those rows are held as the file was when it was opened,
// and whether the file on disk has changed since. The user is told when
// rows may show something other than what was opened, and asked before a
// save over a file that has changed, been replaced or deleted since, or
// that could not be held.
//
// It also hears what happens to opened files while the window runs (a
// read that fails, a file that could not be kept as opened). News that
// needs no answer goes to the window's notice bar, never a message box.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "document/files/opened_file.h"

#include <functional>
#include <memory>

class FileNoticeBar;
class QWidget;

namespace vendramo {
class RecordBlock;
class ValueTable;
struct HeldFileNews;
} // namespace vendramo

class OpenedFileWatch : public QObject {
    Q_OBJECT
public:
    OpenedFileWatch(vendramo::ValueTable& table, QWidget* window);
    ~OpenedFileWatch() override;

    // Where news is told, and how the window opens a changed file again
    // (its name, its element type) when the user asks from the bar.
    void TellNewsIn(FileNoticeBar* bar, std::function<void(const QString&, int)> openAgain);

    // The document is now the file of this record: one just opened, or one
    // just written (which holds what the table shows); none after New.
    void Became(std::shared_ptr<const vendramo::OpenedFile> file);

    // The notice, when the rows opened could not be held.
    void TellAfterOpen();

    // Before a save to saveName: true to go on. Asks when saveName is the
    // file opened and it has changed since, or its rows could not be held;
    // and when saveName is the name the file was opened by and no longer
    // leads to it (another file renamed over it, the file deleted and
    // created anew, or deleted). Each question says which of these it is.
    bool MayOverwrite(const QString& saveName);

private:
    QString rowsText(const void* file) const;
    void hear(const vendramo::HeldFileNews& news);
    bool isNameOpened(const QString& saveName) const;

    vendramo::ValueTable& table_;
    QPointer<QWidget> window_;
    // The file opened or written, as it was then; null after New.
    std::shared_ptr<const vendramo::OpenedFile> file_;
    // The file opened, when rows are read from it as they are wanted: still
    // watched after a save to another name, as long as rows come from it.
    std::weak_ptr<const vendramo::HeldFile> held_;
    bool unheldAsked_ = false; // the rows may differ: ask before the next save over the file
    int rowsTypeCode_ = 0;     // the element type the watched rows are read as; 0 for a table file
    QPointer<FileNoticeBar> bar_;
    std::function<void(const QString&, int)> openAgain_;
};
