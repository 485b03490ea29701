// Works out the figures of a selection on a thread of its own, where the
// rows must be read rather than taken from the summaries, so that the
// window goes on taking input meanwhile. A newer selection stops the work
// under way: only the latest is ever worked out.
#pragma once

#include "document/analysis/selection_figures.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vendramo {
class ValueSummaries;
}

class FiguresWorker {
public:
    struct Result {
        std::uint64_t job = 0;
        std::optional<vendramo::RowFigures> figures; // none while under way, or when the rows could not be read
        int percent = 0;                             // of the rows to read, while under way
        bool failed = false;                         // a file could not give its rows
    };
    // Called on the worker's thread: with the progress now and then, and
    // with the figures once done. Never after the worker is destroyed.
    using Deliver = std::function<void(const Result&)>;

    explicit FiguresWorker(Deliver deliver);
    ~FiguresWorker(); // stops the work and the thread
    FiguresWorker(const FiguresWorker&) = delete;
    FiguresWorker& operator=(const FiguresWorker&) = delete;

    // Works out the figures of rows [first, end) of a snapshot of the rows,
    // in place of any work under way.
    void Start(std::shared_ptr<const vendramo::PieceList> rows, vendramo::RowIndex first, vendramo::RowIndex end,
               std::shared_ptr<const vendramo::ValueSummaries> summaries, std::uint64_t job);
    // Stops the work under way, if any.
    void Stop();

private:
    struct Job {
        std::shared_ptr<const vendramo::PieceList> rows;
        vendramo::RowIndex first, end;
        std::shared_ptr<const vendramo::ValueSummaries> summaries;
        std::uint64_t id = 0;
    };
    void run();
    void work(const Job& job);

    Deliver deliver_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> next_;
    bool quit_ = false;
    std::atomic<bool> stop_{false}; // the work under way is to stop
    std::thread thread_;            // last: starts once the rest is made
};
