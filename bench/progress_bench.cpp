// What the progress machinery costs, and how soon a stop takes effect.
// Run: build/bench/progress_bench (add --benchmark_filter=1G for the 1 GiB
// typed save, which is left out otherwise).
//
// - Each of the window's long steps on 10,000,000 records or lines, without
//   a progress callback (/0) and with one that does what the window's does
//   (/1): stores how far the work has got, and reads the stop flag.
// - StopLatency: the work runs on a thread of its own, the stop is asked for
//   while it is under way, and the time until the thread has ended is taken.
// - 1G_TypedSave: a 1 GiB typed save as the window runs it: detection,
//   the check of every value, and the writing, with a progress callback.
#include "bench/bench_support.h"
#include "document/analysis/detect_value_type.h"
#include "document/formats/element_types.h"
#include "document/formats/table_file.h"
#include "document/formats/typed_file.h"
#include "document/progress.h"
#include "document/table/text_lines.h"
#include "document/table/value_table.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

using namespace vendramo;

namespace {

using bench::kOneGiB;
using bench::kTenMillion;
using bench::OutputPath;

// What the window's callback does.
struct Flags {
    std::atomic<std::uint64_t> done{0}, total{0};
    std::atomic<bool> stop{false};
    Progress progress() {
        return Progress([this](std::uint64_t d, std::uint64_t t) {
            done.store(d, std::memory_order_relaxed);
            total.store(t, std::memory_order_relaxed);
            return !stop.load(std::memory_order_relaxed);
        });
    }
};

// The typed save as the window runs it: one detection, the check, the writing.
void typedSave(const ValueTable& table, const std::string& path, const Progress& progress) {
    const int code = DetectValueType(table, '.', progress.Part(0, 1, 3));
    if (code < 11 || code > 15)
        throw std::runtime_error("not a typed table");
    const int width = Width(code - 10);
    CheckRecordValues(table, width, progress.Part(1, 1, 3));
    WriteRecords(table, path, width, progress.Part(2, 1, 3));
}

enum Step { OpenTyped, SaveTyped, OpenTable, SaveTable };

const char* nameOf(Step step) {
    switch (step) {
    case OpenTyped:
        return "open typed file";
    case SaveTyped:
        return "detect + save typed file";
    case OpenTable:
        return "open table file";
    default:
        return "save table file";
    }
}

// One run of the step; the table is what the saves write.
void runStep(Step step, ValueTable& table, const Progress& progress) {
    switch (step) {
    case OpenTyped:
        benchmark::DoNotOptimize(ReadRecords(bench::TypedFile(kTenMillion, 3), 3, progress));
        break;
    case SaveTyped:
        typedSave(table, OutputPath("progress.nkf"), progress);
        break;
    case OpenTable:
        benchmark::DoNotOptimize(ReadTableFile(bench::TableFile(kTenMillion), progress));
        break;
    case SaveTable:
        WriteTableFile(table, OutputPath("progress.nkw"), progress);
        break;
    }
}

void prepare(Step step, ValueTable& table) {
    if (step == SaveTyped)
        table.LoadRecords(ReadRecords(bench::TypedFile(kTenMillion, 3), 3));
    else if (step == SaveTable)
        table.LoadLines(ReadTableFile(bench::TableFile(kTenMillion)));
}

void BM_Step(benchmark::State& state) {
    const auto step = static_cast<Step>(state.range(0));
    const bool withProgress = state.range(1) == 1;
    ValueTable table;
    prepare(step, table);
    Flags flags;
    const Progress progress = withProgress ? flags.progress() : Progress();
    for (auto _ : state)
        runStep(step, table, progress);
    state.SetLabel(std::string(nameOf(step)) + (withProgress ? ", with progress" : ", without"));
    std::remove(OutputPath("progress.nkf").c_str());
    std::remove(OutputPath("progress.nkw").c_str());
}
// Each pair one after the other, so that both run under the same load.
BENCHMARK(BM_Step)
    ->Args({OpenTyped, 0})
    ->Args({OpenTyped, 1})
    ->Args({SaveTyped, 0})
    ->Args({SaveTyped, 1})
    ->Args({OpenTable, 0})
    ->Args({OpenTable, 1})
    ->Args({SaveTable, 0})
    ->Args({SaveTable, 1})
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Runs `work` on a thread of its own, asks it to stop once `part` of `of`
// of it is done, and takes the time from then until the thread has ended.
void measureStops(benchmark::State& state, const std::function<void(const Progress&)>& work, std::uint64_t part,
                  std::uint64_t of) {
    double worst = 0;
    for (auto _ : state) {
        Flags flags;
        const Progress progress = flags.progress();
        std::atomic<bool> stopped{false};
        std::thread thread([&] {
            try {
                work(progress);
            } catch (const Cancelled&) {
                stopped = true;
            }
        });
        while (flags.total == 0 || flags.done * of < flags.total * part)
            std::this_thread::yield();
        const auto asked = std::chrono::steady_clock::now();
        flags.stop = true;
        thread.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        if (!stopped)
            state.SkipWithError("the work ran to its end");
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worst_ms"] = worst * 1000;
}

// Stopping a table open or save of 10 million lines, a fifth of the way in.
void BM_StopLatency(benchmark::State& state) {
    const auto step = static_cast<Step>(state.range(0));
    ValueTable table;
    prepare(step, table);
    measureStops(
        state, [&](const Progress& progress) { runStep(step, table, progress); }, 1, 5);
    state.SetLabel(nameOf(step));
}
BENCHMARK(BM_StopLatency)
    ->Arg(OpenTable)
    ->Arg(SaveTable)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// 1 GiB of one-byte records, saved as typed file with detection, as the window does.
void BM_1G_TypedSave(benchmark::State& state) {
    ValueTable table;
    table.LoadRecords(ReadRecords(bench::TypedFile(kOneGiB, 1), 1));
    Flags flags;
    const Progress progress = flags.progress();
    const std::string out = OutputPath("progress-1g.nkf");
    for (auto _ : state)
        typedSave(table, out, progress);
    std::remove(out.c_str());
}
BENCHMARK(BM_1G_TypedSave)->Iterations(3)->Unit(benchmark::kMillisecond);

// Stopping a 1 GiB typed open (/0) or save (/1), a fifth of the way through
// the reading or the writing (the save's last third): 10 million typed
// records go too fast to stop.
void BM_1G_StopLatency(benchmark::State& state) {
    const bool save = state.range(0) == 1;
    ValueTable table;
    if (save) {
        table.LoadRecords(ReadRecords(bench::TypedFile(kOneGiB, 1), 1));
        measureStops(
            state, [&](const Progress& p) { typedSave(table, OutputPath("progress-1g.nkf"), p); }, 11, 15);
    } else {
        measureStops(
            state, [&](const Progress& p) { ReadRecords(bench::TypedFile(kOneGiB, 1), 1, p); }, 1, 5);
    }
    state.SetLabel(save ? "detect + save typed file, 1 GiB" : "open typed file, 1 GiB");
}
BENCHMARK(BM_1G_StopLatency)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::RunLeavingOut1G(argc, argv); }
