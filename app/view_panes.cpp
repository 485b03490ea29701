#include "app/view_panes.h"

#include "app/messages.h"
#include "document/table/row_numbers.h"
#include "views/grid/value_grid.h"
#include "views/overview/overview_strip.h"
#include "views/plot/plot_picture.h"
#include "views/plot/value_plot.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QSettings>
#include <QSplitter>

#include <algorithm>

namespace {

// Whether the panes show, and the plot's height, are remembered between runs.
constexpr auto kOverviewShown = "view/overview";
constexpr auto kPlotShown = "view/plot";
constexpr auto kPlotHeight = "view/plotHeight";
constexpr int kDefaultPlotHeight = 160;

QSettings viewSettings() { return QSettings(QStringLiteral("Vendramo"), QStringLiteral("Vendramo")); }

const QStringList kPictureFilters{QStringLiteral("Рисунок PNG (*.png)"), QStringLiteral("Рисунок SVG (*.svg)")};

} // namespace

// Keeps the plot at the height the user left it at as the window is sized:
// the grid's area above takes what remains.
class PlotHeightKeeper : public QObject {
public:
    PlotHeightKeeper(QSplitter& splitter, QWidget& plot, int height)
        : QObject(&splitter), splitter_(splitter), plot_(plot), height_(height) {
        setObjectName(QStringLiteral("PlotHeightKeeper"));
        splitter.installEventFilter(this);
    }
    void setHeight(int height) noexcept { height_ = height; }
    void apply() {
        if (plot_.isHidden())
            return;
        const int total = splitter_.height() - splitter_.handleWidth();
        const int plot = std::clamp(height_, 1, std::max(total - 1, 1));
        splitter_.setSizes({std::max(total - plot, 1), plot});
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // After the splitter has laid itself out for its new size, which
        // would otherwise share the change between both panes.
        if (watched == &splitter_ && e->type() == QEvent::Resize)
            QMetaObject::invokeMethod(
                this, [this] { apply(); }, Qt::QueuedConnection);
        return false;
    }

private:
    QSplitter& splitter_;
    QWidget& plot_;
    int height_;
};

ViewPanes::ViewPanes(const vendramo::ValueTable& table, ValueGrid& grid, QWidget& parent) : grid_(grid) {
    overview_ = new OverviewStrip(table, &parent);
    overview_->setVisible(viewSettings().value(QLatin1String(kOverviewShown), true).toBool());
    QObject::connect(&grid, &ValueGrid::viewMoved, overview_, [overview = overview_, &grid] {
        overview->setView(grid.topRow(), grid.pageRows(), grid.currentRow());
    });
    // A click or a drag on the overview goes to its row, as Ctrl+G would.
    QObject::connect(overview_, &OverviewStrip::rowChosen, &grid,
                     [&grid](vendramo::RowIndex row) { grid.goToRow(row, true); });

    auto* upper = new QWidget(&parent);
    auto* side = new QHBoxLayout(upper);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    side->addWidget(&grid, 1);
    side->addWidget(overview_);

    splitter_ = new QSplitter(Qt::Vertical, &parent);
    splitter_->setObjectName(QStringLiteral("PlotSplitter"));
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(upper);
    plot_ = new ValuePlot(table, overview_->summaries(), splitter_);
    splitter_->addWidget(plot_);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    const bool shown = viewSettings().value(QLatin1String(kPlotShown), false).toBool();
    plot_->setVisible(shown);
    overview_->setSummariesWanted(shown);
    keeper_ = new PlotHeightKeeper(*splitter_, *plot_,
                                   viewSettings().value(QLatin1String(kPlotHeight), kDefaultPlotHeight).toInt());
    QObject::connect(splitter_, &QSplitter::splitterMoved, splitter_, [plot = plot_, keeper = keeper_] {
        if (plot->isHidden())
            return;
        keeper->setHeight(plot->height());
        viewSettings().setValue(QLatin1String(kPlotHeight), plot->height());
    });

    // The plot follows the grid's current row and selection...
    QObject::connect(&grid, &ValueGrid::viewMoved, plot_,
                     [plot = plot_, &grid] { plot->setCurrentRow(grid.currentRow()); });
    QObject::connect(&grid, &ValueGrid::selectionChanged, plot_,
                     [plot = plot_, &grid] { plot->setSelection(grid.selectedRows()); });
    // ... and a click or a Shift+drag on it moves them, as the grid's own keys would.
    QObject::connect(plot_, &ValuePlot::rowChosen, &grid, [&grid](vendramo::RowIndex row) { grid.goToRow(row, true); });
    QObject::connect(
        plot_, &ValuePlot::rowsSelected, &grid,
        [&grid](vendramo::RowIndex anchor, vendramo::RowIndex current) { grid.selectRows(anchor, current); });
}

ViewPanes::~ViewPanes() {
    delete plot_;
    delete overview_;
}

bool ViewPanes::OverviewShown() const { return !overview_->isHidden(); }

bool ViewPanes::PlotShown() const { return !plot_->isHidden(); }

void ViewPanes::ShowOverview(bool shown) {
    overview_->setVisible(shown);
    viewSettings().setValue(QLatin1String(kOverviewShown), shown);
}

void ViewPanes::ShowPlot(bool shown) {
    overview_->setSummariesWanted(shown);
    if (shown) {
        plot_->setVisible(true);
        splitter_->refresh(); // takes the plot in before its height is set
        keeper_->apply();
        plot_->setCurrentRow(grid_.currentRow());
        plot_->setSelection(grid_.selectedRows());
    } else {
        plot_->setVisible(false);
    }
    viewSettings().setValue(QLatin1String(kPlotShown), shown);
}

void ViewPanes::SavePlot(QFileDialog::Options options, const QString& directory) {
    QFileDialog dialog(splitter_->window());
    dialog.setObjectName(QStringLiteral("PlotSaveDialog"));
    dialog.setWindowTitle(QStringLiteral("Сохранить график"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOptions(options);
    dialog.setNameFilters(kPictureFilters);
    if (!directory.isEmpty())
        dialog.setDirectory(directory);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString name = dialog.selectedFiles().front();
    // The filter chosen decides the kind; a name without the filter's ending gets it.
    const bool svg = dialog.selectedNameFilter() == kPictureFilters[1];
    const QString ending = svg ? QStringLiteral(".svg") : QStringLiteral(".png");
    if (!name.endsWith(ending, Qt::CaseInsensitive))
        name += ending;
    if (!WritePlotPicture(*plot_, name, svg ? PlotPictureKind::Svg : PlotPictureKind::Png))
        messages::ShowError(QStringLiteral("Не удалось записать график в файл %1").arg(name));
}
