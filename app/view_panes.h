// The panes that show the values beside the grid: the overview to the grid's
// right, and the plot in a pane below both, whose height the user sets with
// the splitter between them. Whether each pane shows, and the plot's height,
// are remembered between runs. The panes follow the grid's view, current row
// and selection; a click on either (a Shift+drag on the plot) moves the
// grid's, as the grid's own keys would.
#pragma once

#include <QFileDialog>
#include <QString>

class OverviewStrip;
class PlotHeightKeeper;
class QSplitter;
class QWidget;
class ValueGrid;
class ValuePlot;

namespace vendramo {
class ValueTable;
}

class ViewPanes {
public:
    // Makes the overview, the plot and the splitter inside `parent`, and
    // puts the grid beside the overview, and both above the plot, in the
    // splitter.
    ViewPanes(const vendramo::ValueTable& table, ValueGrid& grid, QWidget& parent);
    // The plot and the overview go, before the grid and the table they watch.
    ~ViewPanes();
    ViewPanes(const ViewPanes&) = delete;
    ViewPanes& operator=(const ViewPanes&) = delete;

    // The splitter ("PlotSplitter") that holds the grid, the overview and
    // the plot, for the window to lay out.
    QSplitter& Area() const noexcept { return *splitter_; }
    OverviewStrip& Overview() const noexcept { return *overview_; }

    bool OverviewShown() const;
    bool PlotShown() const;
    // Shows or hides the pane, for this run and the next. The plot comes
    // back at the height it was left at.
    void ShowOverview(bool shown);
    void ShowPlot(bool shown);

    // Asks for a file name, starting in `directory`, and writes the plot as
    // shown to it: PNG or SVG by the filter chosen, the filter's ending added
    // to a name without it. An error box says so when it cannot be written.
    void SavePlot(QFileDialog::Options options, const QString& directory);

private:
    ValueGrid& grid_;
    OverviewStrip* overview_ = nullptr;
    QSplitter* splitter_ = nullptr;
    ValuePlot* plot_ = nullptr;
    PlotHeightKeeper* keeper_ = nullptr;
};
