#include "views/overview/overview_filler.h"

#include <algorithm>
#include <chrono>
#include <exception>

using vendramo::ComputeBand;
using vendramo::OverviewBand;

using vendramo::RowIndex;
using vendramo::RowRange;

namespace {

// Rows summarised between two looks at the queue: about a millisecond of
// records, a few of a table file's lines.
constexpr std::uint64_t kRowsPerStep = 1u << 20;

} // namespace

OverviewFiller::OverviewFiller(Deliver deliver) : deliver_(std::move(deliver)), thread_([this] { run(); }) {}

OverviewFiller::~OverviewFiller() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        newer_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void OverviewFiller::Fill(std::shared_ptr<const vendramo::PieceList> rows, int bands, RowRange changed,
                          std::uint64_t job) {
    {
        std::lock_guard lock(mutex_);
        Job next{std::move(rows), bands, changed, job};
        if (next_) {
            // Both changes stand: the rows from the first of them to the
            // last, to the end when either went there.
            next.changed = RowRange(std::min(changed.begin(), next_->changed.begin()),
                                    std::max(changed.end(), next_->changed.end()));
        }
        next_ = std::move(next);
        paused_ = false;
        newer_ = true;
    }
    wake_.notify_one();
}

void OverviewFiller::Pause() {
    {
        std::lock_guard lock(mutex_);
        next_.reset();
        paused_ = true;
        newer_ = true;
    }
    wake_.notify_one();
}

void OverviewFiller::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return quit_ || next_ || paused_ || (building_ && rows_); });
        if (quit_)
            return;
        if (paused_) {
            paused_ = false;
            newer_ = false;
            lock.unlock();
            rows_.reset(); // the rows, and the files they hold, go with the window's
            summaries_->Clear();
            bands_.clear();
            building_ = false;
            allStale_ = true;
            lock.lock();
            continue;
        }
        if (next_) {
            Job job = std::move(*next_);
            next_.reset();
            newer_ = false;
            lock.unlock();
            take(std::move(job));
        } else {
            lock.unlock();
            buildStep();
        }
        lock.lock();
    }
}

// No exception may leave the thread: a file that cannot be read any more
// (the window tells of that itself) stops the summaries until the next Fill.
void OverviewFiller::take(Job job) {
    try {
        const bool sameShape =
            rows_ && job.rows->count() == rows_->count() && static_cast<std::size_t>(job.bands) == bands_.size();
        rows_ = std::move(job.rows);
        job_ = job.id;
        summaries_->Follow(*rows_);
        building_ = !summaries_->complete();
        if (!sameShape || allStale_) {
            bands_.assign(static_cast<std::size_t>(std::max(job.bands, 0)), OverviewBand{});
            allStale_ = !computeBands(RowRange::From(RowIndex(0)), false);
        } else {
            allStale_ = !computeBands(job.changed, false);
        }
        if (!allStale_)
            deliver();
    } catch (...) {
        building_ = false;
        allStale_ = true;
    }
}

// Recomputes the bands that hold any of the changed rows; only those still
// estimated when `estimatedOnly`. False when a newer job stopped it.
bool OverviewFiller::computeBands(RowRange changed, bool estimatedOnly) {
    const int count = static_cast<int>(bands_.size());
    const std::int64_t rows = rows_->count();
    for (int b = 0; b < count; ++b) {
        const RowRange band = vendramo::BandRows(rows, count, b);
        if (band.end() <= changed.begin())
            continue;
        if (band.begin() >= changed.end())
            break;
        if (estimatedOnly && !bands_[static_cast<std::size_t>(b)].estimated)
            continue;
        if (newer_)
            return false;
        bands_[static_cast<std::size_t>(b)] = ComputeBand(*rows_, *summaries_, count, b);
    }
    return true;
}

void OverviewFiller::buildStep() {
    try {
        building_ = summaries_->BuildSome(kRowsPerStep) && !summaries_->complete();
        const auto now = std::chrono::steady_clock::now();
        if (!building_ || now - lastPicture_ >= std::chrono::milliseconds(kPictureMilliseconds)) {
            if (computeBands(RowRange::From(RowIndex(0)), true))
                deliver();
            else
                allStale_ = true;
        }
    } catch (...) {
        building_ = false;
        allStale_ = true;
    }
}

void OverviewFiller::deliver() {
    auto picture = std::make_shared<Picture>();
    picture->job = job_;
    picture->rowCount = rows_->count();
    picture->bands = bands_;
    picture->complete = summaries_->complete() &&
                        std::none_of(bands_.begin(), bands_.end(), [](const OverviewBand& b) { return b.estimated; });
    lastPicture_ = std::chrono::steady_clock::now();
    deliver_(std::move(picture));
}
