// The figures of a selection of the 4 GiB + 3 bytes file (2^32 + 3 one-byte
// records, in the cache) once its summaries are built, as the overview's
// thread builds them: whole blocks from the summaries, the rows at the
// selection's edges read. The target is 100 ms for any selection.
//
//   figures_bench --benchmark_filter=1G
//
// Also the figures of 10 M two-byte records not summarised at all, read
// row by row as the window's background reader reads them.
#include "bench/bench_support.h"
#include "document/analysis/selection_figures.h"
#include "document/analysis/value_overview.h"
#include "document/formats/typed_file.h"
#include "document/table/value_table.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using vendramo::RowIndex;

struct Summarised {
    Summarised() {
        const std::string path = bench::TypedFile((std::uint64_t(1) << 32) + 3, 1);
        bench::ReadIntoCache(path);
        table.LoadRecords(vendramo::ReadRecords(path, 1));
        rows = table.Rows();
        const auto start = std::chrono::steady_clock::now();
        summaries.Follow(rows);
        while (summaries.BuildSome(1u << 20)) {
        }
        buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    vendramo::ValueTable table;
    vendramo::PieceList rows;
    vendramo::ValueSummaries summaries;
    double buildSeconds = 0;
};

Summarised& Summarised4GiB() {
    static Summarised once;
    return once;
}

// Selections: 0 every row; 1 all but a few rows at either end, off the
// blocks' edges; 2 a billion rows in the middle; 3 a million rows.
void BM_1G_FiguresOfSummarised4GiB(benchmark::State& state) {
    Summarised& s = Summarised4GiB();
    const std::int64_t n = s.rows.count();
    const std::pair<std::int64_t, std::int64_t> selections[] = {
        {0, n}, {4097 * 3 + 1, n - 4097}, {n / 3 + 123, n / 3 + 1'000'000'123}, {777'777, 1'777'777}};
    const auto [first, end] = selections[state.range(0)];
    std::uint64_t read = vendramo::FiguresRowsToRead(s.rows, {RowIndex(first), RowIndex(end)}, &s.summaries);
    for (auto _ : state) {
        const auto figures = vendramo::ComputeFigures(s.rows, {RowIndex(first), RowIndex(end)}, &s.summaries);
        benchmark::DoNotOptimize(figures);
    }
    state.counters["rows"] = double(end - first);
    state.counters["rows_read"] = double(read);
    state.counters["summary_MiB"] = double(s.summaries.bytes()) / (1 << 20);
    state.counters["build_s"] = s.buildSeconds;
}
BENCHMARK(BM_1G_FiguresOfSummarised4GiB)->DenseRange(0, 3)->ArgName("selection")->Unit(benchmark::kMillisecond);

// 10 M two-byte records with no summary: every row read.
void BM_FiguresReadWhole10M(benchmark::State& state) {
    const std::string path = bench::TypedFile(bench::kTenMillion, 2);
    bench::ReadIntoCache(path);
    vendramo::ValueTable table;
    table.LoadRecords(vendramo::ReadRecords(path, 2));
    const vendramo::PieceList rows = table.Rows();
    for (auto _ : state) {
        const auto figures = vendramo::ComputeFigures(rows, {RowIndex(0), RowIndex(rows.count())}, nullptr);
        benchmark::DoNotOptimize(figures);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bench::kTenMillion) * 2);
}
BENCHMARK(BM_FiguresReadWhole10M)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::RunLeavingOut1G(argc, argv); }
