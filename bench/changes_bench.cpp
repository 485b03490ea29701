// Edits by rule over big typed files, each beside the simplest C pass over
// a mapping of the same file, timed in the same run, the file in the
// system's cache:
//   - Replace All over 2^30 one-byte records, every one matching: at most
//     1.5 times a C scan that counts the matching bytes, + 100 ms;
//   - Change (add 300) over the 2^32 + 3 one-byte records of a 4 GiB file:
//     at most 1.5 times a C pass that finds their least and greatest value,
//     + 100 ms; then the typed save (detection, check, write, synced), which
//     widens the records to two bytes, at most 1.3 times dd's synced copy of
//     the opened file (and, as the save writes twice as many bytes, beside
//     dd's copy of the saved file too); Undo at most 1 ms.
// Run: build/bench/changes_bench --benchmark_filter=1G (the big files are
// left out otherwise). In a 1 GiB memory cgroup:
//   tools/in-memory-cgroup.sh 1G build/bench/changes_bench --benchmark_filter=1G
#include "bench/bench_support.h"
#include "document/analysis/detect_value_type.h"
#include "document/edits_by_rule/value_changes.h"
#include "document/formats/typed_file.h"
#include "document/table/value_table.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace vendramo;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kFourGiBAnd3 = (std::uint64_t(1) << 32) + 3;
constexpr double kMiB = 1024.0 * 1024.0;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// 1 GiB of one-byte records, all 7, made once beside the other bench files.
std::string sevensFile() {
    const std::string path = bench::OutputPath("sevens-1GiB.nkf");
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == bench::kOneGiB)
        return path;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<unsigned char> sevens(4u << 20, 7);
    bool written = fd >= 0;
    for (std::uint64_t done = 0; written && done < bench::kOneGiB; done += sevens.size())
        written = ::write(fd, sevens.data(), sevens.size()) == static_cast<ssize_t>(sevens.size());
    if (fd >= 0)
        ::close(fd);
    if (!written) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        std::exit(1);
    }
    return path;
}

// The file mapped for a C pass over its bytes.
class Mapped {
public:
    explicit Mapped(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0) {
            size_ = static_cast<std::size_t>(st.st_size);
            void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                ::madvise(map, size_, MADV_SEQUENTIAL);
                bytes_ = static_cast<const unsigned char*>(map);
            }
        }
        if (fd >= 0)
            ::close(fd);
    }
    ~Mapped() {
        if (bytes_)
            ::munmap(const_cast<unsigned char*>(bytes_), size_);
    }
    const unsigned char* bytes() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    const unsigned char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

// The C floors: map, one plain loop, unmap.
std::uint64_t countByte(const std::string& path, unsigned char value) {
    const Mapped map(path);
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < map.size(); ++i)
        n += map.bytes()[i] == value;
    return n;
}

std::pair<unsigned, unsigned> leastAndGreatest(const std::string& path) {
    const Mapped map(path);
    unsigned char lo = 255, hi = 0;
    for (std::size_t i = 0; i < map.size(); ++i) {
        lo = std::min(lo, map.bytes()[i]);
        hi = std::max(hi, map.bytes()[i]);
    }
    return {lo, hi};
}

std::string bytesAt(const std::string& path, std::uint64_t offset, std::size_t n) {
    std::string bytes(n, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd >= 0 ? ::pread(fd, bytes.data(), n, static_cast<off_t>(offset)) : -1;
    if (fd >= 0)
        ::close(fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

// Whether the saved two-byte records are the opened one-byte records plus
// 300: a run of 4 KiB records at 64 places spread over the file, the first
// and the last among them.
bool savedIsOpenedPlus300(const std::string& opened, const std::string& saved) {
    constexpr std::uint64_t kRun = 4096, kPlaces = 64;
    for (std::uint64_t k = 0; k < kPlaces; ++k) {
        const std::uint64_t first = (kFourGiBAnd3 - kRun) * k / (kPlaces - 1);
        const std::string in = bytesAt(opened, first, kRun), out = bytesAt(saved, 2 * first, 2 * kRun);
        if (in.size() != kRun || out.size() != 2 * kRun)
            return false;
        for (std::uint64_t i = 0; i < kRun; ++i)
            if (static_cast<unsigned char>(out[2 * i]) + 256u * static_cast<unsigned char>(out[2 * i + 1]) !=
                static_cast<unsigned char>(in[i]) + 300u)
                return false;
    }
    return true;
}

void BM_1G_ReplaceAllAgainstScan(benchmark::State& state) {
    const std::string path = sevensFile();
    bench::ReadIntoCache(path);
    const Replacement replacement{*SearchQuery::Parse("7"), "300"};
    double replace = 0, scan = 0, undo = 0;
    std::uint64_t resident = 0; // before the C scan maps the file
    for (auto _ : state) {
        ValueTable table;
        table.LoadRecords(ReadRecords(path, 1));
        table.ClearHistory();
        const RowIndex all(table.Count());
        auto start = Clock::now();
        const std::int64_t matches = CountMatches(table, {RowIndex(0), all}, replacement.what);
        ApplyReplacement(table, {RowIndex(0), all}, replacement);
        const double replaced = secondsSince(start);
        resident = std::max(resident, bench::ResidentBytes());
        start = Clock::now();
        const std::uint64_t scanned = countByte(path, 7);
        scan += secondsSince(start);
        replace += replaced;
        state.SetIterationTime(replaced);
        if (matches != table.Count() || scanned != bench::kOneGiB || table.Line(all - 1) != "1073741824=300") {
            state.SkipWithError("the replacement did not reach every record");
            break;
        }
        start = Clock::now();
        table.Undo();
        undo += secondsSince(start);
        if (table.Line(all - 1) != "1073741824=7")
            state.SkipWithError("Undo did not bring the records back");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["replace_ms"] = replace / n * 1e3;
    state.counters["c_scan_ms"] = scan / n * 1e3;
    state.counters["limit_ms"] = (1.5 * scan / n + 0.1) * 1e3;
    state.counters["undo_ms"] = undo / n * 1e3;
    state.counters["resident_MiB"] = static_cast<double>(resident) / kMiB;
}
BENCHMARK(BM_1G_ReplaceAllAgainstScan)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Change, save, Undo, one after the other in each iteration, beside the C
// pass and dd.
void BM_1G_Change4GiBAndSave(benchmark::State& state) {
    const std::string path = bench::TypedFile(kFourGiBAnd3, 1);
    const std::string saved = bench::OutputPath("changed-4GiB.nkf");
    const std::string copied = bench::OutputPath("dd-changes-4GiB.nkf");
    bench::ReadIntoCache(path);
    const ValueChange add300{ChangeOperation::Add, 300};
    double change = 0, pass = 0, save = 0, dd = 0, ddSaved = 0, undo = 0;
    std::uint64_t resident = 0; // after the save, the C pass's mapping gone
    for (auto _ : state) {
        ValueTable table;
        table.LoadRecords(ReadRecords(path, 1));
        table.ClearHistory();
        const RowIndex all(table.Count());
        auto start = Clock::now();
        const ChangeCheck check = CheckChange(table, {RowIndex(0), all}, add300);
        ApplyChange(table, {RowIndex(0), all}, add300);
        const double changed = secondsSince(start);
        start = Clock::now();
        const auto [lo, hi] = leastAndGreatest(path);
        pass += secondsSince(start);
        change += changed;
        state.SetIterationTime(changed);
        if (check.numbers != table.Count() || hi < lo) {
            state.SkipWithError("the change did not reach every record");
            break;
        }

        // The typed save as the window makes it, then dd; each after a sync
        // so that neither writes out the other's bytes.
        ::sync();
        start = Clock::now();
        const int code = DetectValueType(table, ',');
        const int width = code == 13 || code == 14 ? 2 : 0;
        if (width == 2) {
            CheckRecordValues(table, width);
            WriteRecords(table, saved, width);
        }
        save += secondsSince(start);
        resident = std::max(resident, bench::ResidentBytes());
        ::sync();
        dd += bench::CopyWithDd(path, copied);
        std::filesystem::remove(copied);
        // The save writes twice the bytes it read: dd of the saved file
        // writes as many.
        ::sync();
        ddSaved += bench::CopyWithDd(saved, copied);
        resident = std::max(resident, bench::ResidentBytes());
        if (width != 2 || std::filesystem::file_size(saved) != 2 * kFourGiBAnd3 || !savedIsOpenedPlus300(path, saved))
            state.SkipWithError("the save did not widen the records to the changed values");
        const std::string original = bytesAt(path, 0, 1);

        start = Clock::now();
        table.Undo();
        undo += secondsSince(start);
        if (table.Line(RowIndex(0)) != "1=" + std::to_string(static_cast<unsigned char>(original[0])))
            state.SkipWithError("Undo did not bring the records back");
        std::filesystem::remove(saved);
        std::filesystem::remove(copied);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["change_ms"] = change / n * 1e3;
    state.counters["c_minmax_ms"] = pass / n * 1e3;
    state.counters["change_limit_ms"] = (1.5 * pass / n + 0.1) * 1e3;
    state.counters["save_ms"] = save / n * 1e3;
    state.counters["dd_ms"] = dd / n * 1e3;
    state.counters["save_per_dd"] = save / dd;
    state.counters["dd_saved_ms"] = ddSaved / n * 1e3;
    state.counters["save_per_dd_saved"] = save / ddSaved;
    state.counters["undo_ms"] = undo / n * 1e3;
    // The peak counts the C pass's mapping of the whole file; what the
    // editor holds shows in the resident memory once that is gone.
    state.counters["peak_MiB"] = static_cast<double>(bench::PeakResidentBytes()) / kMiB;
    state.counters["resident_after_save_MiB"] = static_cast<double>(resident) / kMiB;
}
BENCHMARK(BM_1G_Change4GiBAndSave)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// 10 million two-byte records: Change then Replace All, each whole, small
// enough for every run.
void BM_ChangeAndReplaceTenMillion(benchmark::State& state) {
    const std::string path = bench::TypedFile(bench::kTenMillion, 2);
    bench::ReadIntoCache(path);
    ValueTable table;
    table.LoadRecords(ReadRecords(path, 2));
    const RowIndex all(table.Count());
    for (auto _ : state) {
        CheckChange(table, {RowIndex(0), all}, {ChangeOperation::Xor, 0xFF});
        ApplyChange(table, {RowIndex(0), all}, {ChangeOperation::Xor, 0xFF});
        const Replacement zeros{*SearchQuery::Parse("0..999"), "0"};
        benchmark::DoNotOptimize(CountMatches(table, {RowIndex(0), all}, zeros.what));
        ApplyReplacement(table, {RowIndex(0), all}, zeros);
        table.Undo();
        table.Undo();
    }
}
BENCHMARK(BM_ChangeAndReplaceTenMillion)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::RunLeavingOut1G(argc, argv); }
