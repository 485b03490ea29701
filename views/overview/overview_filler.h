// The thread that works out what the value overview draws, so that the
// window never waits for it.
//
// The overview hands it snapshots of the table's rows with the rows that
// changed. It recomputes the pixels those rows fall in (every pixel when
// rows came or went, or the pixels' number changed), hands the picture back
// at once, and then summarises the sources the rows stand on, handing back
// sharper pictures as it goes: coarse first, exact at the end.
#pragma once

#include "document/analysis/value_overview.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class OverviewFiller {
public:
    struct Picture {
        std::uint64_t job = 0; // the Fill it answers
        std::int64_t rowCount = 0;
        std::vector<vendramo::OverviewBand> bands;
        bool complete = false; // every band exact
    };
    // Called on the filler's thread.
    using Deliver = std::function<void(std::shared_ptr<const Picture>)>;

    explicit OverviewFiller(Deliver deliver);
    ~OverviewFiller(); // stops the thread; no picture is delivered after it
    OverviewFiller(const OverviewFiller&) = delete;
    OverviewFiller& operator=(const OverviewFiller&) = delete;

    // Draws the snapshot's rows in `bands` pixels. The `changed` rows
    // changed since the last Fill (it may run past the end: RowRange::From).
    // A Fill not yet taken up is merged into this one.
    void Fill(std::shared_ptr<const vendramo::PieceList> rows, int bands, vendramo::RowRange changed,
              std::uint64_t job);
    // Stops work until the next Fill, and lets go of the rows.
    void Pause();

    // The summaries this thread builds, for readers on other threads (the
    // figures of a selection): one set, shared, never a second copy.
    std::shared_ptr<const vendramo::ValueSummaries> summaries() const noexcept { return summaries_; }

    // How often a picture is handed back while the summaries are built.
    static constexpr int kPictureMilliseconds = 100;

private:
    struct Job {
        std::shared_ptr<const vendramo::PieceList> rows;
        int bands = 0;
        vendramo::RowRange changed;
        std::uint64_t id = 0;
    };

    void run();
    void take(Job job);
    bool computeBands(vendramo::RowRange changed, bool estimatedOnly);
    void buildStep();
    void deliver();

    Deliver deliver_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> next_; // waiting to be taken up
    bool paused_ = false;
    bool quit_ = false;
    std::atomic<bool> newer_{false}; // a job waits: the work under way may stop

    // The filler's own, touched only by its thread.
    std::shared_ptr<const vendramo::PieceList> rows_;
    // Built only by this thread; shared with readers (summaries()).
    const std::shared_ptr<vendramo::ValueSummaries> summaries_ = std::make_shared<vendramo::ValueSummaries>();
    std::vector<vendramo::OverviewBand> bands_;
    std::uint64_t job_ = 0;
    bool allStale_ = true;  // some band was left out: recompute every band
    bool building_ = false; // summaries remain to be built
    std::chrono::steady_clock::time_point lastPicture_;

    std::thread thread_; // last: starts once the rest is made
};
