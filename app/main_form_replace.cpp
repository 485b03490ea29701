// Edits by rule over many rows: Replace and Change values. The dialogs ask;
// the core reads the rows on the work's thread, where a long read shows
// progress and can be cancelled, and then changes them as one step of the
// history on this one.
#include "app/long_work.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "dialogs/change_values_dialog.h"
#include "dialogs/replace_dialog.h"
#include "document/edits_by_rule/value_changes.h"
#include "document/analysis/value_search.h"
#include "views/grid/table_text.h"
#include "views/grid/value_grid.h"

#include <optional>
#include <string>

using vendramo::RowIndex;
using vendramo::ToRowIndex;

namespace {

const QString kReplacing = QStringLiteral("Замена значений...");
const QString kChanging = QStringLiteral("Изменение значений...");

// The rows a command may work on: the selection as it stood when its dialog
// opened (Replace's Find Next ends the selection, the check box still means
// it), and how many rows that is, for the dialog's check box.
struct SelectionAtStart {
    std::int64_t count = 0;
    vendramo::RowRange rows;
};

SelectionAtStart selectionOf(const ValueGrid& grid) {
    const auto selected = grid.selectedRows();
    if (!selected)
        return {};
    return {selected->size(), *selected};
}

std::optional<vendramo::SearchQuery> queryOf(const QString& what) {
    const std::optional<std::string> bytes = QStringToTableText(what);
    return bytes ? vendramo::SearchQuery::Parse(*bytes) : std::nullopt;
}

// The first character of `with` that no value can hold, as the user would
// know it.
QString unholdableIn(const QString& with) {
    for (const QChar c : with) {
        if (c.unicode() == 0)
            return QStringLiteral("символ с кодом 0");
        if (c == u'\n' || c == u'\r')
            return QStringLiteral("перевод строки");
        if (c.isSurrogate())
            return QStringLiteral("символ вне кодировки Windows-1251");
        const std::optional<std::string> one = QStringToTableText(QString(c));
        if (!one || !vendramo::CanHoldInValue(*one))
            return QStringLiteral("«%1» (U+%2), которого нет в кодировке Windows-1251")
                .arg(QString(c), QString::number(c.unicode(), 16).rightJustified(4, u'0').toUpper());
    }
    return QStringLiteral("символ, который таблица не примет");
}

// The replacement in the table's code page, or nullopt, told to the user,
// when a value could not hold it.
std::optional<std::string> replacementOf(const QString& with) {
    std::optional<std::string> bytes = QStringToTableText(with);
    if (bytes && vendramo::CanHoldInValue(*bytes))
        return bytes;
    messages::ShowInfo(
        QStringLiteral("В тексте замены есть %1: таблица его не примет. Ничего не заменено.").arg(unholdableIn(with)));
    return std::nullopt;
}

} // namespace

// --- replace --------------------------------------------------------------------

void TMainForm::ReplaceItemClick() {
    messages::RunCommand([this] {
        const SelectionAtStart selection = selectionOf(*ValueList);
        const auto rowsFor = [this, selection](const ReplaceRequest& request) {
            return request.inSelection && selection.count > 0 ? selection.rows
                                                              : RowSpan{RowIndex(0), RowIndex(table_.Count())};
        };
        ReplaceDialog dialog(this, LastSearch, LastReplacement, selection.count);
        // Each action is a command of its own: a failure is told and the
        // dialog stays for the next.
        connect(&dialog, &ReplaceDialog::findNextAsked, this, [this](const ReplaceRequest& request) {
            messages::RunCommand([&] {
                LastSearch = request.what;
                findNext(false);
            });
        });
        connect(&dialog, &ReplaceDialog::replaceOneAsked, this, [this](const ReplaceRequest& request) {
            messages::RunCommand([&] { replaceOne(request); });
        });
        connect(&dialog, &ReplaceDialog::replaceAllAsked, this, [this, rowsFor](const ReplaceRequest& request) {
            messages::RunCommand([&] { replaceAll(request, rowsFor(request)); });
        });
        dialog.exec();
    });
}

// Replaces in the current row when it matches, then goes to the next match
// as Find Next does, round past the end.
void TMainForm::replaceOne(const ReplaceRequest& request) {
    LastSearch = request.what;
    LastReplacement = request.with;
    const std::optional<std::string> with = replacementOf(request.with);
    if (!with)
        return;
    const vendramo::GridRow current = table_.CurrentRow();
    if (const auto query = queryOf(request.what); query && ToRowIndex(current).value() < table_.Count())
        vendramo::ReplaceInRow(table_, current, vendramo::Replacement{*query, *with});
    findNext(false);
}

void TMainForm::replaceAll(const ReplaceRequest& request, RowSpan rows) {
    LastSearch = request.what;
    LastReplacement = request.with;
    const std::optional<std::string> with = replacementOf(request.with);
    if (!with)
        return;
    std::int64_t replaced = 0;
    if (const auto query = queryOf(request.what)) {
        try {
            replaced = long_work::Run<std::int64_t>(
                *this, kReplacing, CurrentFileName(), [&](const vendramo::Progress& progress) {
                    return vendramo::CountMatches(table_, rows, *query, progress);
                });
        } catch (const vendramo::Cancelled&) {
            return; // nothing changed
        }
        if (replaced > 0)
            vendramo::ApplyReplacement(table_, rows, vendramo::Replacement{*query, *with});
    }
    messages::ShowInfo(QStringLiteral("Заменено значений: %1.").arg(replaced));
}

// --- change values ----------------------------------------------------------------

void TMainForm::ChangeValuesItemClick() {
    messages::RunCommand([this] {
        const SelectionAtStart selection = selectionOf(*ValueList);
        const std::optional<ValueChangeChoice> choice =
            AskValueChange(this, LastChange.Operation, LastChange.Operand, selection.count);
        if (!choice)
            return;
        LastChange = {choice->change.operation, choice->operandText};
        const RowSpan rows = choice->inSelection && selection.count > 0
                                 ? selection.rows
                                 : RowSpan{RowIndex(0), RowIndex(table_.Count())};
        // A change that would fail in some row is refused here, before
        // anything changed: the error box tells which rows.
        vendramo::ChangeCheck check;
        try {
            check = long_work::Run<vendramo::ChangeCheck>(
                *this, kChanging, CurrentFileName(), [&](const vendramo::Progress& progress) {
                    return vendramo::CheckChange(table_, rows, choice->change, progress);
                });
        } catch (const vendramo::Cancelled&) {
            return; // nothing changed
        }
        if (check.numbers > 0)
            vendramo::ApplyChange(table_, rows, choice->change);
        QString report = QStringLiteral("Изменено значений: %1.").arg(check.numbers);
        if (check.notNumbers > 0)
            report += QStringLiteral(" Строк без числа оставлено как есть: %1.").arg(check.notNumbers);
        messages::ShowInfo(report);
    });
}
