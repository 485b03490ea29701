/*
 * Runs one job at a time on a single thread, which sleeps until a job or the order to quit
 * arrives. Start and Stop change the one waiting job under the mutex and raise stop_, which the
 * running job polls without the lock. Results go out through deliver_ with the job's number.
 */
#include "app/figures_worker.h"

#include "document/analysis/value_overview.h"

#include <chrono>

FiguresWorker::FiguresWorker(Deliver deliver) : deliver_(std::move(deliver)), thread_([this] { run(); }) {}

FiguresWorker::~FiguresWorker() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        // join() waits for the job under way, so it is told to stop first.
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void FiguresWorker::Start(std::shared_ptr<const vendramo::PieceList> rows, vendramo::RowIndex first,
                          vendramo::RowIndex end, std::shared_ptr<const vendramo::ValueSummaries> summaries,
                          std::uint64_t job) {
    {
        std::lock_guard lock(mutex_);
        next_ = Job{std::move(rows), first, end, std::move(summaries), job};
        stop_ = true;
    }
    wake_.notify_one();
}

void FiguresWorker::Stop() {
    std::lock_guard lock(mutex_);
    next_.reset();
    stop_ = true;
}

void FiguresWorker::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return quit_ || next_; });
        if (quit_)
            return;
        const Job job = std::move(*next_);
        // A moved-from optional still holds a value; without the reset the same job would be taken
        // again.
        next_.reset();
        // Lowered while the lock is held, so a later Start or Stop raises it again for this job.
        stop_ = false;
        lock.unlock();
        work(job);
        lock.lock();
    }
}

// No exception leaves the thread: a stop ends the work quietly, a file that
// cannot be read (the window tells of that itself) is told as a failure.
void FiguresWorker::work(const Job& job) {
    using Clock = std::chrono::steady_clock;
    auto lastReport = Clock::now();
    const vendramo::Progress progress([&](std::uint64_t done, std::uint64_t total) {
        if (stop_)
            return false;
        const auto now = Clock::now();
        // Reports come at least 100 ms apart, and a zero total is never divided by; 250 of 1000
        // gives 25.
        if (total > 0 && now - lastReport >= std::chrono::milliseconds(100)) {
            lastReport = now;
            deliver_(Result{job.id, std::nullopt, static_cast<int>(done * 100 / total), false});
        }
        return true;
    });
    try {
        auto figures = vendramo::ComputeFigures(*job.rows, {job.first, job.end}, job.summaries.get(), progress);
        // A stop may come after the last progress call, and the figures are then dropped.
        if (!stop_)
            deliver_(Result{job.id, std::move(figures), 100, false});
    } catch (const vendramo::Cancelled&) {
    } catch (...) {
        if (!stop_)
            deliver_(Result{job.id, std::nullopt, 0, true});
    }
}
