// How long work (reading a file, detecting the type, writing a file) tells
// how far it has got, and learns whether it may go on. The core knows
// nothing of threads or windows: whoever runs the work answers the callback,
// for instance from a flag that a Cancel button sets.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace vendramo {

// done and total are in the work's own units (bytes, rows); total is 0 when
// the work cannot know it. The answer is whether the work may go on.
using ProgressCallback = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Thrown by work whose callback said stop. The work drops whatever it was
// making; a file it was to replace is left as it was.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "Cancelled"; }
};

class Progress {
public:
    Progress() = default; // tells no one, never stops
    explicit Progress(ProgressCallback callback);

    // Throws Cancelled when the callback says stop. Work reports at least at
    // its start and at its end, and often enough between that a stop takes
    // effect within a few milliseconds.
    void Report(std::uint64_t done, std::uint64_t total) const;

    // The same callback for one step of a longer piece of work: the step's
    // own reports move this one's from `first` to `first + size` out of `whole`.
    Progress Part(std::uint64_t first, std::uint64_t size, std::uint64_t whole) const;

private:
    struct Step {
        std::shared_ptr<const Step> outer;
        std::shared_ptr<const ProgressCallback> callback; // the outermost step's
        std::uint64_t first = 0, size = 0, whole = 0;
    };
    explicit Progress(std::shared_ptr<const Step> step) : step_(std::move(step)) {}

    std::shared_ptr<const Step> step_;
};

// For loops that go through many small items (rows, records): reports once
// every `kEvery` items, so that counting costs next to nothing.
class ProgressCounter {
public:
    static constexpr std::uint64_t kEvery = 1u << 16;

    ProgressCounter(const Progress& progress, std::uint64_t total);

    void Add(std::uint64_t items) {
        done_ += items;
        if (done_ >= next_)
            report();
    }
    void Finish() const { progress_.Report(total_, total_); }

private:
    void report();

    Progress progress_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    std::uint64_t next_ = kEvery;
};

} // namespace vendramo
