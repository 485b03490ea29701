// What the program's dialogs share: their font. Their place on the screen is
// dialogs/window_placement.h's.
#pragma once

#include <QFont>

#include <initializer_list>

class QLabel;

// The dialogs are laid out in fixed pixels for "MS Sans Serif" at 11 pixels.
// Where that font is missing, the system's dialog font takes its place at the
// same height, narrowed until every fixed-width text fits its box: the wider
// faces would otherwise cut the sentences off.
QFont DialogFont(std::initializer_list<const QLabel*> fixedBoxes);
