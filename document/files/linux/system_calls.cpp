/*
 * Holds the process-wide state behind the call wrappers: for each kind of call, a count and a plan
 * saying which call is to fail and with what error, plus one pointer to a recorder. While the
 * watching flag is on, a wrapper first asks Injected, which counts the call and either names an
 * error or lets it through; a call that then succeeds is passed to the trace function for it,
 * which forwards it to the recorder if one is set. The functions at the end arm, read and reset
 * this state.
 */
#include "document/files/linux/system_calls.h"

#include "document/files/linux/test_hooks.h"

#include <cerrno>

namespace vendramo::sys {

namespace {

// What a test asked of one kind of call, and how many of them were made.
struct Plan {
    std::atomic<std::uint64_t> reached{0};
    std::atomic<std::uint64_t> failAt{0}; // 0: none fails
    std::atomic<int> error{0};
    std::atomic<bool> andAfter{false};
};

Plan plans[kCallKinds];

std::atomic<CallRecorder*> recorder{nullptr};

// The enumerator's value is the index, so Call must stay numbered from 0 without gaps and
// kCallKinds must match its length.
Plan& planOf(Call call) { return plans[static_cast<int>(call)]; }

} // namespace

namespace fault {

std::atomic<bool> watching{false};

// No instrumentation: the finishing process of a save calls the wrappers
// on a stack of its own, sharing this process's memory (replacing_file.cpp).
__attribute__((no_sanitize("address", "undefined"))) int Injected(Call call) noexcept {
    Plan& plan = planOf(call);
    // fetch_add gives the count before this call, so n starts at 1. With failAt 3, calls 1 and 2
    // pass and call 3 fails; call 4 passes unless andAfter is set.
    const std::uint64_t n = plan.reached.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::uint64_t at = plan.failAt.load(std::memory_order_relaxed);
    if (at == 0 || n < at || (n > at && !plan.andAfter.load(std::memory_order_relaxed)))
        return 0;
    return plan.error.load(std::memory_order_relaxed);
}

} // namespace fault

namespace trace {

// Not instrumented, as Injected: the finishing process calls these too.
#define VENDRAMO_TELL(call)                                                                                            \
    if (CallRecorder* const r = recorder.load(std::memory_order_acquire)) {                                            \
        const int saved = errno;                                                                                       \
        r->call;                                                                                                       \
        errno = saved;                                                                                                 \
    }

// The macro reads the pointer once into a local, so a reset between the test and the use cannot
// make it null. The acquire load pairs with the store that arms the recorder, making what was set
// up before visible here.
__attribute__((no_sanitize("address", "undefined"))) void Opened(int dir, const char* path, int flags,
                                                                 int fd) noexcept {
    VENDRAMO_TELL(Opened(dir, path, flags, fd))
}
__attribute__((no_sanitize("address", "undefined"))) void Wrote(int fd, const void* data, std::size_t size,
                                                                off_t offset) noexcept {
    VENDRAMO_TELL(Wrote(fd, data, size, offset))
}
__attribute__((no_sanitize("address", "undefined"))) void Copied(int from, loff_t fromOffset, int to, loff_t toOffset,
                                                                 std::size_t size) noexcept {
    VENDRAMO_TELL(Copied(from, fromOffset, to, toOffset, size))
}
__attribute__((no_sanitize("address", "undefined"))) void Truncated(int fd, off_t length) noexcept {
    VENDRAMO_TELL(Truncated(fd, length))
}
__attribute__((no_sanitize("address", "undefined"))) void Allocated(int fd, int mode, off_t offset,
                                                                    off_t length) noexcept {
    VENDRAMO_TELL(Allocated(fd, mode, offset, length))
}
__attribute__((no_sanitize("address", "undefined"))) void Synced(int fd) noexcept { VENDRAMO_TELL(Synced(fd)) }
__attribute__((no_sanitize("address", "undefined"))) void Renamed(int fromDir, const char* from, int toDir,
                                                                  const char* to) noexcept {
    VENDRAMO_TELL(Renamed(fromDir, from, toDir, to))
}
__attribute__((no_sanitize("address", "undefined"))) void Linked(int fromDir, const char* from, int toDir,
                                                                 const char* to, int flags) noexcept {
    VENDRAMO_TELL(Linked(fromDir, from, toDir, to, flags))
}
__attribute__((no_sanitize("address", "undefined"))) void Unlinked(int dir, const char* path, int flags) noexcept {
    VENDRAMO_TELL(Unlinked(dir, path, flags))
}

#undef VENDRAMO_TELL

} // namespace trace

// The count goes on from where it stands: with 5 calls already reached, n = 7 fails the second
// call from now. An n of 0 makes none fail.
void FailNthCallForTesting(Call call, std::uint64_t n, int err, bool andAfter) {
    Plan& plan = planOf(call);
    plan.error = err;
    plan.andAfter = andAfter;
    plan.failAt = n;
    fault::watching = true;
}

void WatchCallsForTesting() { fault::watching = true; }

// Only the pointer is kept, so the recorder must outlive every call that may still tell it
// something.
void RecordCallsForTesting(CallRecorder* r) {
    recorder = r;
    fault::watching = true;
}

// Injected failures are included, since a call is counted before its outcome is decided.
std::uint64_t CallsReachedForTesting(Call call) { return planOf(call).reached.load(); }

void ResetCallsForTesting() {
    // Turned off before the plans are cleared, so that later calls bypass them and leave the fresh
    // counts at 0.
    fault::watching = false;
    recorder = nullptr;
    for (Plan& plan : plans) {
        plan.failAt = 0;
        plan.andAfter = false;
        plan.error = 0;
        plan.reached = 0;
    }
}

} // namespace vendramo::sys
