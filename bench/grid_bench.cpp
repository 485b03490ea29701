// The value grid: showing a table of 1,000 and of 2^32 rows and what the
// grid adds to memory for each; every kind of jump over such a table up to
// its repaint; and editing, inserting and deleting a row at row 3,000,000,000
// of the 2^32-row table, in the core and up to the repaint. Times are
// wall-clock, up to a processed paint of the grid's viewport.
//
// Tables of one-byte records, all 0, sit in an untouched anonymous mapping:
// even 2^32 rows cost nothing to make.
#include "bench/bench_support.h"
#include "bench/paint_wait.h"
#include "document/formats/typed_file.h"
#include "document/table/value_table.h"
#include "views/grid/value_editor.h"
#include "views/grid/value_grid.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <benchmark/benchmark.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace {

constexpr std::int64_t k2To32 = std::int64_t(1) << 32;
constexpr std::int64_t kFarRow = 3'000'000'000; // where the edits happen, counted from 0

void LoadZeros(vendramo::ValueTable& table, std::int64_t rows) {
    vendramo::BigBuffer zeros(static_cast<std::size_t>(rows));
#if defined(__linux__)
    // Read from, an untouched region advised for huge pages maps a 2 MiB
    // zero page at each place first read; small pages keep the stand-in
    // table as cheap to read as a file's records already in memory.
    if (rows >= (4 << 20))
        madvise(zeros.data(), zeros.size(), MADV_NOHUGEPAGE);
#endif
    table.LoadRecords(std::make_shared<const vendramo::RecordBlock>(std::move(zeros), 1));
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Qt's first window pays for fonts, style and backing store once; that is
// no part of what a table costs.
void WarmUp() {
    static bool done = false;
    if (done)
        return;
    done = true;
    vendramo::ValueTable table;
    ValueGrid grid(table);
    PaintWait painted(grid.viewport());
    grid.resize(300, 400);
    grid.show();
    painted.wait();
}

// A shown grid over a table of `rows` rows.
struct ShownGrid {
    explicit ShownGrid(std::int64_t rows) {
        LoadZeros(table, rows);
        grid = std::make_unique<ValueGrid>(table);
        painted = std::make_unique<PaintWait>(grid->viewport());
        grid->resize(300, 400);
        grid->show();
        grid->activateWindow();
        painted->wait();
        if (!QTest::qWaitForWindowActive(grid.get()))
            throw std::runtime_error("the grid's window did not become active");
    }
    // Runs `jump` and gives back the seconds until the grid has repainted.
    template <class Jump>
    double timed(Jump jump) {
        QCoreApplication::processEvents();
        painted->reset();
        const auto start = std::chrono::steady_clock::now();
        jump();
        painted->wait();
        return SecondsSince(start);
    }

    vendramo::ValueTable table;
    std::unique_ptr<ValueGrid> grid;
    std::unique_ptr<PaintWait> painted;
};

// Target: the grid's own memory does not depend on the row count. The table
// is made first; what showing the grid over it adds is the grid's.
void BM_ShowGrid(benchmark::State& state) {
    const std::int64_t rows = state.range(0);
    WarmUp();
    double added = 0;
    for (auto _ : state) {
        vendramo::ValueTable table;
        LoadZeros(table, rows);
        for (std::int64_t row = 0; row < std::min<std::int64_t>(rows, 64); ++row)
            benchmark::DoNotOptimize(table.Line(vendramo::RowIndex(row))); // the table's own pages, read in before
        const std::uint64_t before = bench::ResidentBytes();
        const auto start = std::chrono::steady_clock::now();
        auto grid = std::make_unique<ValueGrid>(table);
        PaintWait painted(grid->viewport());
        grid->resize(300, 400);
        grid->show();
        painted.wait();
        state.SetIterationTime(SecondsSince(start));
        added = double(bench::ResidentBytes()) - double(before);
        if (grid->rowCount() != rows)
            state.SkipWithError("the grid does not count every row");
    }
    state.counters["grid_KiB"] = added / 1024;
    state.counters["peak_MiB"] = double(bench::PeakResidentBytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ShowGrid)->Arg(1000)->Arg(k2To32)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Target: any jump repaints within 16 ms at any table size. Each iteration
// makes each kind of jump once, between the two ends of the table.
void BM_Jumps(benchmark::State& state) {
    const std::int64_t rows = state.range(0);
    WarmUp();
    ShownGrid shown(rows);
    ValueGrid& grid = *shown.grid;
    QWidget* editor = grid.editor();
    QScrollBar* bar = grid.verticalScrollBar();
    double ctrlEnd = 0, ctrlHome = 0, goTo = 0, thumb = 0, click = 0, pageDown = 0, worst = 0;
    const auto note = [&](double& sum, double seconds) {
        sum += seconds;
        worst = std::max(worst, seconds);
    };
    std::int64_t target = rows / 3;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        note(ctrlEnd, shown.timed([&] { QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier); }));
        note(ctrlHome, shown.timed([&] { QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier); }));
        // What Ctrl+G does once the number is given.
        if (vendramo::RowIndex(target) == grid.currentRow())
            target = (target + 1) % rows;
        note(goTo, shown.timed([&] { grid.goToRow(vendramo::RowIndex(target), true); }));
        target = (target * 7 + 12345) % rows;
        note(thumb, shown.timed([&] { bar->setSliderPosition(bar->maximum() - bar->value()); }));
        note(click, shown.timed([&] {
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                              grid.cellRect(grid.topRow().value() + 3 < rows ? grid.topRow() + 3 : grid.topRow(),
                                            ValueGrid::ValueColumn)
                                  .center());
        }));
        note(pageDown, shown.timed([&] { QTest::keyClick(editor, Qt::Key_PageDown); }));
        state.SetIterationTime(SecondsSince(start));
    }
    using benchmark::Counter;
    state.counters["ctrl_end_ms"] = Counter(ctrlEnd * 1000, Counter::kAvgIterations);
    state.counters["ctrl_home_ms"] = Counter(ctrlHome * 1000, Counter::kAvgIterations);
    state.counters["go_to_row_ms"] = Counter(goTo * 1000, Counter::kAvgIterations);
    state.counters["thumb_ms"] = Counter(thumb * 1000, Counter::kAvgIterations);
    state.counters["click_ms"] = Counter(click * 1000, Counter::kAvgIterations);
    state.counters["page_down_ms"] = Counter(pageDown * 1000, Counter::kAvgIterations);
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_Jumps)->Arg(1000)->Arg(k2To32)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// Target: editing a value, inserting a row and deleting a row at row
// 3,000,000,000 of the 2^32-row table each take at most 1 ms in the core,
// plus one repaint. The core is timed alone (no grid watching), then with the
// grid up to its repaint.
void BM_ChangesFarDown(benchmark::State& state) {
    WarmUp();
    vendramo::ValueTable bare;
    LoadZeros(bare, k2To32);
    ShownGrid shown(k2To32);
    shown.grid->goToRow(vendramo::RowIndex(kFarRow), true);
    double coreEdit = 0, coreInsert = 0, coreDelete = 0, shownEdit = 0, shownInsert = 0, shownDelete = 0;
    int n = 0;
    const auto core = [](const auto& change) {
        const auto start = std::chrono::steady_clock::now();
        change();
        return SecondsSince(start);
    };
    for (auto _ : state) {
        const std::string value = std::to_string(n++);
        // Each change leaves the table as long as it was, so every round is alike.
        coreEdit += core([&] { bare.SetValue(vendramo::GridRow(kFarRow + 1), value); });
        coreInsert += core([&] {
            bare.SetCurrentRow(vendramo::GridRow(kFarRow + 1));
            bare.InsertRow("k", value, false);
        });
        coreDelete += core([&] { bare.DeleteRow(vendramo::GridRow(kFarRow + 1)); });

        vendramo::ValueTable& table = shown.table;
        const auto start = std::chrono::steady_clock::now();
        shownEdit += shown.timed([&] { table.SetValue(vendramo::GridRow(kFarRow + 1), value); });
        shownInsert += shown.timed([&] { table.InsertRow("k", value, false); });
        shownDelete += shown.timed([&] { table.DeleteRow(vendramo::GridRow(kFarRow + 1)); });
        state.SetIterationTime(SecondsSince(start));
        if (shown.grid->cellText(vendramo::RowIndex(kFarRow), ValueGrid::ValueColumn) != QString::fromStdString(value))
            state.SkipWithError("the grid does not show the change");
    }
    using benchmark::Counter;
    state.counters["core_edit_ms"] = Counter(coreEdit * 1000, Counter::kAvgIterations);
    state.counters["core_insert_ms"] = Counter(coreInsert * 1000, Counter::kAvgIterations);
    state.counters["core_delete_ms"] = Counter(coreDelete * 1000, Counter::kAvgIterations);
    state.counters["shown_edit_ms"] = Counter(shownEdit * 1000, Counter::kAvgIterations);
    state.counters["shown_insert_ms"] = Counter(shownInsert * 1000, Counter::kAvgIterations);
    state.counters["shown_delete_ms"] = Counter(shownDelete * 1000, Counter::kAvgIterations);
}
BENCHMARK(BM_ChangesFarDown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
