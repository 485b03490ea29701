// The document core on big files: opening, detection, typed and table saves,
// renumbering, single-row edits, and undo and redo. Run: build/bench/document_bench
// (add --benchmark_filter=1G for the 1 GiB file, which is left out otherwise).
#include "bench/bench_support.h"
#include "document/analysis/detect_value_type.h"
#include "document/errors.h"
#include "document/files/big_buffer.h"
#include "document/formats/table_file.h"
#include "document/formats/typed_file.h"
#include "document/table/text_lines.h"
#include "document/table/value_table.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

using namespace vendramo;

namespace {

using bench::kOneGiB;
using bench::kTenMillion;
using bench::OutputPath;

// Big files are read as their rows are wanted: what is resident is the
// table's own memory and the cache of blocks, not the file.
void reportMemory(benchmark::State& state, std::uint64_t before, std::uint64_t rows) {
    const double added = static_cast<double>(bench::ResidentBytes()) - static_cast<double>(before);
    state.counters["MiB_added"] = added / (1 << 20);
    state.counters["bytes_per_row"] = added / static_cast<double>(rows);
    state.counters["peak_MiB"] = static_cast<double>(bench::PeakResidentBytes()) / (1 << 20);
}

// What Open does with a typed file: read the records, rows keyed 1 to n.
void OpenTyped(benchmark::State& state, std::uint64_t count, int width) {
    const std::string path = bench::TypedFile(count, width);
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<ValueTable>();
        const std::uint64_t before = bench::ResidentBytes();
        state.ResumeTiming();
        table->Clear();
        table->LoadRecords(ReadRecords(path, width));
        benchmark::DoNotOptimize(table->Count());
        state.PauseTiming();
        reportMemory(state, before, count);
        table.reset();
        state.ResumeTiming();
    }
}

void DetectTyped(benchmark::State& state, std::uint64_t count, int width) {
    ValueTable table;
    table.LoadRecords(ReadRecords(bench::TypedFile(count, width), width));
    for (auto _ : state)
        benchmark::DoNotOptimize(DetectValueType(table, '.'));
}

void SaveTyped(benchmark::State& state, std::uint64_t count, int width) {
    ValueTable table;
    table.LoadRecords(ReadRecords(bench::TypedFile(count, width), width));
    const std::string out = OutputPath("saved.nkf");
    for (auto _ : state)
        WriteRecords(table, out, width);
    std::remove(out.c_str());
}

void BM_OpenTyped(benchmark::State& state) { OpenTyped(state, kTenMillion, static_cast<int>(state.range(0))); }
void BM_DetectTyped(benchmark::State& state) { DetectTyped(state, kTenMillion, static_cast<int>(state.range(0))); }
void BM_SaveTyped(benchmark::State& state) { SaveTyped(state, kTenMillion, static_cast<int>(state.range(0))); }
BENCHMARK(BM_OpenTyped)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectTyped)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTyped)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

void BM_1G_OpenTyped(benchmark::State& state) { OpenTyped(state, kOneGiB, 1); }
void BM_1G_DetectTyped(benchmark::State& state) { DetectTyped(state, kOneGiB, 1); }
void BM_1G_SaveTyped(benchmark::State& state) { SaveTyped(state, kOneGiB, 1); }
BENCHMARK(BM_1G_OpenTyped)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_1G_DetectTyped)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_1G_SaveTyped)->Iterations(3)->Unit(benchmark::kMillisecond);

// Where the held file's copy went, from this process's open files: a file
// with no name (in the temporary folder, or a clone beside the file), or
// memory. Empty when there is none.
std::string copyPlace() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (target.find("vendramo-copy") != std::string::npos || target.ends_with(" (deleted)"))
            return target;
    }
    return {};
}

// Another program that opens the file for writing, changes nothing and
// ends: the seconds its open took, as it timed them itself. Forked, so the
// child calls only what is safe in a copy of a process with threads.
double secondsAnotherProgramWaits(const std::string& path) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return -1;
    const char* name = path.c_str();
    const pid_t child = ::fork();
    if (child == 0) {
        struct timespec times[2];
        ::clock_gettime(CLOCK_MONOTONIC, &times[0]);
        const int fd = ::open(name, O_WRONLY | O_CLOEXEC);
        ::clock_gettime(CLOCK_MONOTONIC, &times[1]);
        if (fd < 0)
            ::_exit(1);
        [[maybe_unused]] const auto n = ::write(report[1], times, sizeof times);
        ::_exit(0);
    }
    ::close(report[1]);
    struct timespec times[2] = {};
    const bool heard = child > 0 && ::read(report[0], times, sizeof times) == ssize_t(sizeof times);
    ::close(report[0]);
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    if (!heard)
        return -1;
    return double(times[1].tv_sec - times[0].tv_sec) + double(times[1].tv_nsec - times[0].tv_nsec) / 1e9;
}

// Target: with a big typed file opened, another program that opens it for
// writing waits at most 0.2 s + 1.5 s per GiB: the time the keeper takes to
// copy the file's bytes aside (a clone where the file system makes them,
// else a file in the temporary folder) and let the lease go. The opened
// records read the same afterwards, from the copy. Arguments: the file's
// size in GiB (the 4 GiB file is the one of 4 GiB + 3 bytes files_bench
// opens), and whether its pages are dropped from the system's cache before
// it is opened: opening reads nothing, so the copy may be the first read of
// most of the file. Timed: the other program's open, as it measured it.
void BM_1G_WriterWaits(benchmark::State& state) {
    const std::uint64_t size = kOneGiB * std::uint64_t(state.range(0)) + (state.range(0) == 4 ? 3 : 0);
    const std::string path = bench::TypedFile(size, 1);
    const double limit = 0.2 + 1.5 * double(size) / double(kOneGiB);
    double waited = 0;
    std::string place;
    const bool cold = state.range(1) == 1;
    if (!cold)
        bench::ReadIntoCache(path);
    double worst = 0;
    for (auto _ : state) {
        ::sync(); // what earlier work left to write out is not the copy's to wait for
        if (cold && !bench::DropFromCache(path))
            state.SkipWithError("the file's pages could not be dropped");
        auto records = ReadRecords(path, 1);
        const std::uint64_t last = records->at(records->count() - 1);
        const std::uint64_t before = bench::ResidentBytes();
        const double seconds = secondsAnotherProgramWaits(path);
        if (seconds < 0) {
            state.SkipWithError("the other program could not open the file for writing");
            break;
        }
        if (!records->file()->copied() || records->at(records->count() - 1) != last)
            state.SkipWithError("the records were not kept in a copy");
        place = copyPlace();
        waited += seconds;
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
        reportMemory(state, before, records->count());
        records.reset();
    }
    state.counters["wait_ms"] = benchmark::Counter(waited * 1000, benchmark::Counter::kAvgIterations);
    state.counters["worst_ms"] = worst * 1000;
    state.counters["limit_ms"] = limit * 1000;
    state.SetLabel("copy: " + place);
}
BENCHMARK(BM_1G_WriterWaits)
    ->ArgNames({"GiB", "cold"})
    ->ArgsProduct({{1, 4}, {0, 1}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_LoadTableFile(benchmark::State& state) {
    const std::string path = bench::TableFile(kTenMillion);
    for (auto _ : state) {
        ValueTable table;
        table.LoadLines(ReadTableFile(path));
        benchmark::DoNotOptimize(table.Count());
        state.PauseTiming();
        table.Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadTableFile)->Unit(benchmark::kMillisecond);

void BM_SaveTableFile(benchmark::State& state) {
    ValueTable table;
    table.LoadLines(ReadTableFile(bench::TableFile(kTenMillion)));
    const std::string out = OutputPath("saved.nkw");
    for (auto _ : state)
        WriteTableFile(table, out);
    std::remove(out.c_str());
}
BENCHMARK(BM_SaveTableFile)->Unit(benchmark::kMillisecond);

// Saving an opened typed file as a table file: every row's text is made here.
void BM_SaveRecordsAsTableFile(benchmark::State& state) {
    ValueTable table;
    table.LoadRecords(ReadRecords(bench::TypedFile(kTenMillion, 4), 4));
    const std::string out = OutputPath("records.nkw");
    for (auto _ : state)
        WriteTableFile(table, out);
    std::remove(out.c_str());
}
BENCHMARK(BM_SaveRecordsAsTableFile)->Unit(benchmark::kMillisecond);

// Adding a row at the top: insert, then every key below goes up by one.
void BM_AddTopRenumber(benchmark::State& state) {
    const bool text = state.range(0) == 1;
    ValueTable table;
    if (text)
        table.LoadLines(ReadTableFile(bench::TableFile(kTenMillion)));
    else
        table.LoadRecords(ReadRecords(bench::TypedFile(kTenMillion, 4), 4));
    for (auto _ : state) {
        table.SetCurrentRow(GridRow(1));
        table.InsertRow("1", "", false);
        table.RenumberKeys(RowRange(RowIndex(1), RowIndex(table.RowCount() - 1)), 1);
    }
    // Each step keeps the rows of the program's own that it renumbered: the
    // rows added at the top by the iterations before it.
    state.counters["last_step_bytes"] = static_cast<double>(table.History().UndoStepBytes());
    state.SetLabel(text ? "table file rows" : "typed file rows");
}
BENCHMARK(BM_AddTopRenumber)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The first renumbering of a loaded table file reads every key once; later
// ones cost what the typed-file rows cost.
void BM_AddTopRenumberFirstTime(benchmark::State& state) {
    const std::string path = bench::TableFile(kTenMillion);
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<ValueTable>();
        table->LoadLines(ReadTableFile(path));
        state.ResumeTiming();
        table->SetCurrentRow(GridRow(1));
        table->InsertRow("1", "", false);
        table->RenumberKeys(RowRange(RowIndex(1), RowIndex(table->RowCount() - 1)), 1);
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddTopRenumberFirstTime)->Iterations(5)->Unit(benchmark::kMillisecond);

// Single-row changes deep inside a big table that has already been edited
// in many places.
void BM_RowChange(benchmark::State& state) {
    ValueTable table;
    table.LoadRecords(ReadRecords(bench::TypedFile(kTenMillion, 4), 4));
    for (std::int64_t r = 1; r < 10'000'000; r += 10'000)
        table.SetValue(GridRow(r), "7");
    std::int64_t row = 5'000'001;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            table.SetValue(GridRow(row), "12345");
            break;
        case 1:
            table.SetCurrentRow(GridRow(row));
            table.InsertRow("x", "1", false);
            break;
        case 2:
            table.DeleteRow(GridRow(row));
            break;
        }
        row = (row * 7919) % 9'000'000 + 1;
    }
    state.SetLabel(state.range(0) == 0 ? "edit value" : state.range(0) == 1 ? "insert row" : "delete row");
}
BENCHMARK(BM_RowChange)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Undo and redo in the core, on 10 million rows and on 2^32 rows. The big
// table's records sit in an untouched anonymous mapping, so it costs
// nothing to make. Each table is taken as opened, and edited in a thousand
// places first, so that the piece list is not a single run. Each kind of step is made once,
// then undone and redone in turn, only the one being measured timed;
// step_bytes is the memory the step holds, beyond the shared sources.
enum StepKind { EditValue, AddAtTop, DeleteRow, AddAtEnd, ClearTable };
const char* const kStepNames[] = {"edit value", "add at top", "delete row", "add at end", "clear"};

std::unique_ptr<ValueTable> editedTable(bool huge, int edits) {
    auto table = std::make_unique<ValueTable>();
    if (huge)
        table->LoadRecords(std::make_shared<const RecordBlock>(BigBuffer(std::size_t(1) << 32), 1));
    else
        table->LoadRecords(ReadRecords(bench::TypedFile(kTenMillion, 4), 4));
    for (int e = 0; e < edits; ++e)
        table->SetValue(GridRow(1 + e * (table->Count() / edits)), "7");
    table->ClearHistory();
    return table;
}

void makeStep(ValueTable& table, StepKind kind) {
    // Deep inside, and where the keys below are still integers.
    const std::int64_t middle = std::min<std::int64_t>(table.Count() / 2, std::int64_t(1) << 30) + 3;
    try {
        switch (kind) {
        case EditValue:
            table.SetCurrentRow(GridRow(middle));
            table.SetValue(GridRow(middle), "12345");
            break;
        case AddAtTop:
            table.InsertRowShiftingKeys(GridRow(1));
            break;
        case DeleteRow:
            table.DeleteRowShiftingKeys(GridRow(middle));
            break;
        case AddAtEnd:
            table.InsertRowShiftingKeys(GridRow(table.Count() + 1));
            break;
        case ClearTable:
            table.Clear();
            break;
        }
    } catch (const ConvertError&) {
        // On 2^32 rows the keys leave the 32-bit range half-way: the
        // renumbering stops there, and what it did is one step all the same.
    }
}

void BM_UndoRedo(benchmark::State& state) {
    const bool huge = state.range(0) == 1;
    const auto kind = static_cast<StepKind>(state.range(1));
    const bool timeRedo = state.range(2) == 1;
    const auto edits = static_cast<int>(state.range(3));
    auto table = editedTable(huge, edits);
    makeStep(*table, kind);
    state.counters["step_bytes"] = static_cast<double>(table->History().UndoStepBytes());
    for (auto _ : state) {
        if (timeRedo) {
            state.PauseTiming();
            table->Undo();
            state.ResumeTiming();
            table->Redo();
        } else {
            table->Undo();
            state.PauseTiming();
            table->Redo();
            state.ResumeTiming();
        }
    }
    state.SetLabel(std::string(huge ? "2^32 rows" : "10M rows") + (edits ? " edited, " : ", ") + kStepNames[kind] +
                   (timeRedo ? ": redo" : ": undo"));
}
BENCHMARK(BM_UndoRedo)
    ->ArgsProduct({{0, 1}, {EditValue, AddAtTop, DeleteRow, AddAtEnd, ClearTable}, {0, 1}, {0, 1000}})
    ->Unit(benchmark::kMicrosecond);

// Deleting a selection of a billion rows from the middle of 2^32: the rows
// go as one splice and the keys below move piece by piece, never row by row.
// Target: at most 10 ms. (The keys past the 32-bit integers stop the
// renumbering, as they do for one row; what it did is one step all the same.)
void BM_DeleteABillionOf4GiRows(benchmark::State& state) {
    auto table = editedTable(true, static_cast<int>(state.range(0)));
    const std::int64_t first = table->Count() / 2 - 500'000'000;
    for (auto _ : state) {
        try {
            table->DeleteRowsShiftingKeys(RowRange(RowIndex(first - 1), RowIndex(first + 999'999'999)));
        } catch (const ConvertError&) {
        }
        state.PauseTiming();
        if (table->Count() != (std::int64_t(1) << 32) - 1'000'000'000)
            state.SkipWithError("the rows were not deleted");
        table->Undo();
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) ? "1000 edited rows" : "unedited");
}
BENCHMARK(BM_DeleteABillionOf4GiRows)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::RunLeavingOut1G(argc, argv); }
