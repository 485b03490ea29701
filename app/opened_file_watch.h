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

#include "document/system_files.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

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

    // What a file is on disk now: taken before it is read.
    using Stamp = vendramo::FileStamp;
    static std::optional<Stamp> StampOf(const QString& fileName);

    // After a file was read, as it was before: the records of a typed file
    // (nullptr for a table file).
    void NoteOpened(const QString& fileName, std::optional<Stamp> before,
                    std::shared_ptr<const vendramo::RecordBlock> records);
    // After a save: the file holds what the table shows.
    void NoteSaved(const QString& fileName);
    // New: no file.
    void Forget();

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
    QString fileName_;
    std::optional<Stamp> stamp_;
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
