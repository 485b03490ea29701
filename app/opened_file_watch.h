// What the window knows of the file a document was opened from beyond its
// rows: whether those rows are held as the file was when it was opened,
// and whether the file on disk has changed since. The user is told when
// rows may show something other than what was opened, and asked before a
// save over a file that has changed or that could not be held.
//
// It also hears what happens to opened files while the window runs (a
// read that fails, a file that could not be kept as opened) and tells the
// user once the window is free to show a message.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "document/opened_file.h"

#include <cstdint>
#include <deque>
#include <memory>

class QWidget;

namespace vendramo {
class RecordBlock;
class ValueTable;
struct HeldFileNews;
}

class OpenedFileWatch : public QObject {
    Q_OBJECT
public:
    OpenedFileWatch(vendramo::ValueTable& table, QWidget* window);
    ~OpenedFileWatch() override;

    // The document is now the file of this record: one just opened, or one
    // just written (which holds what the table shows); none after New.
    void Became(std::shared_ptr<const vendramo::OpenedFile> file);

    // The message, when the rows opened could not be held.
    void TellAfterOpen();

    // Before a save to saveName: true to go on. Asks when saveName is the
    // file opened and it has changed since, or its rows could not be held.
    bool MayOverwrite(const QString& saveName);

private:
    QString rowsText(const void* file) const;
    void hear(const vendramo::HeldFileNews& news);
    void showWhenFree();

    vendramo::ValueTable& table_;
    QPointer<QWidget> window_;
    // The file opened or written, as it was then; null after New.
    std::shared_ptr<const vendramo::OpenedFile> file_;
    // The rows read from the file opened as they are wanted: still watched
    // after a save to another name, as long as rows come from that file.
    std::weak_ptr<const vendramo::RecordBlock> records_;
    bool unheldAsked_ = false; // the rows may differ: ask before the next save over the file

    struct News {
        int kind;
        QString path;
        int error;
        const void* file;
    };
    std::deque<News> pending_;
    bool showing_ = false;
};
