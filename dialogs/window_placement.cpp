#include "dialogs/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QShowEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// How long a window manager may take to frame the window, how often its
// place is checked afterwards, and how many times.
constexpr int kFrameWait = 1500;
constexpr int kCheckInterval = 50;
constexpr int kChecks = 40;

QMargins frameOf(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

} // namespace

QSize FrameExtra(const QWidget& window) {
    if (!window.windowHandle())
        return {};
    const QMargins frame = frameOf(window);
    return {std::max(0, frame.left() + frame.right()), std::max(0, frame.top() + frame.bottom())};
}

QPoint CentredCorner(QSize outer, const QRect& area) {
    return {area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2};
}

void CentreOnScreen(QWidget& window) {
    if (const QScreen* where = window.screen())
        window.move(CentredCorner(window.frameGeometry().size(), where->availableGeometry()));
}

void CentreWhenShown(QWidget& dialog, const QShowEvent& event) {
    if (!event.spontaneous() && !dialog.testAttribute(Qt::WA_Moved) && dialog.parentWidget()) {
        CentreOver(dialog, *dialog.parentWidget());
        dialog.setAttribute(Qt::WA_Moved, false);
    }
}

void CentreOver(QWidget& dialog, const QWidget& parent) {
    const QWidget& window = *parent.window();
    // The frame's margins are zero while the window manager has not drawn it.
    QRect frame = dialog.frameGeometry();
    frame.translate(window.geometry().center() - dialog.geometry().center());
    if (const QScreen* screen = window.screen()) {
        const QRect area = screen->availableGeometry();
        frame.moveRight(std::min(frame.right(), area.right()));
        frame.moveBottom(std::min(frame.bottom(), area.bottom()));
        frame.moveLeft(std::max(frame.left(), area.left()));
        frame.moveTop(std::max(frame.top(), area.top()));
    }
    dialog.move(frame.topLeft());
}

// --- the main window's first place -------------------------------------------

FirstPlacement::FirstPlacement(QWidget& window, QSize outerSize)
    : QObject(&window), window_(window), outerSize_(outerSize) {
    check_.setInterval(kCheckInterval);
    connect(&check_, &QTimer::timeout, this, &FirstPlacement::check);
    window_.installEventFilter(this);
}

bool FirstPlacement::eventFilter(QObject* watched, QEvent* e) {
    if (watched != &window_)
        return false;
    const auto type = e->type();
    if (type == QEvent::Show && !shownOnce_) {
        shownOnce_ = true;
        firstShown();
    } else if (framePending_ &&
               (type == QEvent::Paint || type == QEvent::Move || type == QEvent::Resize ||
                type == QEvent::WindowActivate) &&
               !FrameExtra(window_).isNull()) {
        // The frame counts towards the outer size: place the window again.
        framePending_ = false;
        QMetaObject::invokeMethod(
            this, [this] { place(); }, Qt::QueuedConnection);
    }
    return false;
}

void FirstPlacement::firstShown() {
    place();
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        // Nothing will frame the window: where it is now is where it stays.
        QMetaObject::invokeMethod(
            this, [this] { finish(); }, Qt::QueuedConnection);
    } else {
        // A display without a window manager frames nothing either.
        QTimer::singleShot(kFrameWait, this, [this] {
            if (framePending_)
                finish();
        });
    }
}

void FirstPlacement::place() {
    const QSize extra = FrameExtra(window_);
    framePending_ = extra.isNull();
    window_.resize(outerSize_ - extra);
    if (const QScreen* where = window_.screen()) {
        frameCorner_ = CentredCorner(outerSize_, where->availableGeometry());
        moveFrameTo(frameCorner_);
    }
    emit sized();
    if (!framePending_) {
        // The window manager may still move the window as it finishes
        // framing it, or may not have heard of the move yet.
        checksLeft_ = kChecks;
        check_.start();
    }
}

// Puts the frame's outer corner at `corner`. The client area is placed from
// the frame the window system reports now: QWidget::move() would use the
// frame it last heard of, which just after framing is often none.
void FirstPlacement::moveFrameTo(QPoint corner) {
    QWindow* handle = window_.windowHandle();
    if (!handle || FrameExtra(window_).isNull()) {
        window_.move(corner);
        return;
    }
    const QMargins frame = handle->frameMargins();
    handle->setPosition(corner + QPoint(frame.left(), frame.top()));
}

void FirstPlacement::check() {
    const QMargins frame = frameOf(window_);
    if (window_.geometry().topLeft() == frameCorner_ + QPoint(frame.left(), frame.top())) {
        check_.stop();
        finish();
    } else if (--checksLeft_ > 0) {
        moveFrameTo(frameCorner_);
    } else {
        check_.stop(); // the window manager will not have it there
        finish();
    }
}

void FirstPlacement::finish() {
    if (done_)
        return;
    done_ = true;
    emit placed();
}
