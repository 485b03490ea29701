#include "app/unshown_data.h"

#include "app/messages.h"

#include "document/element_types.h"
#include "document/text_lines.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

namespace {

// "1 байт", "2 байта", "5 байт", "21 байт", "12 байт".
QString bytesText(std::uint64_t n) {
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

void UnshownData::NoteTableFile(const QString& fileName, const vendramo::TextLines& lines) {
    if (!lines.endsAtNul()) {
        Forget();
        return;
    }
    const QString part = QStringLiteral("всё после нулевого байта на смещении %1, %2")
                             .arg(lines.nulOffset())
                             .arg(bytesText(lines.bytesAfterText()));
    note(fileName,
         QStringLiteral("Текст файла кончается нулевым байтом на смещении %1. Всё, что дальше (%2), не показано.")
             .arg(lines.nulOffset())
             .arg(bytesText(lines.bytesAfterText())),
         part);
}

void UnshownData::NoteTypedFile(const QString& fileName, int typeCode, std::uint64_t unreadBytes) {
    if (unreadBytes == 0) {
        Forget();
        return;
    }
    const int width = vendramo::Width(typeCode);
    const std::string_view name = vendramo::Name(typeCode);
    note(fileName,
         QStringLiteral("Размер файла не кратен длине записи типа %1 (%2), поэтому его последние байты (%3) не "
                        "показаны. Возможно, тип выбран неверно.")
             .arg(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())))
             .arg(bytesText(static_cast<std::uint64_t>(width)))
             .arg(bytesText(unreadBytes)),
         QStringLiteral("последние %1, меньше одной записи").arg(bytesText(unreadBytes)));
}

void UnshownData::note(const QString& fileName, const QString& message, const QString& part) {
    Forget();
    const auto identity = identityOf(fileName);
    if (!identity)
        return;
    identity_ = *identity;
    fileName_ = fileName;
    message_ = message;
    part_ = part;
}

void UnshownData::Forget() {
    fileName_.clear();
    message_.clear();
    part_.clear();
}

void UnshownData::TellAfterOpen(QWidget* parent) const {
    if (fileName_.isEmpty())
        return;
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                    message_ + QStringLiteral("\n\n") + kDropped, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("UnshownDataBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool UnshownData::MayOverwrite(QWidget* parent, const QString& documentName, const QString& saveName) const {
    if (fileName_.isEmpty() || documentName != fileName_ || identityOf(saveName) != identity_)
        return true;
    return messages::AskSaveAnyway(parent, QStringLiteral("DropUnshownDataQuestion"),
                                   QStringLiteral("В файле «%1» есть часть, не показанная при открытии: %2. Если "
                                                  "сохранить, она пропадёт.\n\nСохранить всё же?")
                                       .arg(saveName, part_));
}
