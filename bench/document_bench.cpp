// The document core on big files: opening, detection, typed and table saves,
// renumbering, single-row edits, and undo and redo. Run: build/bench/document_bench
// (add --benchmark_filter=1G for the 1 GiB file, which is left out otherwise).
#include "bench/bench_support.h"
#include "document/big_buffer.h"
#include "document/detect_value_type.h"
#include "document/errors.h"
#include "document/table_file.h"
#include "document/text_lines.h"
#include "document/typed_file.h"
#include "document/value_table.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

using namespace vendramo;

namespace {

using bench::kOneGiB;
using bench::kTenMillion;
using bench::OutputPath;

// Big files are mapped, not read: their records stay in the system's file
// cache, and count as resident in this process once mapped in.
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

// What another program waits for when it opens an opened big file for
// writing: the copy of the file's bytes into the table's own memory, after
// which the file is let go.
void BM_1G_WriterWaits(benchmark::State& state) {
    const std::string path = bench::TypedFile(kOneGiB, 1);
    for (auto _ : state) {
        state.PauseTiming();
        auto records = ReadRecords(path, 1);
        const std::uint64_t before = bench::ResidentBytes();
        state.ResumeTiming();
        const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC); // changes nothing, waits all the same
        state.PauseTiming();
        if (writer < 0)
            state.SkipWithError("the file could not be opened for writing");
        ::close(writer);
        benchmark::DoNotOptimize(records->at(records->count() - 1));
        reportMemory(state, before, records->count());
        records.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_1G_WriterWaits)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_LoadTableFile(benchmark::State& state) {
    const std::string path = bench::TableFile(kTenMillion);
    for (auto _ : state) {
        ValueTable table;
        table.LoadFromFile(path);
        benchmark::DoNotOptimize(table.Count());
        state.PauseTiming();
        table.Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadTableFile)->Unit(benchmark::kMillisecond);

void BM_SaveTableFile(benchmark::State& state) {
    ValueTable table;
    table.LoadFromFile(bench::TableFile(kTenMillion));
    const std::string out = OutputPath("saved.nkw");
    for (auto _ : state)
        table.SaveToFile(out);
    std::remove(out.c_str());
}
BENCHMARK(BM_SaveTableFile)->Unit(benchmark::kMillisecond);

// Saving an opened typed file as a table file: every row's text is made here.
void BM_SaveRecordsAsTableFile(benchmark::State& state) {
    ValueTable table;
    table.LoadRecords(ReadRecords(bench::TypedFile(kTenMillion, 4), 4));
    const std::string out = OutputPath("records.nkw");
    for (auto _ : state)
        table.SaveToFile(out);
    std::remove(out.c_str());
}
BENCHMARK(BM_SaveRecordsAsTableFile)->Unit(benchmark::kMillisecond);

// Adding a row at the top: insert, then every key below goes up by one.
void BM_AddTopRenumber(benchmark::State& state) {
    const bool text = state.range(0) == 1;
    ValueTable table;
    if (text)
        table.LoadFromFile(bench::TableFile(kTenMillion));
    else
        table.LoadRecords(ReadRecords(bench::TypedFile(kTenMillion, 4), 4));
    for (auto _ : state) {
        table.SetCurrentRow(1);
        table.InsertRow("1", "", false);
        table.RenumberKeys(2, table.RowCount() - 1, 1);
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
        table->LoadFromFile(path);
        state.ResumeTiming();
        table->SetCurrentRow(1);
        table->InsertRow("1", "", false);
        table->RenumberKeys(2, table->RowCount() - 1, 1);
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
        table.SetValue(r, "7");
    std::int64_t row = 5'000'001;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0: table.SetValue(row, "12345"); break;
        case 1: table.SetCurrentRow(row); table.InsertRow("x", "1", false); break;
        case 2: table.DeleteRow(row); break;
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
        table->SetValue(1 + e * (table->Count() / edits), "7");
    table->ClearHistory();
    return table;
}

void makeStep(ValueTable& table, StepKind kind) {
    // Deep inside, and where the keys below are still integers.
    const std::int64_t middle = std::min<std::int64_t>(table.Count() / 2, std::int64_t(1) << 30) + 3;
    try {
        switch (kind) {
        case EditValue: table.SetCurrentRow(middle); table.SetValue(middle, "12345"); break;
        case AddAtTop: table.InsertRowShiftingKeys(1); break;
        case DeleteRow: table.DeleteRowShiftingKeys(middle); break;
        case AddAtEnd: table.InsertRowShiftingKeys(table.Count() + 1); break;
        case ClearTable: table.Clear(); break;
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

} // namespace

int main(int argc, char** argv) { return bench::RunLeavingOut1G(argc, argv); }
