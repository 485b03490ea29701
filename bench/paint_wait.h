// Waits until a widget has been painted, which is when the user sees it.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

#include <stdexcept>

// The filter only sets a flag, so one object serves many waits: reset(), cause a repaint, then
// wait().
class PaintWait : public QObject {
public:
    explicit PaintWait(QWidget* widget) { widget->installEventFilter(this); }

    // Without this, a paint already seen makes the next wait() return at once.
    void reset() { painted_ = false; }
    void wait() {
        QElapsedTimer timer;
        timer.start();
        while (!painted_) {
            if (timer.elapsed() > 20000)
                throw std::runtime_error("the widget was never painted");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted_ = true;
        // False passes the event on, so the widget still paints; wait() looks at the flag only
        // after processEvents() returns, when that painting is done.
        return false;
    }

private:
    bool painted_ = false;
};
