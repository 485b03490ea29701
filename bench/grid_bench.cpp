// The value grid over ten million rows: handing the table to the grid and
// showing it, jumping to the last row and back, and what the grid adds to
// memory per row. Times are wall-clock, up to a processed paint of the grid.
#include "app/huge_pages.h"
#include "app/value_grid.h"
#include "bench/bench_support.h"
#include "bench/paint_wait.h"
#include "document/typed_file.h"
#include "document/value_table.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace {

constexpr std::uint64_t kRows = 10'000'000;
constexpr int kWidth = 4;

std::shared_ptr<const vendramo::RecordBlock> Records() {
    static const auto records = vendramo::ReadRecords(bench::TypedFile(kRows, kWidth), kWidth);
    return records;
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

// The records are read beforehand; the table (already in a grid, as in the
// window) takes them, and the window shows them.
void BM_LoadIntoGridAndShow(benchmark::State& state) {
    const auto records = Records();
    WarmUp();
    double bytesPerRow = 0;
    for (auto _ : state) {
        vendramo::ValueTable table;
        auto grid = std::make_unique<ValueGrid>(table);
        grid->resize(300, 400);
        PaintWait painted(grid->viewport());
        const std::uint64_t before = bench::ResidentBytes();

        const auto start = std::chrono::steady_clock::now();
        table.LoadRecords(records);
        grid->show();
        painted.wait();
        state.SetIterationTime(SecondsSince(start));

        bytesPerRow = double(bench::ResidentBytes()) - double(before);
        bytesPerRow /= double(kRows);
        if (grid->model()->rowCount() != int(kRows))
            state.SkipWithError("the grid does not show every row");
    }
    state.counters["grid_bytes_per_row"] = bytesPerRow;
}
BENCHMARK(BM_LoadIntoGridAndShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same with the file read as part of it, as opening a document does.
void BM_ReadLoadAndShow(benchmark::State& state) {
    const std::string path = bench::TypedFile(kRows, kWidth);
    WarmUp();
    for (auto _ : state) {
        vendramo::ValueTable table;
        auto grid = std::make_unique<ValueGrid>(table);
        grid->resize(300, 400);
        PaintWait painted(grid->viewport());

        const auto start = std::chrono::steady_clock::now();
        table.LoadRecords(vendramo::ReadRecords(path, kWidth));
        grid->show();
        painted.wait();
        state.SetIterationTime(SecondsSince(start));
    }
}
BENCHMARK(BM_ReadLoadAndShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Moving the current cell to the last row and back to the first, each with
// the paint processed: the editor moves along, the table learns each move.
void BM_JumpToLastRowAndBack(benchmark::State& state) {
    WarmUp();
    vendramo::ValueTable table;
    ValueGrid grid(table);
    grid.resize(300, 400);
    PaintWait painted(grid.viewport());
    table.LoadRecords(Records());
    grid.show();
    painted.wait();
    const QModelIndex first = grid.model()->index(0, 1);
    const QModelIndex last = grid.model()->index(grid.model()->rowCount() - 1, 1);

    double down = 0, up = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        painted.reset();
        grid.setCurrentIndex(last);
        painted.wait();
        const double toLast = SecondsSince(start);
        painted.reset();
        grid.setCurrentIndex(first);
        painted.wait();
        const double total = SecondsSince(start);
        state.SetIterationTime(total);
        down += toLast;
        up += total - toLast;
        if (table.CurrentRow() != 1)
            state.SkipWithError("the table did not follow the grid");
    }
    state.counters["to_last_ms"] = benchmark::Counter(down * 1000, benchmark::Counter::kAvgIterations);
    state.counters["back_ms"] = benchmark::Counter(up * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_JumpToLastRowAndBack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    RestartWithHugePages(argv); // as the program itself starts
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
