// The plot's axes: where their ticks go, and how their numbers are written.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Whole-number ticks from lo to hi (both included), at steps of 1, 2 or 5
// times a power of ten, as few as keep at most `most` of them.
std::vector<std::int64_t> PlotTicks(std::int64_t lo, std::int64_t hi, int most);

// A number with its thousands set apart ("4 294 967 296"), as Russian texts
// write them, with no-break spaces so that it never wraps.
QString GroupedNumber(std::int64_t n);
