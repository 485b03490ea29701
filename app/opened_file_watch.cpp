#include "app/opened_file_watch.h"

#include "app/file_notice_bar.h"
#include "app/messages.h"
#include "document/errors.h"
#include "document/files/held_file.h"
#include "document/table/record_block.h"
#include "document/table/value_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

namespace {

QString reasonText(vendramo::HeldFile::Unheld why) {
    using Unheld = vendramo::HeldFile::Unheld;
    switch (why) {
    case Unheld::OpenForWriting:
        return QStringLiteral("он открыт на запись другой программой");
    case Unheld::NotOurs:
        return QStringLiteral("он принадлежит другому пользователю");
    case Unheld::Remote:
        return QStringLiteral("он лежит на сетевой или пользовательской (FUSE) файловой системе, об изменениях на "
                              "которой система не сообщает");
    default:
        return QStringLiteral("система не позволяет этого");
    }
}

bool answeredSave(QWidget* parent, const QString& text) {
    return messages::AskSaveAnyway(parent, QStringLiteral("OverwriteChangedFileQuestion"), text);
}

std::string nativePath(const QString& name) { return QFile::encodeName(name).toStdString(); }

// What the notice bar keys its notices by: a later one of a kind takes the
// earlier one's place.
const QString kUnheldNotice = QStringLiteral("unheld");
const QString kChangedNotice = QStringLiteral("changed");
const QString kReadFailedNotice = QStringLiteral("read failed");

} // namespace

OpenedFileWatch::OpenedFileWatch(vendramo::ValueTable& table, QWidget* window) : table_(table), window_(window) {
    // News come on any thread; they are shown on the window's.
    QPointer<OpenedFileWatch> self(this);
    vendramo::SetHeldFileListener([self](const vendramo::HeldFileNews& news) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, news] {
                if (self)
                    self->hear(news);
            },
            Qt::QueuedConnection);
    });
}

OpenedFileWatch::~OpenedFileWatch() { vendramo::SetHeldFileListener(nullptr); }

void OpenedFileWatch::TellNewsIn(FileNoticeBar* bar, std::function<void(const QString&, int)> openAgain) {
    bar_ = bar;
    openAgain_ = std::move(openAgain);
}

void OpenedFileWatch::Became(std::shared_ptr<const vendramo::OpenedFile> file) {
    // Rows read from a file as they are wanted come from it until they are
    // all gone, a save to another name or not.
    if (!file)
        held_.reset();
    else if (!file->written)
        held_ = file->held;
    if (file && !file->written)
        rowsTypeCode_ = file->typeCode;
    const auto held = held_.lock();
    unheldAsked_ = file && !file->written && held && held->unheld() != vendramo::HeldFile::Unheld::No;
    // News of the file before is no news of this one. A save keeps them:
    // the rows may still be read from the file opened.
    if (bar_ && (!file || !file->written))
        bar_->Clear();
    file_ = std::move(file);
}

QString OpenedFileWatch::rowsText(const void* file) const {
    const auto rows = table_.RowsReadFrom(static_cast<const vendramo::HeldFile*>(file));
    if (!rows)
        return {};
    const qlonglong first = vendramo::ToGridRow(rows->begin()).value();
    const qlonglong last = vendramo::ToGridRow(rows->last()).value();
    return first == last ? QStringLiteral("Строка %1").arg(first)
                         : QStringLiteral("Строки с %1 по %2").arg(first).arg(last);
}

void OpenedFileWatch::TellAfterOpen() {
    const auto held = held_.lock();
    const vendramo::HeldFile* file = held.get();
    if (!file || file->unheld() == vendramo::HeldFile::Unheld::No || !bar_)
        return;
    const QString rows = rowsText(file);
    if (rows.isEmpty())
        return;
    bar_->Tell(kUnheldNotice,
               QStringLiteral("Файл «%1» нельзя удержать в том виде, в каком он открыт: %2. %3 читаются из самого "
                              "файла по мере показа, и если другая программа изменит его, покажут новое "
                              "содержимое. Перед сохранением в этот файл программа спросит.")
                   .arg(QFile::decodeName(QByteArray::fromStdString(file_->path)), reasonText(file->unheld()), rows));
}

// Whether saveName is the name the document's file was opened (or last
// saved) by: the same path, or the same file name in the same folder
// reached another way (through a link to the folder).
bool OpenedFileWatch::isNameOpened(const QString& saveName) const {
    const QFileInfo opened(QFile::decodeName(QByteArray::fromStdString(file_->path)));
    const QFileInfo saved(saveName);
    if (QDir::cleanPath(opened.absoluteFilePath()) == QDir::cleanPath(saved.absoluteFilePath()))
        return true;
    if (opened.fileName() != saved.fileName())
        return false;
    const auto openedFolder = vendramo::StampOf(nativePath(opened.absolutePath()));
    const auto savedFolder = vendramo::StampOf(nativePath(saved.absolutePath()));
    return openedFolder && savedFolder && openedFolder->identity == savedFolder->identity;
}

bool OpenedFileWatch::MayOverwrite(const QString& saveName) {
    if (!file_ || !file_->stamp)
        return true; // no file yet, or one that could not be looked at
    const vendramo::FileStamp& then = *file_->stamp;
    const auto now = vendramo::StampOf(nativePath(saveName));
    if (isNameOpened(saveName)) {
        // The name the file was opened by: whatever it leads to now would
        // be overwritten, so a file that is no longer the one opened is
        // asked about as a changed one is.
        if (!now && !QFileInfo::exists(saveName))
            return answeredSave(window_, QStringLiteral("Файла «%1» больше нет: после открытия его удалили или "
                                                        "переименовали. Если сохранить, он будет создан заново с "
                                                        "тем, что показано.\n\nСохранить всё же?")
                                             .arg(saveName));
        if (!now)
            return true; // there, but cannot be looked at: the save says why it fails
        // A file made anew may get the number of the one deleted, never its
        // birth (where the file system keeps one).
        const bool reborn = then.bornNs != 0 && now->bornNs != 0 && now->bornNs != then.bornNs;
        if (now->identity != then.identity || reborn)
            return answeredSave(window_,
                                QStringLiteral("Файл «%1» после открытия заменён другим файлом: под этим именем "
                                               "теперь другой файл (%2 байт), который другая программа переименовала "
                                               "на это место или создала заново. Если сохранить, он пропадёт."
                                               "\n\nСохранить всё же?")
                                    .arg(saveName)
                                    .arg(now->size));
    } else if (!now || now->identity != then.identity) {
        return true; // another file, or none yet
    }
    if (const auto held = held_.lock(); unheldAsked_ && held) {
        const QString rows = rowsText(held.get());
        if (!rows.isEmpty())
            return answeredSave(window_, QStringLiteral("Файл «%1» не удерживался в том виде, в каком был открыт, и "
                                                        "мог измениться: %2 могут показывать не то, что было в нём "
                                                        "при открытии. Если сохранить, в файл будет записано то, что "
                                                        "показано.\n\nСохранить всё же?")
                                             .arg(saveName, rows.toLower()));
    }
    if (now->size != then.size)
        return answeredSave(window_, QStringLiteral("Файл «%1» изменён другой программой после открытия (был %2 "
                                                    "байт, теперь %3). Если сохранить, эти изменения пропадут."
                                                    "\n\nСохранить всё же?")
                                         .arg(saveName)
                                         .arg(then.size)
                                         .arg(now->size));
    if (now->modifiedNs != then.modifiedNs)
        return answeredSave(window_, QStringLiteral("Файл «%1» изменён другой программой после открытия (размер "
                                                    "прежний, %2 байт, но время изменения другое). Если сохранить, "
                                                    "эти изменения пропадут.\n\nСохранить всё же?")
                                         .arg(saveName)
                                         .arg(now->size));
    return true;
}

void OpenedFileWatch::hear(const vendramo::HeldFileNews& news) {
    // Only of files that rows are still read from.
    const QString rows = rowsText(news.file);
    if (rows.isEmpty())
        return;
    const QString path = QFile::decodeName(news.path.c_str());
    if (news.kind == vendramo::HeldFileNews::Kind::Lost)
        unheldAsked_ = true;
    if (!bar_)
        return;
    if (news.kind == vendramo::HeldFileNews::Kind::ReadFailed) {
        const vendramo::FileReadError failure(news.path, news.error);
        bar_->Tell(kReadFailedNotice, messages::ErrorText(QString::fromUtf8(failure.what())) +
                                          QStringLiteral(" Строки, которые не удалось прочитать, показаны пустыми; "
                                                         "таблица остаётся открытой."));
        return;
    }
    const QString why = news.error != 0 ? QStringLiteral(", а его прежнее содержимое сохранить не удалось (%1)")
                                              .arg(QString::fromStdString(vendramo::systemErrorText(news.error)))
                                        : QString();
    const auto openAgain = openAgain_;
    const int typeCode = rowsTypeCode_;
    bar_->Tell(kChangedNotice,
               QStringLiteral("Файл «%1» изменён другой программой после открытия%2. %3 могут теперь показывать его "
                              "новое содержимое. Перед сохранением в этот файл программа спросит.")
                   .arg(path, why, rows),
               QStringLiteral("Открыть заново"), [openAgain, path, typeCode] {
                   if (openAgain)
                       openAgain(path, typeCode);
               });
}
