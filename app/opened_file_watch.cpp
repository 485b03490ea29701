#include "app/opened_file_watch.h"

#include "app/messages.h"
#include "document/errors.h"
#include "document/held_file.h"
#include "document/record_block.h"
#include "document/value_table.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace {

QString reasonText(vendramo::HeldFile::Unheld why) {
    using Unheld = vendramo::HeldFile::Unheld;
    switch (why) {
    case Unheld::OpenForWriting: return QStringLiteral("он открыт на запись другой программой");
    case Unheld::NotOurs: return QStringLiteral("он принадлежит другому пользователю");
    case Unheld::Remote:
        return QStringLiteral("он лежит на сетевой или пользовательской (FUSE) файловой системе, об изменениях на "
                              "которой система не сообщает");
    default: return QStringLiteral("система не позволяет этого");
    }
}

bool answeredSave(QWidget* parent, const QString& text) {
    return messages::AskSaveAnyway(parent, QStringLiteral("OverwriteChangedFileQuestion"), text);
}

} // namespace

OpenedFileWatch::OpenedFileWatch(vendramo::ValueTable& table, QWidget* window) : table_(table), window_(window) {
    // News come on any thread; they are shown on the window's.
    QPointer<OpenedFileWatch> self(this);
    vendramo::SetHeldFileListener([self](const vendramo::HeldFileNews& news) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(), [self, news] { if (self) self->hear(news); }, Qt::QueuedConnection);
    });
}

OpenedFileWatch::~OpenedFileWatch() { vendramo::SetHeldFileListener(nullptr); }

void OpenedFileWatch::Became(std::shared_ptr<const vendramo::OpenedFile> file) {
    // Rows read from a file as they are wanted come from it until they are
    // all gone, a save to another name or not.
    if (!file)
        records_.reset();
    else if (!file->written)
        records_ = file->heldRows;
    const auto records = records_.lock();
    const vendramo::HeldFile* held = records ? records->file() : nullptr;
    unheldAsked_ = file && !file->written && held && held->unheld() != vendramo::HeldFile::Unheld::No;
    file_ = std::move(file);
}

QString OpenedFileWatch::rowsText(const void* file) const {
    const auto rows = table_.RowsReadFrom(static_cast<const vendramo::HeldFile*>(file));
    if (!rows)
        return {};
    const qlonglong first = rows->first.value(), last = rows->second.value();
    return first == last ? QStringLiteral("Строка %1").arg(first)
                         : QStringLiteral("Строки с %1 по %2").arg(first).arg(last);
}

void OpenedFileWatch::TellAfterOpen() {
    const auto records = records_.lock();
    const vendramo::HeldFile* file = records ? records->file() : nullptr;
    if (!file || file->unheld() == vendramo::HeldFile::Unheld::No)
        return;
    const QString rows = rowsText(file);
    if (rows.isEmpty())
        return;
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                    QStringLiteral("Файл «%1» нельзя удержать в том виде, в каком он открыт: %2. %3 читаются из "
                                   "самого файла по мере показа, и если другая программа изменит его, покажут "
                                   "новое содержимое. Перед сохранением в этот файл программа спросит.")
                        .arg(QFile::decodeName(QByteArray::fromStdString(file_->path)),
                             reasonText(file->unheld()), rows),
                    QMessageBox::Ok, window_);
    box.setObjectName(QStringLiteral("UnheldFileBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool OpenedFileWatch::MayOverwrite(const QString& saveName) {
    if (!file_ || !file_->stamp)
        return true; // no file yet, or one that could not be looked at
    const std::optional<vendramo::FileStamp>& then = file_->stamp;
    const auto now = vendramo::StampOf(QFile::encodeName(saveName).toStdString());
    if (!now || now->identity != then->identity)
        return true; // another file, or none yet
    if (unheldAsked_ && !records_.expired()) {
        const auto records = records_.lock();
        const QString rows = rowsText(records->file());
        if (!rows.isEmpty())
            return answeredSave(window_, QStringLiteral("Файл «%1» не удерживался в том виде, в каком был открыт, и "
                                                        "мог измениться: %2 могут показывать не то, что было в нём "
                                                        "при открытии. Если сохранить, в файл будет записано то, что "
                                                        "показано.\n\nСохранить всё же?")
                                             .arg(saveName, rows.toLower()));
    }
    if (now->size != then->size || now->modifiedNs != then->modifiedNs)
        return answeredSave(window_, QStringLiteral("Файл «%1» изменён другой программой после открытия (был %2 "
                                                    "байт, теперь %3). Если сохранить, эти изменения пропадут."
                                                    "\n\nСохранить всё же?")
                                         .arg(saveName)
                                         .arg(then->size)
                                         .arg(now->size));
    return true;
}

void OpenedFileWatch::hear(const vendramo::HeldFileNews& news) {
    // Only of files that rows are still read from.
    if (!table_.RowsReadFrom(news.file))
        return;
    for (const News& waiting : pending_)
        if (waiting.file == news.file && waiting.kind == static_cast<int>(news.kind))
            return;
    pending_.push_back({static_cast<int>(news.kind), QFile::decodeName(news.path.c_str()), news.error, news.file});
    if (news.kind == vendramo::HeldFileNews::Kind::Lost)
        unheldAsked_ = true;
    showWhenFree();
}

// A message box only when no other window is modal: news may come in the
// middle of a command, whose own boxes come first.
void OpenedFileWatch::showWhenFree() {
    if (pending_.empty() || showing_)
        return;
    if (QApplication::activeModalWidget() || !window_) {
        QTimer::singleShot(250, this, [this] { showWhenFree(); });
        return;
    }
    const News news = pending_.front();
    pending_.pop_front();
    const QString rows = rowsText(news.file);
    showing_ = true;
    if (!rows.isEmpty()) {
        if (news.kind == static_cast<int>(vendramo::HeldFileNews::Kind::ReadFailed)) {
            const vendramo::FileReadError failure(QFile::encodeName(news.path).toStdString(), news.error);
            messages::ShowError(QString::fromUtf8(failure.what()) +
                                QStringLiteral(".\n\nСтроки, которые не удалось прочитать, показаны пустыми; "
                                               "таблица остаётся открытой."));
        } else {
            const QString why =
                news.error != 0
                    ? QStringLiteral(", а его прежнее содержимое сохранить не удалось (%1)")
                          .arg(QString::fromStdString(vendramo::systemErrorText(news.error)))
                    : QString();
            QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                            QStringLiteral("Файл «%1» изменён другой программой после открытия%2. %3 могут теперь "
                                           "показывать его новое содержимое. Перед сохранением в этот файл "
                                           "программа спросит.")
                                .arg(news.path, why, rows),
                            QMessageBox::Ok, window_);
            box.setObjectName(QStringLiteral("FileChangedBox"));
            box.setTextFormat(Qt::PlainText);
            box.exec();
        }
    }
    showing_ = false;
    if (!pending_.empty())
        QTimer::singleShot(0, this, [this] { showWhenFree(); });
}
