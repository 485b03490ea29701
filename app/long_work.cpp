#include "app/long_work.h"

#include "dialogs/progress_form.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace long_work {

namespace {

Watcher& watcher() {
    static Watcher instance;
    return instance;
}

int running = 0; // works under way, on the GUI thread's count

struct Running {
    Running() { ++running; }
    ~Running() { --running; }
};

// What the work's thread and this one share.
struct Shared {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::exception_ptr failure; // written by the work's thread before `finished`
};

// Holds back input while the work runs: keys, clicks, the wheel and
// shortcuts do nothing, so the table cannot change under the work, nor a
// second command start. Every window is held (a save can run from the
// save-changes question, whose buttons must wait too) but the progress
// dialog, whose Cancel button is the one thing to press. A modal progress
// dialog alone would not do: it shows only after a while.
class InputHold : public QObject {
public:
    InputHold() { qApp->installEventFilter(this); }
    ~InputHold() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType() || qobject_cast<TProgressForm*>(static_cast<QWidget*>(watched)->window()))
            return false;
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            event->accept(); // taken, so that no shortcut fires
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }
};

// The work's thread, joined however this function is left: asked to stop
// first, so that leaving early never waits for long.
class WorkThread {
public:
    WorkThread(std::shared_ptr<Shared> shared, std::function<void()> body)
        : shared_(std::move(shared)), thread_(std::move(body)) {}
    ~WorkThread() {
        shared_->stop = true;
        if (thread_.joinable())
            thread_.join();
    }
    void join() { thread_.join(); }

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace

void SetWatcherForTests(Watcher w) { watcher() = std::move(w); }

bool Busy() { return running > 0; }

void Run(QWidget& window, const QString& what, const QString& fileName,
         const std::function<void(const vendramo::Progress&)>& work) {
    auto shared = std::make_shared<Shared>();
    const Watcher watch = watcher();
    const vendramo::Progress progress([shared, watch](std::uint64_t done, std::uint64_t total) {
        if (watch)
            watch(done, total);
        shared->done.store(done, std::memory_order_relaxed);
        shared->total.store(total, std::memory_order_relaxed);
        return !shared->stop.load(std::memory_order_relaxed);
    });

    Running counted;
    InputHold hold;
    QEventLoop loop;
    QEventLoop* wake = &loop; // outlives the thread, which is joined first
    WorkThread thread(shared, [&work, &progress, shared, wake] {
        try {
            work(progress);
        } catch (...) {
            shared->failure = std::current_exception();
        }
        shared->finished = true;
        // Wakes the waiting loop; a quit that finds the loop not yet
        // running is caught by the checks of `finished` below.
        QMetaObject::invokeMethod(wake, "quit", Qt::QueuedConnection);
    });

    // Quiet at first: most work is over before anyone could read a dialog.
    QTimer quiet;
    quiet.setSingleShot(true);
    QObject::connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    quiet.start(kQuietMilliseconds);
    if (!shared->finished)
        loop.exec();

    if (!shared->finished) {
        TProgressForm dialog(what, fileName, &window);
        QObject::connect(&dialog, &TProgressForm::cancelRequested, [shared] { shared->stop = true; });
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &dialog, [&] {
            dialog.setProgress(shared->done.load(std::memory_order_relaxed),
                               shared->total.load(std::memory_order_relaxed));
            if (shared->finished)
                loop.quit();
        });
        tick.start(50);
        dialog.setProgress(shared->done, shared->total);
        dialog.show();
        while (!shared->finished)
            loop.exec();
    }
    thread.join();
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

} // namespace long_work
