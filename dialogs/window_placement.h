// Where the program's windows go on the screen: the main window centred at
// its design size, message boxes centred on the screen, dialogs centred over
// their parent. The one place that knows about window frames.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>

class QEvent;
class QShowEvent;
class QWidget;

// How much the window manager's frame adds to a window's client area: none
// while it has not framed the window. Asked of the platform window each
// time: the widget's own idea of its frame is refreshed only now and then.
QSize FrameExtra(const QWidget& window);

// The top-left corner that centres something of size `outer` in `area`.
QPoint CentredCorner(QSize outer, const QRect& area);

// Centres the window, frame included, on the free area of its screen.
void CentreOnScreen(QWidget& window);

// Qt centres a dialog by guessing the size of the frame the window manager
// will draw round it; on X11 the guess leaves the dialog some forty pixels
// too high. Centring the client area over the parent's needs no guess, and
// the frames match anyway. Like Qt, keep the dialog on the parent's screen.
void CentreOver(QWidget& dialog, const QWidget& parent);

// For a dialog's showEvent, after QDialog's own: QDialog has placed the
// dialog by then, and the window is not mapped yet, so centring it over its
// parent costs no visible jump. A caller that moved the dialog itself keeps
// its position.
void CentreWhenShown(QWidget& dialog, const QShowEvent& event);

// Gives a main window, when it is first shown, its outer size (frame
// included) and a place centred on the screen, and keeps at it until the
// window manager lets it stay there. An X11 window manager frames the window
// only after it is shown, with no event of its own to say so, and may move it
// as it finishes: the placing is done again once the frame is there, and the
// place is checked until it holds.
class FirstPlacement : public QObject {
    Q_OBJECT
public:
    FirstPlacement(QWidget& window, QSize outerSize);

    // Whether the window has its place for good: framed and centred, or
    // shown where nothing frames it.
    bool isDone() const noexcept { return done_; }

signals:
    // The window was given its size for the frame it has now.
    void sized();
    void placed();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void firstShown();
    void place();
    void moveFrameTo(QPoint corner);
    void check();
    void finish();

    QWidget& window_;
    const QSize outerSize_;
    bool shownOnce_ = false;
    bool framePending_ = false; // shown, but the window manager has not framed it yet
    QPoint frameCorner_;        // where the frame's outer corner belongs
    QTimer check_;
    int checksLeft_ = 0;
    bool done_ = false;
};
