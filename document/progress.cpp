/*
 * Carries reports from nested steps out to one callback. Part links a step to its outer one, and
 * Report walks those links, rescaling at each, until the step holding the callback answers or
 * Cancelled is thrown.
 */
#include "document/progress.h"

#include <algorithm>

namespace vendramo {

Progress::Progress(ProgressCallback callback) {
    // With no callback step_ stays null, so Report does nothing and Part gives back an equally
    // silent Progress.
    if (!callback)
        return;
    auto step = std::make_shared<Step>();
    step->callback = std::make_shared<const ProgressCallback>(std::move(callback));
    step_ = std::move(step);
}

void Progress::Report(std::uint64_t done, std::uint64_t total) const {
    for (const Step* step = step_.get(); step; step = step->outer.get()) {
        if (step->callback) {
            if (!(*step->callback)(done, total))
                throw Cancelled();
            return;
        }
        // Within the outer work: first + size * done / total out of whole,
        // in finer units than whole's, so that a few large steps still move
        // smoothly.
        constexpr std::uint64_t kFine = 1'000'000;
        const double share = total == 0 ? 0.0 : static_cast<double>(std::min(done, total)) / static_cast<double>(total);
        // Part(50, 25, 100) reporting 1 of 2 has share 0.5, so it passes on 62'500'000 of
        // 100'000'000.
        done = static_cast<std::uint64_t>((static_cast<double>(step->first) + share * static_cast<double>(step->size)) *
                                          static_cast<double>(kFine));
        total = step->whole * kFine;
    }
}

Progress Progress::Part(std::uint64_t first, std::uint64_t size, std::uint64_t whole) const {
    if (!step_)
        return {};
    auto step = std::make_shared<Step>();
    step->outer = step_;
    step->first = first;
    step->size = size;
    step->whole = whole;
    return Progress(std::move(step));
}

ProgressCounter::ProgressCounter(const Progress& progress, std::uint64_t total) : progress_(progress), total_(total) {
    progress_.Report(0, total_);
}

// Counts on from done_, so one Add of 200'000 items reports once and the next report is due at
// 265'536.
void ProgressCounter::report() {
    progress_.Report(std::min(done_, total_), total_);
    next_ = done_ + kEvery;
}

} // namespace vendramo
