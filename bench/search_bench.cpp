// Find on big files. The 1 GiB benchmarks set Find beside the simplest
// scanner there is, the C library's byte search over a mapping of the file,
// in the same run: the target is Find at most 1.5 times the scanner's time.
// Run: build/bench/search_bench --benchmark_filter=1G (the 1 GiB file is
// left out otherwise); the others run without a filter.
#include "bench/bench_support.h"
#include "document/analysis/value_search.h"
#include "document/formats/table_file.h"
#include "document/formats/typed_file.h"
#include "document/table/value_table.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <string.h> // memrchr
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace vendramo;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// 1 GiB of one-byte records, every one 0 but the last, which is 1: a search
// for 1 reads the whole file. Made in a folder of its own in the temporary
// folder, once per run, and deleted when the program ends.
class NeedleFile {
public:
    static const NeedleFile& Get() {
        static const NeedleFile file;
        return file;
    }
    const std::string& path() const { return path_; }
    std::uint64_t size() const { return bench::kOneGiB; }

    ~NeedleFile() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

private:
    NeedleFile() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vendramo-search-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        folder_ = pattern;
        path_ = folder_ + "/needle.nkf";
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<unsigned char> zeros(4u << 20, 0);
        bool written = fd >= 0;
        for (std::uint64_t done = 0; written && done < size(); done += zeros.size()) {
            if (done + zeros.size() == size())
                zeros.back() = 1;
            written = ::write(fd, zeros.data(), zeros.size()) == static_cast<ssize_t>(zeros.size());
        }
        if (fd >= 0)
            ::close(fd);
        if (!written) {
            std::fprintf(stderr, "could not write %s\n", path_.c_str());
            std::exit(1);
        }
    }

    std::string folder_, path_;
};

// What a simple scanner does: map the file, look for the byte, unmap.
// Gives back where the byte is (backward: the last one before the last
// byte, else the last byte itself, as Find going up from the last row).
std::int64_t scanMapped(const std::string& path, bool backward) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return -2;
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return -2;
    const auto* bytes = static_cast<const unsigned char*>(map);
    std::int64_t at = -1;
    if (backward) {
        const void* hit = ::memrchr(bytes, 1, size - 1);
        at = hit ? static_cast<const unsigned char*>(hit) - bytes : bytes[size - 1] == 1 ? std::int64_t(size) - 1 : -1;
    } else {
        const void* hit = std::memchr(bytes, 1, size);
        at = hit ? static_cast<const unsigned char*>(hit) - bytes : -1;
    }
    ::munmap(map, size);
    return at;
}

// Find for 1 through the whole file, opened as the program opens it (held,
// read with pread as the search goes), beside the scanner; both timed in
// each iteration, the file in the system's cache. Downward from before the
// first row; upward from the last row, which is found last, having gone
// round.
void BM_1G_FindOneByte(benchmark::State& state) {
    const bool backward = state.range(0) == 1;
    const NeedleFile& file = NeedleFile::Get();
    bench::ReadIntoCache(file.path());
    ValueTable table;
    table.LoadRecords(ReadRecords(file.path(), 1));
    const std::int64_t last = table.Count() - 1;
    const SearchQuery one = *SearchQuery::Parse("1");
    double find = 0, scan = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const auto hit = FindRow(table, one, RowIndex(backward ? last : -1), backward);
        const double found = secondsSince(start);
        start = Clock::now();
        const std::int64_t scanned = scanMapped(file.path(), backward);
        scan += secondsSince(start);
        find += found;
        state.SetIterationTime(found);
        if (!hit || hit->index != RowIndex(last) || scanned != last) {
            state.SkipWithError("the search did not find the last record");
            break;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["find_ms"] = find / n * 1e3;
    state.counters["memchr_mmap_ms"] = scan / n * 1e3;
    state.counters["ratio"] = find / scan;
    state.SetLabel(backward ? "up, memrchr" : "down, memchr");
}
BENCHMARK(BM_1G_FindOneByte)
    ->ArgName("up")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The other paths through 10 million rows with no match, so every row is
// looked at: four-byte records of a held file against a number no record
// holds (their values stay within the signed 32-bit range), and against a
// range; a table file's lines against text and against a number.
void BM_FindTypedNoMatch(benchmark::State& state) {
    const std::string path = bench::TypedFile(bench::kTenMillion, 4);
    bench::ReadIntoCache(path);
    ValueTable table;
    table.LoadRecords(ReadRecords(path, 4));
    const bool range = state.range(0) == 1;
    const SearchQuery query = *SearchQuery::Parse(range ? "$80000000..$FFFFFFFF" : "4294967295");
    for (auto _ : state)
        if (FindRow(table, query, RowIndex(-1), false))
            state.SkipWithError("found a record that is not there");
    state.SetLabel(range ? "range" : "number");
}
BENCHMARK(BM_FindTypedNoMatch)->ArgName("range")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FindTableFileNoMatch(benchmark::State& state) {
    ValueTable table;
    table.LoadLines(ReadTableFile(bench::TableFile(bench::kTenMillion)));
    const bool text = state.range(0) == 1;
    const SearchQuery query = *SearchQuery::Parse(text ? "x" : "100000");
    const bool backward = state.range(1) == 1;
    for (auto _ : state)
        if (FindRow(table, query, RowIndex(backward ? table.Count() : -1), backward))
            state.SkipWithError("found a line that is not there");
    state.SetLabel(std::string(text ? "text" : "number") + (backward ? ", up" : ", down"));
}
BENCHMARK(BM_FindTableFileNoMatch)
    ->ArgNames({"text", "up"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::RunLeavingOut1G(argc, argv); }
