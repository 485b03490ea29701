#include "document/linux/system_calls.h"

#include "document/linux/test_hooks.h"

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

Plan& planOf(Call call) { return plans[static_cast<int>(call)]; }

} // namespace

namespace fault {

std::atomic<bool> watching{false};

// No instrumentation: the finishing process of a save calls the wrappers
// on a stack of its own, sharing this process's memory (replacing_file.cpp).
__attribute__((no_sanitize("address", "undefined"))) int Injected(Call call) noexcept {
    Plan& plan = planOf(call);
    const std::uint64_t n = plan.reached.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::uint64_t at = plan.failAt.load(std::memory_order_relaxed);
    if (at == 0 || n < at || (n > at && !plan.andAfter.load(std::memory_order_relaxed)))
        return 0;
    return plan.error.load(std::memory_order_relaxed);
}

} // namespace fault

void FailNthCallForTesting(Call call, std::uint64_t n, int err, bool andAfter) {
    Plan& plan = planOf(call);
    plan.error = err;
    plan.andAfter = andAfter;
    plan.failAt = n;
    fault::watching = true;
}

void WatchCallsForTesting() { fault::watching = true; }

std::uint64_t CallsReachedForTesting(Call call) { return planOf(call).reached.load(); }

void ResetCallsForTesting() {
    fault::watching = false;
    for (Plan& plan : plans) {
        plan.failAt = 0;
        plan.andAfter = false;
        plan.error = 0;
        plan.reached = 0;
    }
}

} // namespace vendramo::sys
