// The plot of the values in a pane below the grid and the overview, the
// item that shows or hides it, and the item that saves it as a picture.
#include "app/main_form.h"

#include "app/messages.h"
#include "views/plot/plot_picture.h"
#include "views/overview/overview_strip.h"
#include "views/grid/value_grid.h"
#include "views/plot/value_plot.h"

#include <QAction>
#include <QEvent>
#include <QFileDialog>
#include <QSettings>
#include <QSplitter>

namespace {

// Whether the plot shows, and its height, are remembered between runs.
constexpr auto kPlotShown = "view/plot";
constexpr auto kPlotHeight = "view/plotHeight";
constexpr int kDefaultPlotHeight = 160;

QSettings plotSettings() { return QSettings(QStringLiteral("Vendramo"), QStringLiteral("Vendramo")); }

// Keeps the plot at the height the user left it at as the window is sized:
// the grid's area above takes what remains.
class PlotHeightKeeper : public QObject {
public:
    PlotHeightKeeper(QSplitter& splitter, QWidget& plot, int height)
        : QObject(&splitter), splitter_(splitter), plot_(plot), height_(height) {
        setObjectName(QStringLiteral("PlotHeightKeeper"));
        splitter.installEventFilter(this);
    }
    int height() const noexcept { return height_; }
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
            QMetaObject::invokeMethod(this, [this] { apply(); }, Qt::QueuedConnection);
        return false;
    }

private:
    QSplitter& splitter_;
    QWidget& plot_;
    int height_;
};

// Found by name: the keeper has no meta-object of its own to be cast by.
PlotHeightKeeper* keeperOf(QSplitter* splitter) {
    return static_cast<PlotHeightKeeper*>(
        splitter->findChild<QObject*>(QStringLiteral("PlotHeightKeeper"), Qt::FindDirectChildrenOnly));
}

const QStringList kPictureFilters{QStringLiteral("Рисунок PNG (*.png)"), QStringLiteral("Рисунок SVG (*.svg)")};

} // namespace

void TMainForm::buildPlot(QWidget* upper) {
    PlotSplitter = new QSplitter(Qt::Vertical, upper->parentWidget());
    PlotSplitter->setObjectName(QStringLiteral("PlotSplitter"));
    PlotSplitter->setChildrenCollapsible(false);
    PlotSplitter->addWidget(upper);
    Plot = new ValuePlot(table_, ValueOverview->summaries(), PlotSplitter);
    PlotSplitter->addWidget(Plot);
    PlotSplitter->setStretchFactor(0, 1);
    PlotSplitter->setStretchFactor(1, 0);
    const bool shown = plotSettings().value(QLatin1String(kPlotShown), false).toBool();
    Plot->setVisible(shown);
    ValueOverview->setSummariesWanted(shown);
    new PlotHeightKeeper(*PlotSplitter, *Plot,
                         plotSettings().value(QLatin1String(kPlotHeight), kDefaultPlotHeight).toInt());
    connect(PlotSplitter, &QSplitter::splitterMoved, this, [this] {
        if (Plot->isHidden())
            return;
        keeperOf(PlotSplitter)->setHeight(Plot->height());
        plotSettings().setValue(QLatin1String(kPlotHeight), Plot->height());
    });

    // The plot follows the grid's current row and selection...
    connect(ValueList, &ValueGrid::viewMoved, Plot, [this] { Plot->setCurrentRow(ValueList->currentRow()); });
    connect(ValueList, &ValueGrid::selectionChanged, Plot, [this] { Plot->setSelection(ValueList->selectedRows()); });
    // ... and a click or a Shift+drag on it moves them, as the grid's own keys would.
    connect(Plot, &ValuePlot::rowChosen, ValueList, [this](vendramo::RowIndex row) { ValueList->goToRow(row, true); });
    connect(Plot, &ValuePlot::rowsSelected, ValueList,
            [this](vendramo::RowIndex anchor, vendramo::RowIndex current) { ValueList->selectRows(anchor, current); });
}

void TMainForm::PlotItemClick() {
    const bool shown = PlotItem->isChecked();
    ValueOverview->setSummariesWanted(shown);
    if (shown) {
        // The plot comes back at the height it was left at.
        Plot->setVisible(true);
        PlotSplitter->refresh(); // takes the plot in before its height is set
        keeperOf(PlotSplitter)->apply();
        Plot->setCurrentRow(ValueList->currentRow());
        Plot->setSelection(ValueList->selectedRows());
    } else {
        Plot->setVisible(false);
    }
    plotSettings().setValue(QLatin1String(kPlotShown), shown);
}

void TMainForm::PlotSaveItemClick() {
    messages::RunCommand([this] {
        QFileDialog dialog(this);
        dialog.setObjectName(QStringLiteral("PlotSaveDialog"));
        dialog.setWindowTitle(QStringLiteral("Сохранить график"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOptions(FileDialogOptions);
        dialog.setNameFilters(kPictureFilters);
        if (!OpenDialog.Directory.isEmpty())
            dialog.setDirectory(OpenDialog.Directory);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        QString name = dialog.selectedFiles().front();
        // The filter chosen decides the kind; a name without the filter's ending gets it.
        const bool svg = dialog.selectedNameFilter() == kPictureFilters[1];
        const QString ending = svg ? QStringLiteral(".svg") : QStringLiteral(".png");
        if (!name.endsWith(ending, Qt::CaseInsensitive))
            name += ending;
        if (!WritePlotPicture(*Plot, name, svg ? PlotPictureKind::Svg : PlotPictureKind::Png))
            messages::ShowError(QStringLiteral("Не удалось записать график в файл %1").arg(name));
    });
}
