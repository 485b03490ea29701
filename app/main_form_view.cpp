// The overview of the values beside the grid, and the item that shows or
// hides it.
#include "app/main_form.h"

#include "views/grid/value_grid.h"
#include "views/overview/overview_strip.h"

#include <QAction>
#include <QSettings>

namespace {

// Whether the overview shows is remembered between runs.
constexpr auto kOverviewShown = "view/overview";

QSettings settings() { return QSettings(QStringLiteral("Vendramo"), QStringLiteral("Vendramo")); }

} // namespace

void TMainForm::buildOverview() {
    ValueOverview = new OverviewStrip(table_, ValueList->parentWidget());
    ValueOverview->setVisible(settings().value(QLatin1String(kOverviewShown), true).toBool());
    connect(ValueList, &ValueGrid::viewMoved, ValueOverview, [this] {
        ValueOverview->setView(ValueList->topRow(), ValueList->pageRows(), ValueList->currentRow());
    });
    // A click or a drag on the overview goes to its row, as Ctrl+G would.
    connect(ValueOverview, &OverviewStrip::rowChosen, ValueList, [this](vendramo::RowIndex row) {
        ValueList->goToRow(row, true);
    });
}

void TMainForm::OverviewItemClick() {
    const bool shown = OverviewItem->isChecked();
    ValueOverview->setVisible(shown);
    settings().setValue(QLatin1String(kOverviewShown), shown);
}
