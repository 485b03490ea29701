// The plot of the values (`ValuePlot`): rows along x, values up y, over a
// span of rows from the whole table down to single rows.
//
// Where a pixel column covers many rows it draws the band from their least
// to their greatest value, paler while it is only estimated; where a row
// has three pixels or more, each value is a step with a dot, its number
// written where there is room. Rows whose value is no number leave a gap.
// The current row is a vertical line; the grid's selection is shaded.
//
// The wheel zooms around the row under the pointer, a drag pans, a
// double-click or Home shows the whole table; + and - zoom, Left and Right
// pan. A click asks for the row under the pointer (rowChosen); Shift+drag
// asks for the rows it covers to be selected (rowsSelected). The window
// answers both through the grid, and tells the plot the grid's current row
// and selection back (setCurrentRow, setSelection).
//
// It reads the table on the window's thread as the grid does, and takes
// long spans from the summaries that the overview's thread builds, so every
// frame costs a few blocks per pixel column whatever the zoom.
#pragma once

#include "document/table/value_table.h"
#include "views/plot/plot_columns.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class ValuePlot : public QWidget, private vendramo::TableObserver {
    Q_OBJECT
public:
    ValuePlot(const vendramo::ValueTable& table, std::shared_ptr<const vendramo::ValueSummaries> summaries,
              QWidget* parent = nullptr);
    ~ValuePlot() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The rows shown: first .. first + spanRows() - 1.
    vendramo::RowIndex firstRow() const noexcept { return first_; }
    std::int64_t spanRows() const noexcept { return rows_; }
    void showRows(vendramo::RowIndex first, std::int64_t rows);
    void showWholeTable();
    // Halves (in) or doubles the rows shown, keeping `around` where it is.
    void zoom(bool in, vendramo::RowIndex around);

    // The grid's current row: when it leaves the span, the span follows it.
    void setCurrentRow(vendramo::RowIndex row);
    void setSelection(std::optional<vendramo::RowRange> rows);

    // The row under x, clamped to the span.
    vendramo::RowIndex rowAt(int x) const noexcept;
    // What the accessible description tells: the rows shown, their least
    // and greatest value.
    QString description() const;
    // Where the rows are drawn: inside the axes.
    QRect plotArea() const;
    // Whether what it draws now is exact: nothing from samples of rows not
    // yet summarised.
    bool drawnExact() const;

signals:
    void rowChosen(vendramo::RowIndex row);
    void rowsSelected(vendramo::RowIndex anchor, vendramo::RowIndex current);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void EndInsertRows() override;
    void EndRemoveRows() override;
    void RowsChanged(vendramo::RowRange rows) override;
    void EndReset() override;

    std::int64_t tableRows() const noexcept;
    void rowsCameOrWent();
    void stale();
    // Works out the columns (or the rows' values) for the span and size, when stale.
    void compute() const;
    void computeOnce() const;
    int axisWidth(const vendramo::ValueSpan& values) const;
    double xOf(vendramo::RowIndex row) const noexcept; // left edge of a row
    void panBy(std::int64_t rows);
    void spanChanged();

    const vendramo::ValueTable& table_;
    const std::shared_ptr<const vendramo::ValueSummaries> summaries_;
    vendramo::RowIndex first_;
    std::int64_t rows_ = 1;
    bool whole_ = true; // the span is the whole table, and stays so as rows come and go
    vendramo::RowIndex current_;
    std::optional<vendramo::RowRange> selection_;

    // Worked out for the span and size at hand.
    mutable bool fresh_ = false;
    mutable bool steps_ = false; // three pixels or more a row: one value per row
    mutable std::vector<PlotColumn> columns_;
    mutable std::vector<std::optional<std::int64_t>> values_;
    mutable vendramo::ValueSpan shown_; // the values in the span
    mutable bool estimated_ = false;
    mutable int axisWidth_ = 0; // of the value axis, as the last frame worked it out
    QTimer sharpen_;            // redraws while the summaries are still being built

    // A press of the left button: where, and what the span was then.
    bool pressed_ = false;
    bool dragged_ = false;
    bool selecting_ = false;
    int pressX_ = 0;
    vendramo::RowIndex pressFirst_;
    vendramo::RowIndex anchor_;
};
