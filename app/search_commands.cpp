/*
 * Finds and changes values from what the user typed in a dialog, which is remembered in the window
 * and converted to the table's encoding before it is used. Work over many rows comes in two
 * passes: a cancellable read under long_work that finds or counts, then the change itself, reached
 * only if the read ran to its end. Replacing one value ends in FindNext, as does the dialog's own
 * Find Next, so moving on, wrapping and the message for no match are handled in one place. The
 * selection is captured before a dialog opens and handed on to the commands that may be limited to
 * it.
 */
#include "app/search_commands.h"

#include "app/long_work.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/status_panels.h"
#include "dialogs/change_values_dialog.h"
#include "dialogs/find_dialog.h"
#include "dialogs/replace_dialog.h"
#include "document/analysis/value_search.h"
#include "document/edits_by_rule/value_changes.h"
#include "document/progress.h"
#include "document/table/value_table.h"
#include "views/grid/table_text.h"
#include "views/grid/value_grid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

using vendramo::RowIndex;
using vendramo::ToRowIndex;

namespace {

const QString kFinding = QStringLiteral("Поиск...");
const QString kReplacing = QStringLiteral("Замена значений...");
const QString kChanging = QStringLiteral("Изменение значений...");
constexpr int kWrapMessageMilliseconds = 5000;

// The rows a command may work on: the selection as it stood when its dialog
// opened (Replace's Find Next ends the selection, the check box still means
// it), and how many rows that is, for the dialog's check box.
struct SelectionAtStart {
    // 0 means nothing was selected; rows is then not used.
    std::int64_t count = 0;
    vendramo::RowRange rows;

    // The selection when asked for and there is one, else the whole table.
    vendramo::RowRange rowsFor(bool inSelection, const vendramo::ValueTable& table) const {
        // The end of the range is exclusive: a table of 10 rows gives indexes 0 up to but not
        // including 10. The table's count is read when the action runs, whereas the selection is
        // the one captured earlier. Asking for the selection when there was none falls back to the
        // whole table.
        return inSelection && count > 0 ? rows : vendramo::RowRange(RowIndex(0), RowIndex(table.Count()));
    }
};

SelectionAtStart selectionOf(const ValueGrid& grid) {
    const auto selected = grid.selectedRows();
    if (!selected)
        return {};
    return {selected->size(), *selected};
}

// Gives nullopt both for text the table's encoding lacks and for text that Parse does not accept.
// Callers take either as a search without matches: FindNext says the value was not found and
// replaceAll reports 0.
std::optional<vendramo::SearchQuery> queryOf(const QString& what) {
    const std::optional<std::string> bytes = QStringToTableText(what);
    return bytes ? vendramo::SearchQuery::Parse(*bytes) : std::nullopt;
}

// The first character of `with` that no value can hold, as the user would
// know it.
QString unholdableIn(const QString& with) {
    for (const QChar c : with) {
        // NUL, line breaks and surrogates are told apart first because they cannot be shown
        // sensibly between quotation marks.
        if (c.unicode() == 0)
            return QStringLiteral("символ с кодом 0");
        if (c == u'\n' || c == u'\r')
            return QStringLiteral("перевод строки");
        if (c.isSurrogate())
            return QStringLiteral("символ вне кодировки Windows-1251");
        // The same two tests that replacementOf() puts to the whole text, here on one character,
        // so the one named is one that would be refused by itself.
        const std::optional<std::string> one = QStringToTableText(QString(c));
        if (!one || !vendramo::CanHoldInValue(*one))
            return QStringLiteral("«%1» (U+%2), которого нет в кодировке Windows-1251")
                .arg(QString(c), QString::number(c.unicode(), 16).rightJustified(4, u'0').toUpper());
    }
    // Reached when each character passes alone although the text as a whole was refused, so no
    // single one can be named.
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

SearchCommands::SearchCommands(TMainForm& window, vendramo::ValueTable& table, ValueGrid& grid, StatusPanels& status)
    : window_(window), table_(table), grid_(grid), status_(status) {}

// --- find -----------------------------------------------------------------------

void SearchCommands::Find() {
    const std::optional<QString> text = AskFindText(&window_, window_.LastSearch);
    if (!text)
        return;
    // FindNext takes its text from LastSearch, not from an argument, so this has to be set first.
    // It stays set when nothing is found.
    window_.LastSearch = *text;
    FindNext(false);
}

void SearchCommands::FindNext(bool backward) {
    const std::optional<vendramo::SearchQuery> query = queryOf(window_.LastSearch);
    std::optional<vendramo::SearchHit> hit;
    if (query) {
        // The starting row is fixed before the long work begins, and the search is given this copy
        // of it.
        const RowIndex from = ToRowIndex(table_.CurrentRow());
        try {
            hit = long_work::Run<std::optional<vendramo::SearchHit>>(
                window_, kFinding, window_.CurrentFileName(), [&](const vendramo::Progress& progress) {
                    return vendramo::FindRow(table_, *query, from, backward, progress);
                });
        } catch (const vendramo::Cancelled&) {
            return; // the current row stays where it was
        }
    }
    if (!hit) {
        messages::ShowInfo(QStringLiteral("Значение «%1» не найдено.").arg(window_.LastSearch));
        return;
    }
    grid_.clearSelection();
    grid_.goToRow(hit->index, true);
    // A hit found without going round clears the bar, so that the message of an earlier wrap does
    // not seem to speak of this one.
    if (hit->wrapped)
        status_.showMessage(backward ? QStringLiteral("Поиск дошёл до начала таблицы и продолжен с конца")
                                     : QStringLiteral("Поиск дошёл до конца таблицы и продолжен с начала"),
                            kWrapMessageMilliseconds);
    else
        status_.clearMessage();
}

// --- replace --------------------------------------------------------------------

void SearchCommands::Replace() {
    // Taken before the dialog runs and copied into the replace-all handler below, so every press
    // of that button refers to the same rows, even after Find Next has cleared the grid's
    // selection.
    const SelectionAtStart selection = selectionOf(grid_);
    ReplaceDialog dialog(&window_, window_.LastSearch, window_.LastReplacement, selection.count);
    QObject::connect(&dialog, &ReplaceDialog::findNextAsked, &window_, [this](const ReplaceRequest& request) {
        // The handlers run inside exec()'s event loop, which an exception must not pass through,
        // so each has a RunCommand of its own besides the one around Replace().
        messages::RunCommand([&] {
            window_.LastSearch = request.what;
            FindNext(false);
        });
    });
    QObject::connect(&dialog, &ReplaceDialog::replaceOneAsked, &window_,
                     [this](const ReplaceRequest& request) { messages::RunCommand([&] { replaceOne(request); }); });
    QObject::connect(
        &dialog, &ReplaceDialog::replaceAllAsked, &window_, [this, selection](const ReplaceRequest& request) {
            // The check box is read from the request at each press, so one opening of the dialog
            // can replace in the selection first and in the whole table afterwards.
            messages::RunCommand([&] { replaceAll(request, selection.rowsFor(request.inSelection, table_)); });
        });
    dialog.exec();
}

void SearchCommands::replaceOne(const ReplaceRequest& request) {
    // Both texts are remembered before they are checked, so a replacement that is refused is
    // offered again when the dialog next opens.
    window_.LastSearch = request.what;
    window_.LastReplacement = request.with;
    const std::optional<std::string> with = replacementOf(request.with);
    if (!with)
        return;
    const vendramo::GridRow current = table_.CurrentRow();
    // The current row may be the blank one below the last, which has no value to replace: with 5
    // rows, grid row 6 is index 5, and 5 < 5 fails.
    if (const auto query = queryOf(request.what); query && ToRowIndex(current).value() < table_.Count())
        vendramo::ReplaceInRow(table_, current, vendramo::Replacement{*query, *with});
    // Runs whether or not something was replaced, so on a row that does not match, the button
    // simply moves to the next match. The search starts past the current row, so after replacing 1
    // with 11 it does not stop at once on the 11 just made.
    FindNext(false);
}

void SearchCommands::replaceAll(const ReplaceRequest& request, vendramo::RowRange rows) {
    window_.LastSearch = request.what;
    window_.LastReplacement = request.with;
    const std::optional<std::string> with = replacementOf(request.with);
    if (!with)
        return;
    std::int64_t replaced = 0;
    if (const auto query = queryOf(request.what)) {
        try {
            // Counting comes first because it is the part that can be cancelled while nothing has
            // changed yet. Its result is also the number reported, so ApplyReplacement must be
            // given the same rows and query that were counted here.
            replaced = long_work::Run<std::int64_t>(window_, kReplacing, window_.CurrentFileName(),
                                                    [&](const vendramo::Progress& progress) {
                                                        return vendramo::CountMatches(table_, rows, *query, progress);
                                                    });
        } catch (const vendramo::Cancelled&) {
            return; // nothing changed
        }
        // Without a match the table is left alone, and the message below still reports 0.
        if (replaced > 0)
            vendramo::ApplyReplacement(table_, rows, vendramo::Replacement{*query, *with});
    }
    messages::ShowInfo(QStringLiteral("Заменено значений: %1.").arg(replaced));
}

// --- change values ----------------------------------------------------------------

void SearchCommands::ChangeValues() {
    const SelectionAtStart selection = selectionOf(grid_);
    const std::optional<ValueChangeChoice> choice =
        AskValueChange(&window_, window_.LastChange.Operation, window_.LastChange.Operand, selection.count);
    if (!choice)
        return;
    // The operand is kept as the text typed, which is what the dialog is given to start from. It
    // is stored before the check, so a change that is then refused or cancelled can be corrected
    // without typing it again.
    window_.LastChange = {choice->change.operation, choice->operandText};
    const vendramo::RowRange rows = selection.rowsFor(choice->inSelection, table_);
    // A change that would fail in some row is refused here, before
    // anything changed: the error box tells which rows.
    vendramo::ChangeCheck check;
    try {
        // Only Cancelled is caught below. A failure thrown by the check leaves this function for
        // the command runner, and ApplyChange is never reached.
        check = long_work::Run<vendramo::ChangeCheck>(
            window_, kChanging, window_.CurrentFileName(), [&](const vendramo::Progress& progress) {
                return vendramo::CheckChange(table_, rows, choice->change, progress);
            });
    } catch (const vendramo::Cancelled&) {
        return; // nothing changed
    }
    // The check's counts serve as the report as well, so both calls have to take the same rows and
    // the same change.
    if (check.numbers > 0)
        vendramo::ApplyChange(table_, rows, choice->change);
    QString report = QStringLiteral("Изменено значений: %1.").arg(check.numbers);
    // With 7 numbers and 3 other rows in the range, the report says 7 changed and adds that 3 were
    // left as they are; when every row is a number, the second sentence is left out.
    if (check.notNumbers > 0)
        report += QStringLiteral(" Строк без числа оставлено как есть: %1.").arg(check.notNumbers);
    messages::ShowInfo(report);
}
