// The overview of the values (`ValueOverview`): a strip beside the grid
// that shows the whole table at once, from the first row at its top to the
// last at its bottom. For each pixel line it draws the least and the
// greatest value of the rows that line covers as a band across the strip,
// the least to the left, as sound editors draw a waveform; rows whose value
// is no number leave a gap. The rows in view in the grid are marked by a
// box, solid in narrow margins either side of the band.
//
// The strip hears the table's changes itself and redraws the rows they
// touched; the window tells it the grid's rows in view (setView).
//
// A click or a drag asks for the row under the pointer (rowChosen); the
// window makes it the current row. Hovering tells the rows under the
// pointer and their least and greatest value.
//
// The strip never reads the table's rows on the window's thread beyond
// taking a snapshot of its pieces: an OverviewFiller works the picture out
// on its own thread, coarse first. While the strip is hidden nothing is
// worked out and no summary is kept, unless
// another view wants the summaries (setSummariesWanted).
#pragma once

#include "document/table/value_table.h"
#include "views/overview/overview_filler.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class OverviewStrip : public QWidget, private vendramo::TableObserver {
    Q_OBJECT
public:
    static constexpr int StripWidth = 40;
    // Inside the frame, columns either side of the band where the box of
    // the rows in view always shows.
    static constexpr int MarkMargin = 3;

    explicit OverviewStrip(const vendramo::ValueTable& table, QWidget* parent = nullptr);
    ~OverviewStrip() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The grid's rows in view (from top, `rows` of them) and its current row.
    void setView(vendramo::RowIndex top, std::int64_t rows, vendramo::RowIndex current);
    vendramo::RowIndex currentRow() const noexcept { return current_; }
    std::int64_t rowCount() const noexcept;

    // The row a point of the strip stands for: its top edge the first row,
    // its bottom edge the last.
    vendramo::RowIndex rowAt(int y) const noexcept;
    // What hovering over a point tells.
    QString textAt(int y) const;
    // Whether the picture shows every row exactly, as the table now stands.
    bool isFilled() const noexcept;
    // The summaries of the table's sources that the strip's thread builds
    // while it is shown (empty while hidden), for other readers to share.
    std::shared_ptr<const vendramo::ValueSummaries> summaries() const noexcept { return filler_->summaries(); }
    // Another view (the plot) reads the summaries: the strip's thread keeps
    // building them even while the strip is hidden.
    void setSummariesWanted(bool wanted);

signals:
    void rowChosen(vendramo::RowIndex row);
    // The picture became exact and whole.
    void filled();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    // The table's notifications.
    void BeginInsertRows(vendramo::RowRange rows) override;
    void EndInsertRows() override;
    void BeginRemoveRows(vendramo::RowRange rows) override;
    void EndRemoveRows() override;
    void RowsChanged(vendramo::RowRange rows) override;
    void EndReset() override;

    // The rows changed; rows that came or went change every row from the
    // first of them on.
    void rowsTouched(vendramo::RowRange rows);
    // The table was loaded afresh: the old picture goes at once.
    void tableReset();
    QRect plot() const; // where the bands go, one per pixel line
    int bandCount() const;
    int bandAt(int y) const noexcept;
    int yOfRow(vendramo::RowIndex row) const noexcept;
    void touchAll();
    void sendFill();
    void takePicture(std::shared_ptr<const OverviewFiller::Picture> picture);
    void choose(int y);
    // Whether the thread works: while the strip shows or another view wants the summaries.
    bool working() const { return isVisible() || summariesWanted_; }

    const vendramo::ValueTable& table_;
    std::shared_ptr<const OverviewFiller::Picture> picture_;
    std::uint64_t job_ = 0;        // the last job sent
    std::uint64_t freshJob_ = 0;   // pictures of jobs before it show what is gone
    bool dirty_ = false;           // rows changed since the last job:
    vendramo::RowRange dirtyRows_; // ... these
    vendramo::RowIndex top_;
    std::int64_t viewRows_ = 1;
    vendramo::RowIndex current_;
    vendramo::RowIndex changeFirst_; // first row of a change of rows under way
    bool summariesWanted_ = false;
    QTimer fillTimer_;                       // gathers the changes of one command into one job
    std::unique_ptr<OverviewFiller> filler_; // last: stopped first
};
