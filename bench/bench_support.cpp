/*
 * Makes the benchmarks' input files, moves files into and out of the system's page cache, reads
 * memory figures from /proc and starts the benchmark run. Before main, a global object points the
 * state and cache folders at a new temporary folder, which it removes at exit. The input files
 * live in a separate, fixed folder that outlives the run: each generator first looks for a usable
 * file there and writes one only when it finds none. The random seeds are fixed, so a file made
 * again holds the same values.
 */
#include "bench/bench_support.h"
#include <chrono>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Benchmarks keep the records and copies of their saves, and the copies made
// for writers, in folders of their own run, never in the user's.
struct BenchFolders {
    BenchFolders() {
        char name[] = "/tmp/vendramo-bench-XXXXXX";
        // mkdtemp fills in the X's in place, so the name must be a writable array. On failure base
        // stays empty, the environment keeps its values and the destructor removes nothing.
        if (::mkdtemp(name) == nullptr)
            return;
        base = name;
        ::setenv("XDG_STATE_HOME", (base / "state").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
    }
    ~BenchFolders() {
        std::error_code ec;
        if (!base.empty())
            std::filesystem::remove_all(base, ec);
    }
    std::filesystem::path base;
};

// Built during static initialisation, so both variables are set before main runs any benchmark.
const BenchFolders benchFolders;

} // namespace

// POSIX leaves this declaration to the program; CopyWithDd hands it on so that dd inherits the
// environment.
extern char** environ;

namespace bench {

namespace fs = std::filesystem;

namespace {

std::string benchFolder() {
    const fs::path folder = fs::temp_directory_path() / "vendramo-bench";
    fs::create_directories(folder);
    return folder.string();
}

// The name includes its colon. The number after it is in kB and stoull stops at the unit, so
// "VmRSS:", a tab and "2048 kB" give 2097152. A field that is not found gives 0.
std::uint64_t statusField(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(name);
    while (std::getline(in, line))
        if (line.compare(0, length, name) == 0)
            return std::stoull(line.substr(length + 1)) * 1024;
    return 0;
}

} // namespace

std::string OutputPath(const char* name) { return benchFolder() + "/" + name; }

std::string TypedFile(std::uint64_t count, int width) {
    const std::string path = benchFolder() + "/records-" + std::to_string(count) + "x" + std::to_string(width) + ".nkf";
    const std::uint64_t size = count * static_cast<std::uint64_t>(width);
    std::error_code ec;
    // Only the exact size counts as finished: 10,000,000 records of 2 bytes must be 20,000,000
    // bytes, so a file cut short is written again.
    if (fs::exists(path, ec) && fs::file_size(path, ec) == size)
        return path;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 rng(42);
    std::vector<unsigned char> chunk(1 << 20);
    for (std::uint64_t written = 0; written < size;) {
        for (std::size_t i = 0; i < chunk.size(); i += 8) {
            const std::uint64_t r = rng();
            std::memcpy(chunk.data() + i, &r, 8);
        }
        // Byte 3 is the high byte of a little-endian record, so the mask clears the sign bit: FF
        // FF FF FF becomes FF FF FF 7F, or 2147483647.
        if (width == 4) // keep the values within the signed 32-bit range, as real data would be
            for (std::size_t i = 3; i < chunk.size(); i += 4)
                chunk[i] &= 0x7f;
        // Rounded down to whole records, so that each chunk starts on a record: at width 3,
        // 1048575 of the 1048576 bytes are written.
        const std::uint64_t n = std::min<std::uint64_t>(chunk.size() / width * width, size - written);
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
        written += n;
    }
    return path;
}

std::string TableFile(std::uint64_t count) {
    const std::string path = benchFolder() + "/table-" + std::to_string(count) + ".nkw";
    std::error_code ec;
    // The lines vary in length, so the right size is not known here; any non-empty file under the
    // final name is taken as whole, which relies on the rename below.
    if (fs::exists(path, ec) && fs::file_size(path, ec) > 0)
        return path;
    // The lines are formatted into a big buffer written in one call per
    // buffer: fprintf per line takes minutes for a hundred million lines.
    // Written under another name and renamed once complete, so that a run
    // stopped halfway leaves no short file to be taken for the whole.
    const std::string partial = path + ".partial";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr)
        throw std::runtime_error("the table file could not be made");
    std::mt19937 rng(7);
    std::vector<char> buffer(4u << 20);
    // Twenty digits of a 64-bit number, the equals sign, ten digits of a 32-bit one and the line
    // end: with 33 bytes free, to_chars cannot run out of room.
    constexpr std::size_t kLongestLine = 20 + 1 + 10 + 2;
    std::size_t used = 0;
    bool written = true;
    for (std::uint64_t i = 1; i <= count; ++i) {
        if (buffer.size() - used < kLongestLine) {
            written = written && std::fwrite(buffer.data(), 1, used, out) == used;
            used = 0;
        }
        char* at = buffer.data() + used;
        char* const end = buffer.data() + buffer.size();
        at = std::to_chars(at, end, i).ptr; // as "%llu=%u\r\n" writes it
        *at++ = '=';
        at = std::to_chars(at, end, static_cast<unsigned>(rng() % 100000)).ptr;
        *at++ = '\r';
        *at++ = '\n';
        used = static_cast<std::size_t>(at - buffer.data());
    }
    written = written && std::fwrite(buffer.data(), 1, used, out) == used;
    // fclose comes first in the condition so that the file is closed even after a failed write; it
    // also flushes, so its own failure counts.
    written = std::fclose(out) == 0 && written;
    if (!written || (fs::rename(partial, path, ec), ec))
        throw std::runtime_error("the table file could not be written");
    return path;
}

bool DropFromCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::fdatasync(fd); // dirty pages are not dropped
    // A length of 0 means up to the end of the file. The call returns its error number directly,
    // so 0 is success.
    const bool dropped = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped;
}

bool DropAllCaches() {
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3";
    // Without the flush the text could still sit in the stream's buffer, and a refused write would
    // not show in the result.
    drop.flush();
    return static_cast<bool>(drop);
}

void ReadIntoCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::vector<char> buffer(4u << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

std::uint64_t CachedBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st {};
    std::uint64_t cached = 0;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        // A mapping that is never touched: mincore only looks at the cache.
        const auto size = static_cast<std::size_t>(st.st_size);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            const long page = ::sysconf(_SC_PAGESIZE);
            // One byte per page, rounded up: 4097 bytes on 4096-byte pages need two. mincore sets
            // the low bit of each resident page's byte.
            std::vector<unsigned char> resident((size + page - 1) / page);
            if (::mincore(map, size, resident.data()) == 0)
                for (const unsigned char r : resident)
                    cached += (r & 1) ? static_cast<std::uint64_t>(page) : 0;
            ::munmap(map, size);
        }
    }
    ::close(fd);
    // The last page was counted whole: a fully cached file of 4097 bytes adds up to 8192 and is
    // cut back to 4097.
    return std::min<std::uint64_t>(cached, static_cast<std::uint64_t>(st.st_size));
}

std::uint64_t ResidentBytes() { return statusField("VmRSS:"); }
std::uint64_t PeakResidentBytes() { return statusField("VmHWM:"); }

int RunLeavingOut1G(int argc, char** argv) {
    bool filtered = false;
    // Looked for before Initialize, which takes the flags it knows out of argv.
    for (int i = 1; i < argc; ++i)
        filtered = filtered || std::string(argv[i]).rfind("--benchmark_filter", 0) == 0;
    benchmark::Initialize(&argc, argv);
    // The leading minus runs the benchmarks whose names do not match. Any filter given by the user
    // replaces this one, so "Change" also selects BM_1G_Change4GiBAndSave.
    if (!filtered)
        benchmark::SetBenchmarkFilter("-1G");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Runs dd as the system's own copy, synced as a save is; the seconds it took.
double CopyWithDd(const std::string& from, const std::string& to) {
    // argv needs writable char pointers, so the arguments are named strings that outlive the
    // spawn.
    std::string program = "dd", in = "if=" + from, out = "of=" + to, block = "bs=4M", sync = "conv=fsync",
                quiet = "status=none";
    char* argv[] = {program.data(), in.data(), out.data(), block.data(), sync.data(), quiet.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "dd", nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("dd could not be started");
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The exit code means something only after a normal exit, so a dd ended by a signal is caught
    // first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("dd failed");
    return seconds;
}

} // namespace bench
