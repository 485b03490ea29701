// What the tests of Linux's files may set to reach paths that this machine's
// file systems would not take otherwise. The portable files have no such
// paths.
#pragma once

#include "document/linux/system_calls.h"

#include <cstdint>

namespace vendramo {

// Behave as on a file system that has no unnamed files, so that
// ReplacingFile writes a named temporary file.
void RefuseUnnamedFilesForTesting(bool refuse);

namespace sys {

// Makes the n-th call (from 1) of a kind, counted from the last reset, fail
// with err as a failing or full disk would: EIO, ENOSPC. With andAfter,
// every later call of that kind fails too, as on a disk that is gone.
// Several kinds may be armed at once. Counting starts with the first arming.
void FailNthCallForTesting(Call call, std::uint64_t n, int err, bool andAfter = false);
// Counts the calls without making any fail.
void WatchCallsForTesting();
// How many calls of a kind were made since the last reset, while watched.
std::uint64_t CallsReachedForTesting(Call call);
// Nothing fails any more, nothing is counted, and the counts start again.
void ResetCallsForTesting();

} // namespace sys

} // namespace vendramo
