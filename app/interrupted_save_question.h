// Before a file is opened: when an earlier save into the file itself was
// interrupted (the program killed, the machine stopped), the copy of the
// file from before that save is still there. The user chooses to restore
// the file from it, to open the file as it is and drop the copy, or not to
// open the file. Where the file was changed since, the copy is not put back
// over the newer bytes but may be kept as a file of its own beside it
// ("NAME.old.EXT"); where the copy is gone, the user is told that the file
// may be damaged.
#pragma once

#include <QString>

class QWidget;

namespace vendramo {
class ReadOnlyFile;
}

namespace interrupted_save_question {

// Asks when there is such a copy for the file `name`, opened as `file`, and
// does what the user chose. A restore puts the bytes back into the file
// opened, which is then read as restored. Gives back whether the file may
// now be opened: false for Cancel and for a restore that failed, which says
// why in an error box and leaves the file and the copy where they were. A
// restore that put the file back but could not remove the copy says so,
// and the file is opened.
bool AskBeforeOpening(QWidget& window, const QString& name, const vendramo::ReadOnlyFile& file);

} // namespace interrupted_save_question
