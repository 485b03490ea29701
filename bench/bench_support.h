// Shared by the benchmarks: test files made on demand, and memory figures.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

inline constexpr std::uint64_t kTenMillion = 10'000'000;
inline constexpr std::uint64_t kOneGiB = 1ull << 30;

// Where a benchmark writes what it saves: beside the input files.
std::string OutputPath(const char* name);

// A typed file of `count` records of `width` bytes with varied values, made
// once in the temporary folder and reused by later runs.
std::string TypedFile(std::uint64_t count, int width);

// A table file of `count` lines "i=value", made once like TypedFile.
std::string TableFile(std::uint64_t count);

// Drops the file's pages from the system's cache (written first where dirty),
// so that the next read of it goes to the disk. Gives back false when the
// file could not be opened.
bool DropFromCache(const std::string& path);

// Drops every clean page of the system's cache, as after a reboot: the
// program's own libraries too. Needs root; gives back false otherwise.
bool DropAllCaches();

// Reads the whole file once, so that what follows finds it in the cache.
void ReadIntoCache(const std::string& path);

// How many of the file's bytes the system's cache holds now.
std::uint64_t CachedBytes(const std::string& path);

// The process's resident and peak resident memory, in bytes.
std::uint64_t ResidentBytes();
std::uint64_t PeakResidentBytes();

// Copies a file with dd (bs=4M conv=fsync), the system's own synced copy;
// gives back the seconds it took. Throws when dd fails.
double CopyWithDd(const std::string& from, const std::string& to);

// Runs the registered benchmarks; those named with "1G" want a gigabyte of
// disk and memory, and run only when a --benchmark_filter asks for them.
int RunLeavingOut1G(int argc, char** argv);

} // namespace bench
