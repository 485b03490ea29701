// The value overview and the plot beside a big file, in the real window
// (offscreen): how long after the rows show their pictures are complete,
// and whether the grid opens any slower with them shown.
//
//   overview_bench --benchmark_filter=1G
//
// Files: 10 M two-byte records, 1 GiB and 4 GiB + 3 bytes of one-byte
// records, made once in the temporary folder (several GiB of disk) and read
// into the system's cache before the runs, as after a first open.
#include "app/main_form.h"
#include "bench/bench_support.h"
#include "bench/paint_wait.h"
#include "document/analysis/value_overview.h"
#include "document/formats/typed_file.h"
#include "document/table/value_table.h"
#include "views/grid/value_grid.h"
#include "views/overview/overview_strip.h"
#include "views/plot/value_plot.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace {

constexpr int kWordCode = 4; // --type Word: two-byte records
constexpr int kByteCode = 2; // --type Byte: one-byte records

struct Sample {
    std::uint64_t bytes;
    int width;
    int typeCode;
};
const Sample kSamples[] = {
    {bench::kTenMillion * 2, 2, kWordCode},
    {bench::kOneGiB, 1, kByteCode},
    {(std::uint64_t(1) << 32) + 3, 1, kByteCode},
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct ShownWindow {
    explicit ShownWindow(bool overview, bool plotShown = false) {
        auto* item = form.findChild<QAction*>(QStringLiteral("OverviewItem"));
        if (item->isChecked() != overview)
            item->trigger();
        if (plotItem->isChecked() != plotShown)
            plotItem->trigger();
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            throw std::runtime_error("the window was never shown");
        form.resize(500, 900); // once shown: the window takes its design size when first shown
        QTest::qWait(50);
    }

    // Opens as `vendramo --type NAME FILE` does, without dialogs; gives back
    // the seconds until the grid painted the rows.
    double open(const std::string& path, int typeCode) {
        painted.reset();
        const auto start = std::chrono::steady_clock::now();
        form.OpenFromCommandLine(QString::fromStdString(path), typeCode);
        // A paint that came inside the command is asked for again.
        painted.reset();
        grid->viewport()->update();
        painted.wait();
        return SecondsSince(start);
    }

    TMainForm form;
    QAction* plotItem = form.findChild<QAction*>(QStringLiteral("PlotItem"));
    ValuePlot* plot = form.findChild<ValuePlot*>(QStringLiteral("ValuePlot"));
    ValueGrid* grid = form.findChild<ValueGrid*>(QStringLiteral("ValueList"));
    OverviewStrip* overview = form.findChild<OverviewStrip*>(QStringLiteral("ValueOverview"));
    PaintWait painted{grid->viewport()};
};

// Open to rows, with the overview hidden (0) or shown (1), and the plot
// hidden (0) or shown (1), per file.
void BM_1G_OpenWithOverview(benchmark::State& state) {
    const Sample sample = kSamples[state.range(0)];
    const bool overview = state.range(1) != 0;
    const bool plotShown = state.range(2) != 0;
    const std::string path = bench::TypedFile(sample.bytes / sample.width, sample.width);
    bench::ReadIntoCache(path);
    ShownWindow window(overview, plotShown);
    for (auto _ : state) {
        state.SetIterationTime(window.open(path, sample.typeCode));
        window.form.SpeedButton1Click(); // New: lets go of the file
        QTest::qWait(50);
    }
    state.SetLabel(std::string(overview ? "overview shown" : "overview hidden") + (plotShown ? ", plot shown" : ""));
}
BENCHMARK(BM_1G_OpenWithOverview)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0}})
    ->Args({1, 1, 1})
    ->Args({2, 1, 1})
    ->ArgNames({"file", "overview", "plot"})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// From the rows showing to the overview's picture being whole and exact,
// for 1 GiB of one-byte records in the cache.
void BM_1G_OverviewFilledAfterRows(benchmark::State& state) {
    const std::string path = bench::TypedFile(bench::kOneGiB, 1);
    bench::ReadIntoCache(path);
    ShownWindow window(true);
    double open = 0;
    for (auto _ : state) {
        open += window.open(path, kByteCode);
        const auto rows = std::chrono::steady_clock::now();
        QElapsedTimer limit;
        limit.start();
        while (!window.overview->isFilled()) {
            if (limit.elapsed() > 60000)
                throw std::runtime_error("the overview was never filled");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        state.SetIterationTime(SecondsSince(rows));
        window.form.SpeedButton1Click();
        QTest::qWait(50);
    }
    state.counters["open_ms"] = benchmark::Counter(open * 1000, benchmark::Counter::kAvgIterations);
    state.counters["lines"] = window.overview->height() - 2;
}
BENCHMARK(BM_1G_OverviewFilledAfterRows)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The plot shown once the rows of 1 GiB of one-byte records show: its first
// picture and its exact picture, timed from Таблица > График; and the
// memory it adds, read once it is exact. With the overview hidden (0)
// nothing is summarised before the plot asks; with it shown and filled (1)
// the plot draws from the overview's summaries, and what it adds is its own.
void BM_1G_PlotShownAfterOpen(benchmark::State& state) {
    const bool overview = state.range(0) != 0;
    const std::string path = bench::TypedFile(bench::kOneGiB, 1);
    bench::ReadIntoCache(path);
    ShownWindow window(overview);
    PaintWait plotPainted(window.plot);
    double first = 0, exact = 0, added = 0;
    for (auto _ : state) {
        window.open(path, kByteCode);
        QElapsedTimer limit;
        limit.start();
        while (overview && !window.overview->isFilled()) {
            if (limit.elapsed() > 60000)
                throw std::runtime_error("the overview was never filled");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const std::uint64_t before = bench::ResidentBytes();
        plotPainted.reset();
        const auto start = std::chrono::steady_clock::now();
        window.plotItem->trigger();
        plotPainted.wait();
        const double shown = SecondsSince(start);
        while (!window.plot->drawnExact()) {
            if (limit.elapsed() > 60000)
                throw std::runtime_error("the plot was never exact");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const double whole = SecondsSince(start);
        added += static_cast<double>(bench::ResidentBytes()) - static_cast<double>(before);
        first += shown;
        exact += whole;
        state.SetIterationTime(shown);
        window.plotItem->trigger(); // hidden again
        window.form.SpeedButton1Click();
        QTest::qWait(50);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first_picture_ms"] = first / n * 1e3;
    state.counters["exact_ms"] = exact / n * 1e3;
    state.counters["added_MiB"] = added / n / (1 << 20);
    state.SetLabel(overview ? "overview shown and filled" : "overview hidden");
}
BENCHMARK(BM_1G_PlotShownAfterOpen)
    ->DenseRange(0, 1)
    ->ArgName("overview")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The summaries of the 4 GiB + 3 bytes file (2^32 + 3 one-byte records, in
// the cache), built whole as the overview's thread builds them: the time,
// and the memory they hold.
void BM_1G_Summarise4GiB(benchmark::State& state) {
    const std::string path = bench::TypedFile((std::uint64_t(1) << 32) + 3, 1);
    bench::ReadIntoCache(path);
    vendramo::ValueTable table;
    table.LoadRecords(vendramo::ReadRecords(path, 1));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        vendramo::ValueSummaries summaries;
        summaries.Follow(vendramo::PieceList(table.Rows()));
        while (summaries.BuildSome(1u << 20)) {
        }
        state.SetIterationTime(SecondsSince(start));
        bytes = summaries.bytes();
    }
    state.counters["summary_MiB"] = double(bytes) / (1 << 20);
    state.counters["rows"] = double(table.Count());
}
BENCHMARK(BM_1G_Summarise4GiB)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The runs show and hide the overview: in settings of their own.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitApplication();
    return bench::RunLeavingOut1G(argc, argv);
}
