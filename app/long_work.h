// Long work (reading, detecting, writing files) runs on a thread of its own
// while the window waits for it. The windows keep painting but take no
// input, so the table stays as the work found it; work that lasts longer
// than half a second shows a progress dialog whose Cancel button asks the
// work to stop. A failure of the work is carried back to this thread and
// thrown here again; a stop that the work obeyed throws vendramo::Cancelled.
// A Cancel that comes after the work's last report is too late: the work's
// result stands.
#pragma once

#include "document/progress.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class QWidget;

namespace long_work {

inline constexpr int kQuietMilliseconds = 500;

// Runs work(progress) on another thread and waits for it. The progress
// dialog, if it comes, shows over `window` and says `what` is done to
// `fileName`.
void Run(QWidget& window, const QString& what, const QString& fileName,
         const std::function<void(const vendramo::Progress&)>& work);

template <class Result>
Result Run(QWidget& window, const QString& what, const QString& fileName,
           const std::function<Result(const vendramo::Progress&)>& work) {
    std::optional<Result> result;
    Run(window, what, fileName, [&](const vendramo::Progress& progress) { result.emplace(work(progress)); });
    return std::move(*result);
}

// Whether some work is under way: the window then refuses to close.
bool Busy();

// For tests: called on the work's thread with every report, before the work
// learns whether it may go on, so that a test can hold the work at a point
// of its choosing. Set only while no work runs.
using Watcher = std::function<void(std::uint64_t done, std::uint64_t total)>;
void SetWatcherForTests(Watcher watcher);

} // namespace long_work
