// Before a file is opened: when an earlier save into the file itself was
// interrupted (the program killed, the machine stopped), the copy of the
// file from before that save is still there. The user chooses to restore
// the file from it, to open the file as it is and drop the copy, or not to
// open the file. Where the file was changed since, the copy is not put back
// over the newer bytes but may be kept as a file of its own beside it
// ("NAME.old.EXT"); where the copy is gone, the user is told that the file
// may be damaged.
//
// A record of such a save that does not prove itself (unreadable, another
// user's, damaged, or naming a copy where the program puts none) is not
// obeyed: the file opens as it is, and the notice bar tells what was found.
#pragma once

#include "document/files/interrupted_save.h"

#include <QString>

#include <optional>

class QWidget;

namespace interrupted_save_question {

// Asks when there is such a copy for the file `name`, opened as `file`, and
// does what the user chose. A restore puts the bytes back into the file
// opened, which is then read as restored. Gives back whether the file may
// now be opened: false for Cancel and for a restore that failed, which says
// why in an error box and leaves the file and the copy where they were. A
// restore that put the file back but could not remove the copy says so,
// and the file is opened.
// A record found and not obeyed is given back in `unproven`: nothing is
// asked about it.
bool AskBeforeOpening(QWidget& window, const QString& name, const vendramo::ReadOnlyFile& file,
                      std::optional<vendramo::UnprovenRecord>* unproven = nullptr);

// The notice bar's text for such a record of the file `name`: what was
// found, where, and where a copy of the file's old bytes may be.
QString UnprovenRecordNotice(const QString& name, const vendramo::UnprovenRecord& record);

} // namespace interrupted_save_question
