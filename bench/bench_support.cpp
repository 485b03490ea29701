#include "bench/bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

namespace {

std::string benchFolder() {
    const fs::path folder = fs::temp_directory_path() / "vendramo-bench";
    fs::create_directories(folder);
    return folder.string();
}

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
        if (width == 4) // keep the values within the signed 32-bit range, as real data would be
            for (std::size_t i = 3; i < chunk.size(); i += 4)
                chunk[i] &= 0x7f;
        const std::uint64_t n = std::min<std::uint64_t>(chunk.size() / width * width, size - written);
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
        written += n;
    }
    return path;
}

std::string TableFile(std::uint64_t count) {
    const std::string path = benchFolder() + "/table-" + std::to_string(count) + ".nkw";
    std::error_code ec;
    if (fs::exists(path, ec) && fs::file_size(path, ec) > 0)
        return path;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::mt19937 rng(7);
    for (std::uint64_t i = 1; i <= count; ++i)
        std::fprintf(out, "%llu=%u\r\n", static_cast<unsigned long long>(i), static_cast<unsigned>(rng() % 100000));
    std::fclose(out);
    return path;
}

std::uint64_t ResidentBytes() { return statusField("VmRSS:"); }
std::uint64_t PeakResidentBytes() { return statusField("VmHWM:"); }

int RunLeavingOut1G(int argc, char** argv) {
    bool filtered = false;
    for (int i = 1; i < argc; ++i)
        filtered = filtered || std::string(argv[i]).rfind("--benchmark_filter", 0) == 0;
    benchmark::Initialize(&argc, argv);
    if (!filtered)
        benchmark::SetBenchmarkFilter("-1G");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
