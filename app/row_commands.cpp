/*
 * Carries out the row commands by checking what they were given and only then calling the table.
 * Copy and delete share one way of choosing their rows, add asks for a number, and paste starts at
 * the current row. Copied text is built under long_work and moved into a clipboard object that
 * owns it, so a cancelled copy never reaches the clipboard. Pasted text goes the other way: it is
 * converted whole to the table's encoding, and one character that does not fit refuses all of it.
 */
#include "app/row_commands.h"

#include "app/long_work.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "dialogs/row_number_dialog.h"
#include "document/files/big_buffer.h"
#include "document/progress.h"
#include "document/table/row_clipboard.h"
#include "document/table/value_table.h"
#include "views/grid/table_text.h"
#include "views/grid/value_grid.h"

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QLocale>
#include <QMimeData>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

using vendramo::RowIndex;
using vendramo::ToGridRow;
using vendramo::ToRowIndex;

namespace {

const QString kCopying = QStringLiteral("Копирование строк...");

// The first character of the text that a table cannot hold: one outside
// code page 1251, or a NUL, which would end a table file's text. Looked for
// one by one only once the text as a whole would not go.
QChar firstUnholdable(const QString& text) {
    // A character above U+FFFF is stored as two surrogate halves. The first half is what comes
    // back, and describe() words it without trying to print it.
    for (const QChar c : text)
        if (c.unicode() == 0 || c.isSurrogate() || !QStringToTableText(QString(c)))
            return c;
    return QChar(0);
}

// Copied rows on the clipboard: their text stays in the buffer it was made
// in and is handed out from there, not copied again into Qt's own.
class CopiedRows : public QMimeData {
public:
    explicit CopiedRows(vendramo::BigBuffer text) : text_(std::move(text)) {}

    QStringList formats() const override {
        return {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain")};
    }
    bool hasFormat(const QString& format) const override { return formats().contains(format); }

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override {
        if (!hasFormat(format))
            return {};
        // fromRawData copies nothing: these bytes point into text_, so they are good only while
        // this object keeps its buffer. A request for a QString decodes them into a string of its
        // own instead.
        const QByteArray bytes =
            QByteArray::fromRawData(reinterpret_cast<const char*>(text_.data()), static_cast<qsizetype>(text_.size()));
        if (type.id() == QMetaType::QString)
            return QString::fromUtf8(bytes);
        return bytes;
    }

private:
    vendramo::BigBuffer text_;
};

QString describe(QChar c) {
    if (c.unicode() == 0)
        return QStringLiteral("символ с кодом 0");
    if (c.isSurrogate())
        return QStringLiteral("символ вне кодировки");
    // The code is padded to four hexadecimal digits: é has code e9, which becomes 00e9 and is
    // shown as «é» (U+00E9).
    return QStringLiteral("«%1» (U+%2)")
        .arg(QString(c), QString::number(c.unicode(), 16).rightJustified(4, u'0').toUpper());
}

} // namespace

RowCommands::RowCommands(TMainForm& window, vendramo::ValueTable& table, ValueGrid& grid)
    : window_(window), table_(table), grid_(grid) {}

void RowCommands::AddRowAt() {
    // One past the last row is a valid position, so a table of 5 rows takes 1 to 6, and 6 puts the
    // new row at the end.
    const std::int64_t last = table_.Count() + 1;
    const std::optional<std::int64_t> row =
        AskRowNumber(&window_, QStringLiteral("Добавить строку"),
                     QStringLiteral("Номер новой строки (от 1 до %1):").arg(last), table_.CurrentRow().value());
    if (!row)
        return;
    // The answer is held to the same range the question named. With 5 rows, 0 and 7 are told as
    // errors and nothing is inserted.
    if (*row < 1 || *row > last) {
        messages::ShowError(
            QStringLiteral("Нет такой позиции: %1. Номер строки должен быть от 1 до %2").arg(*row).arg(last));
        return;
    }
    table_.InsertRowShiftingKeys(vendramo::GridRow(*row));
    grid_.setFocus(); // the new row's editor takes the typing
}

vendramo::RowRange RowCommands::rowsToWorkOn() const {
    if (const auto selected = grid_.selectedRows())
        return *selected;
    // Grid rows count from 1 and row indexes from 0, so current row 4 gives a range holding index
    // 3 alone.
    return vendramo::RowRange::Counted(ToRowIndex(table_.CurrentRow()), 1);
}

void RowCommands::CopyRows() {
    if (table_.Count() == 0)
        return; // only the blank row is showing
    const vendramo::RowRange rows = rowsToWorkOn();
    const std::int64_t count = rows.size();
    // Checked before any text is built, so a refusal costs nothing and leaves the clipboard as it
    // was. Exactly kMostCopiedRows rows still go through.
    if (count > vendramo::kMostCopiedRows) {
        const QLocale russian(QLocale::Russian);
        messages::ShowInfo(QStringLiteral("Выделено строк: %1. За один раз можно скопировать не больше %2 строк: "
                                          "выделите меньше строк. Ничего не скопировано.")
                               .arg(russian.toString(static_cast<qlonglong>(count)),
                                    russian.toString(static_cast<qlonglong>(vendramo::kMostCopiedRows))));
        return;
    }
    vendramo::BigBuffer text;
    try {
        text = long_work::Run<vendramo::BigBuffer>(
            window_, kCopying, window_.CurrentFileName(),
            [&](const vendramo::Progress& progress) { return vendramo::RowsAsClipboardText(table_, rows, progress); });
    } catch (const vendramo::Cancelled&) {
        return; // nothing copied
    }
    // The clipboard takes ownership of the new object, so it is not deleted here. The buffer is
    // moved into it, and text is empty from here on.
    QApplication::clipboard()->setMimeData(new CopiedRows(std::move(text)));
}

void RowCommands::PasteRows() {
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    // The whole text is tried before the table or the selection is touched. A NUL is looked for
    // separately in the converted bytes, as a successful conversion alone does not rule it out.
    const std::optional<std::string> bytes = QStringToTableText(text);
    if (!bytes || bytes->find('\0') != std::string::npos) {
        messages::ShowInfo(QStringLiteral("В тексте для вставки есть %1: таблица его не примет, "
                                          "её текст в кодировке Windows-1251. Ничего не вставлено.")
                               .arg(describe(firstUnholdable(text))));
        return;
    }
    grid_.clearSelection();
    vendramo::PasteValues(table_, table_.CurrentRow(), *bytes);
}

void RowCommands::DeleteRows() {
    // The rows have to be taken before the selection is cleared: afterwards rowsToWorkOn() would
    // find none selected and give the current row alone.
    const vendramo::RowRange rows = rowsToWorkOn();
    grid_.clearSelection();
    table_.DeleteRowsShiftingKeys(rows);
}
