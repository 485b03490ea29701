/*
 * Keeps an opened file's record only while part of that file is not shown, and words a warning
 * after the open and a question before a save from it. Became decides whether there is a record to
 * keep, and a null pointer then means there is nothing to tell or ask. The private text builders
 * dereference that pointer unchecked, so their callers test it first.
 */
#include "app/unshown_data.h"

#include "app/messages.h"

#include "document/formats/element_types.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

namespace {

// "1 байт", "2 байта", "5 байт", "21 байт", "12 байт".
QString bytesText(std::uint64_t n) {
    // The last two digits overrule the last one: 22 takes the "few" form, but 112, also ending in
    // 2, has tens 12 and does not.
    const std::uint64_t tens = n % 100, ones = n % 10;
    const bool few = ones >= 2 && ones <= 4 && (tens < 12 || tens > 14);
    return QStringLiteral("%1 %2").arg(n).arg(few ? QStringLiteral("байта") : QStringLiteral("байт"));
}

std::optional<vendramo::FileIdentity> identityOf(const QString& fileName) {
    const auto stamp = vendramo::StampOf(QFile::encodeName(fileName).toStdString());
    if (!stamp)
        return std::nullopt;
    return stamp->identity;
}

const QString kDropped = QStringLiteral("Если сохранить таблицу в этот же файл, эта часть пропадёт.");

} // namespace

void UnshownData::Became(std::shared_ptr<const vendramo::OpenedFile> file) {
    // Only a file whose part not shown can be told apart from other files.
    const bool unshown = file && file->stamp && (file->nulOffset || file->unshownBytes > 0);
    // The stamp is required because MayOverwrite reads it unchecked. A null result also drops the
    // previous document's record.
    file_ = unshown ? std::move(file) : nullptr;
}

QString UnshownData::message() const {
    if (file_->nulOffset)
        return QStringLiteral("Текст файла кончается нулевым байтом на смещении %1. Всё, что дальше (%2), не показано.")
            .arg(*file_->nulOffset)
            .arg(bytesText(file_->unshownBytes));
    // A view need not end in a NUL, so its length is passed along below.
    const std::string_view name = vendramo::Name(file_->typeCode);
    return QStringLiteral("Размер файла не кратен длине записи типа %1 (%2), поэтому его последние байты (%3) не "
                          "показаны. Возможно, тип выбран неверно.")
        .arg(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())))
        .arg(bytesText(static_cast<std::uint64_t>(vendramo::Width(file_->typeCode))))
        .arg(bytesText(file_->unshownBytes));
}

QString UnshownData::part() const {
    if (file_->nulOffset)
        return QStringLiteral("всё после нулевого байта на смещении %1, %2")
            .arg(*file_->nulOffset)
            .arg(bytesText(file_->unshownBytes));
    return QStringLiteral("последние %1, меньше одной записи").arg(bytesText(file_->unshownBytes));
}

void UnshownData::TellAfterOpen(QWidget* parent) const {
    if (!file_)
        return;
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                    message() + QStringLiteral("\n\n") + kDropped, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("UnshownDataBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool UnshownData::MayOverwrite(QWidget* parent, const QString& saveName) const {
    // A name that yields no identity compares unequal to the stored one, so the save goes on
    // unasked.
    if (!file_ || identityOf(saveName) != file_->stamp->identity)
        return true;
    // Both arguments go in through one arg call, so a "%2" inside the file name is not itself
    // replaced.
    return messages::AskSaveAnyway(parent, QStringLiteral("DropUnshownDataQuestion"),
                                   QStringLiteral("В файле «%1» есть часть, не показанная при открытии: %2. Если "
                                                  "сохранить, она пропадёт.\n\nСохранить всё же?")
                                       .arg(saveName, part()));
}
