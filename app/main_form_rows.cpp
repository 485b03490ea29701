// The commands on rows by their values: find, select all, copy, paste and
// delete. The grid keeps the selection; the core finds, makes the
// clipboard's text and changes the rows.
#include "app/long_work.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/status_panels.h"
#include "views/grid/table_text.h"
#include "views/grid/value_grid.h"
#include "dialogs/find_dialog.h"
#include "document/table/row_clipboard.h"
#include "document/analysis/value_search.h"

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QLocale>
#include <QMimeData>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

using vendramo::RowIndex;
using vendramo::ToGridRow;
using vendramo::ToRowIndex;

namespace {

const QString kFinding = QStringLiteral("Поиск...");
const QString kCopying = QStringLiteral("Копирование строк...");
constexpr int kWrapMessageMilliseconds = 5000;

// The first character of the text that a table cannot hold: one outside
// code page 1251, or a NUL, which would end a table file's text. Looked for
// one by one only once the text as a whole would not go.
QChar firstUnholdable(const QString& text) {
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
        const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(text_.data()),
                                                         static_cast<qsizetype>(text_.size()));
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
    return QStringLiteral("«%1» (U+%2)").arg(QString(c), QString::number(c.unicode(), 16).rightJustified(4, u'0').toUpper());
}

} // namespace

// --- find -----------------------------------------------------------------------

void TMainForm::FindItemClick() {
    messages::RunCommand([this] {
        const std::optional<QString> text = AskFindText(this, LastSearch);
        if (!text)
            return;
        LastSearch = *text;
        findNext(false);
    });
}

void TMainForm::FindNextItemClick() {
    if (LastSearch.isEmpty())
        return FindItemClick(); // nothing to repeat yet: ask what to find
    messages::RunCommand([this] { findNext(false); });
}

void TMainForm::FindPrevItemClick() {
    if (LastSearch.isEmpty())
        return FindItemClick();
    messages::RunCommand([this] { findNext(true); });
}

// Looks for the last search from the row after the current one (upwards:
// before it), round past the end, and makes the row found current.
void TMainForm::findNext(bool backward) {
    const std::optional<std::string> bytes = QStringToTableText(LastSearch);
    const std::optional<vendramo::SearchQuery> query =
        bytes ? vendramo::SearchQuery::Parse(*bytes) : std::nullopt;
    std::optional<vendramo::SearchHit> hit;
    if (query) {
        const RowIndex from = ToRowIndex(table_.CurrentRow());
        try {
            hit = long_work::Run<std::optional<vendramo::SearchHit>>(
                *this, kFinding, CurrentFileName(), [&](const vendramo::Progress& progress) {
                    return vendramo::FindRow(table_, *query, from, backward, progress);
                });
        } catch (const vendramo::Cancelled&) {
            return; // the current row stays where it was
        }
    }
    if (!hit) {
        messages::ShowInfo(QStringLiteral("Значение «%1» не найдено.").arg(LastSearch));
        return;
    }
    ValueList->clearSelection();
    ValueList->goToRow(hit->index, true);
    if (hit->wrapped)
        StatusBar->showMessage(backward ? QStringLiteral("Поиск дошёл до начала таблицы и продолжен с конца")
                                        : QStringLiteral("Поиск дошёл до конца таблицы и продолжен с начала"),
                               kWrapMessageMilliseconds);
    else
        StatusBar->clearMessage();
}

// --- select, copy, paste, delete ------------------------------------------------

void TMainForm::SelectAllItemClick() {
    messages::RunCommand([this] { ValueList->selectAll(); });
}

// The selected rows, or the current row when none are.
vendramo::RowRange TMainForm::rowsToWorkOn() const {
    if (const auto selected = ValueList->selectedRows())
        return *selected;
    return vendramo::RowRange::Counted(ToRowIndex(table_.CurrentRow()), 1);
}

void TMainForm::CopyItemClick() {
    messages::RunCommand([this] {
        if (table_.Count() == 0)
            return; // only the blank row is showing
        const vendramo::RowRange rows = rowsToWorkOn();
        const std::int64_t count = rows.size();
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
                *this, kCopying, CurrentFileName(), [&](const vendramo::Progress& progress) {
                    return vendramo::RowsAsClipboardText(table_, rows, progress);
                });
        } catch (const vendramo::Cancelled&) {
            return; // nothing copied
        }
        QApplication::clipboard()->setMimeData(new CopiedRows(std::move(text)));
    });
}

void TMainForm::PasteItemClick() {
    messages::RunCommand([this] {
        const QString text = QApplication::clipboard()->text();
        if (text.isEmpty())
            return;
        const std::optional<std::string> bytes = QStringToTableText(text);
        if (!bytes || bytes->find('\0') != std::string::npos) {
            messages::ShowInfo(QStringLiteral("В тексте для вставки есть %1: таблица его не примет, "
                                              "её текст в кодировке Windows-1251. Ничего не вставлено.")
                                   .arg(describe(firstUnholdable(text))));
            return;
        }
        ValueList->clearSelection();
        vendramo::PasteValues(table_, table_.CurrentRow(), *bytes);
    });
}

void TMainForm::DelStringClick() {
    // "Удалить строку" once ran add-at-top, so asking to delete a row gave a
    // new one instead. A user who asks to delete gets a delete: the selected
    // rows (or the current row) go, the rows below move up and their keys
    // close the gap.
    messages::RunCommand([this] {
        const vendramo::RowRange rows = rowsToWorkOn();
        ValueList->clearSelection();
        table_.DeleteRowsShiftingKeys(rows);
    });
}
