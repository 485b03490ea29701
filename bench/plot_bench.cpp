// A frame of the plot of the values (ValuePlot), worked out and painted
// into an image 1600 pixels wide, at zooms from the whole table down to
// single rows. The target is 16 ms a frame at any zoom on the 4 GiB + 3
// bytes file (2^32 + 3 one-byte records, in the cache) once summarised.
//
//   plot_bench --benchmark_filter=1G
//
// Also the same frames over 2^26 records in memory, which need no file.
#include "bench/bench_support.h"
#include "document/analysis/value_overview.h"
#include "document/files/big_buffer.h"
#include "document/formats/typed_file.h"
#include "document/table/record_block.h"
#include "document/table/value_table.h"
#include "views/plot/value_plot.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using vendramo::RowIndex;

struct Summarised {
    explicit Summarised(std::shared_ptr<const vendramo::RecordBlock> records) {
        table.LoadRecords(std::move(records));
        summaries->Follow(table.Rows());
        while (summaries->BuildSome(1u << 20)) {
        }
    }
    vendramo::ValueTable table;
    std::shared_ptr<vendramo::ValueSummaries> summaries = std::make_shared<vendramo::ValueSummaries>();
};

Summarised& Summarised4GiB() {
    static Summarised once([] {
        const std::string path = bench::TypedFile((std::uint64_t(1) << 32) + 3, 1);
        bench::ReadIntoCache(path);
        return vendramo::ReadRecords(path, 1);
    }());
    return once;
}

Summarised& SummarisedInMemory() {
    static Summarised once([] {
        constexpr std::size_t rows = std::size_t(1) << 26;
        vendramo::BigBuffer buffer(rows);
        for (std::size_t i = 0; i < rows; ++i)
            buffer.data()[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
        return std::make_shared<const vendramo::RecordBlock>(std::move(buffer), 1);
    }());
    return once;
}

// Spans: 0 the whole table; 1 a thousandth of it; 2 a million rows;
// 3 50 000 rows (read whole); 4 400 rows (a step per row); 5 and 6 columns
// of a few blocks each, whose edges are read rather than moved to blocks.
void frames(benchmark::State& state, Summarised& s) {
    const std::int64_t n = s.table.Count();
    const std::pair<std::int64_t, std::int64_t> spans[] = {
        {0, n},          {n / 3 + 4097, n / 1000}, {n / 2 + 7, 1'000'000},   {n / 5, 50'000},
        {n - 1000, 400}, {n / 7 + 11, 60'000'000}, {n / 9 + 13, 150'000'000}};
    const auto [first, rows] = spans[state.range(0)];
    ValuePlot plot(s.table, s.summaries);
    plot.resize(1700, 300);
    QImage image(plot.size(), QImage::Format_RGB32);
    int shift = 0;
    for (auto _ : state) {
        // A span one row over each time, so that every frame is worked out afresh.
        plot.showRows(RowIndex(first + shift), rows);
        shift ^= 1;
        plot.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["rows"] = double(rows);
    state.counters["summary_MiB"] = double(s.summaries->bytes()) / (1 << 20);
}

void BM_1G_PlotFrameOfSummarised4GiB(benchmark::State& state) { frames(state, Summarised4GiB()); }
BENCHMARK(BM_1G_PlotFrameOfSummarised4GiB)->DenseRange(0, 6)->ArgName("span")->Unit(benchmark::kMillisecond);

void BM_PlotFrameOf64M(benchmark::State& state) { frames(state, SummarisedInMemory()); }
BENCHMARK(BM_PlotFrameOf64M)->DenseRange(0, 6)->ArgName("span")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::RunLeavingOut1G(argc, argv);
}
