// The figures of the grid's selection (`SelectionFigures`): a one-line
// label under the grid, shown while two or more rows are selected, that
// gives their count and the least, greatest, mean and sum of their numbers,
// and how many hold no number when any do. Hidden, it takes no room. The
// full text is also its tooltip and its accessible name, for a window too
// narrow to show it.
//
// It follows the selection and every change of the table. Figures that the
// summaries give (or that need few rows read) show at once; others are
// worked out on a thread of its own while the label says how far it has
// got, so that selecting never waits on reading a file and needs no Cancel:
// the next selection or change stops the work.
#pragma once

#include "app/figures_worker.h"
#include "document/table/value_table.h"

#include <QLabel>
#include <QTimer>

#include <functional>
#include <memory>

class ValueGrid;

class SelectionFiguresLabel : public QLabel, private vendramo::TableObserver {
    Q_OBJECT
public:
    // Rows read at once, on the window's thread: a few milliseconds' worth.
    static constexpr std::uint64_t kReadAtOnce = 1u << 18;

    using SummariesSource = std::function<std::shared_ptr<const vendramo::ValueSummaries>()>;
    SelectionFiguresLabel(const vendramo::ValueTable& table, ValueGrid& grid, SummariesSource summaries,
                          QWidget* parent = nullptr);
    ~SelectionFiguresLabel() override;

    // The label's text for figures (exposed for the window's tests).
    static QString TextOf(const vendramo::RowFigures& figures);

private:
    void RowsChanged(vendramo::RowRange) override { later(); }
    void EndInsertRows() override { later(); }
    void EndRemoveRows() override { later(); }
    void EndReset() override { later(); }
    void Changed() override { later(); }

    void later();   // once the current command is done
    void refresh(); // from the selection and the table as they now stand
    void showText(const QString& text);
    void showProgress(const QString& progress);
    void cancel(); // stops the reading; the line says the figures are not worked out
    void take(const FiguresWorker::Result& result);

    const vendramo::ValueTable& table_;
    ValueGrid& grid_;
    SummariesSource summaries_;
    QTimer refreshTimer_;
    std::int64_t rows_ = 0;                 // selected, for the text while at work
    std::uint64_t job_ = 0;                 // the work whose results are wanted
    std::unique_ptr<FiguresWorker> worker_; // last: stopped first
};
