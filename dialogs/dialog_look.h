// What the program's dialogs share: their font and their place on the screen.
#pragma once

#include <QFont>

#include <initializer_list>

class QLabel;
class QShowEvent;
class QWidget;

// The dialogs are laid out in fixed pixels for "MS Sans Serif" at 11 pixels.
// Where that font is missing, the system's dialog font takes its place at the
// same height, narrowed until every fixed-width text fits its box: the wider
// faces would otherwise cut the sentences off.
QFont DialogFont(std::initializer_list<const QLabel*> fixedBoxes);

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
