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
// worked out and no summary is kept.
#pragma once

#include "document/value_table.h"
#include "grid/overview_filler.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>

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

    // The grid's rows in view (from top, `rows` of them) and its current
    // row, counted from 0.
    void setView(std::int64_t top, std::int64_t rows, std::int64_t current);
    std::int64_t currentRow() const noexcept { return current_; }
    std::int64_t rowCount() const noexcept;

    // The row a point of the strip stands for: its top edge the first row,
    // its bottom edge the last.
    std::int64_t rowAt(int y) const noexcept;
    // What hovering over a point tells.
    QString textAt(int y) const;
    // Whether the picture shows every row exactly, as the table now stands.
    bool isFilled() const noexcept;

signals:
    void rowChosen(std::int64_t row);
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
    void BeginInsertRows(std::int64_t first, std::int64_t last) override;
    void EndInsertRows() override;
    void BeginRemoveRows(std::int64_t first, std::int64_t last) override;
    void EndRemoveRows() override;
    void RowsChanged(std::int64_t first, std::int64_t last) override;
    void EndReset() override;

    // Rows first .. last changed; last -1: rows came or went from first on.
    void rowsTouched(std::int64_t first, std::int64_t last);
    // The table was loaded afresh: the old picture goes at once.
    void tableReset();
    QRect plot() const; // where the bands go, one per pixel line
    int bandCount() const;
    int bandAt(int y) const noexcept;
    int yOfRow(std::int64_t row) const noexcept;
    void touchAll();
    void sendFill();
    void takePicture(std::shared_ptr<const OverviewFiller::Picture> picture);
    void choose(int y);

    const vendramo::ValueTable& table_;
    std::shared_ptr<const OverviewFiller::Picture> picture_;
    std::uint64_t job_ = 0;       // the last job sent
    std::uint64_t freshJob_ = 0;  // pictures of jobs before it show what is gone
    bool dirty_ = false;           // rows changed since the last job:
    std::int64_t dirtyFirst_ = 0;  // ... these, to dirtyLast_ (-1: to the end)
    std::int64_t dirtyLast_ = -1;
    std::int64_t top_ = 0;
    std::int64_t viewRows_ = 1;
    std::int64_t current_ = 0;
    std::int64_t changeFirst_ = 0; // first row of a change of rows under way
    QTimer fillTimer_; // gathers the changes of one command into one job
    std::unique_ptr<OverviewFiller> filler_; // last: stopped first
};
