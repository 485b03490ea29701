// The program's folders among the user's own: $VARIABLE/vendramo, or
// ~/underHome/vendramo where the variable is unset or not an absolute path
// (as the XDG base directories go: XDG_STATE_HOME and .local/state,
// XDG_CACHE_HOME and .cache).
//
// The home is HOME where that is a folder of the user's own, else the home
// the system gives the user (the password database's); and root takes the
// variable only where it names a folder of root's own, or one to be made
// inside such a folder or a sticky one: run as root with another user's
// environment (sudo -E), the program uses root's folders, never makes
// root's in the other user's home. A missing folder is made (0700) only
// inside a folder of the user's own or a sticky one (as /tmp is), so that
// nothing of this user's appears among another's files. A folder that is
// there is used only when it is a folder of the user's own, reached without
// a symbolic link; else the reason says why not, for the user. What others
// may do in it is for its user to judge (see mode).
#pragma once

#include <string>

namespace vendramo {

struct UserFolder {
    std::string path;   // the folder; where no home is known, as "~/..."
    int error = 0;      // 0 when it may be used, else an errno value
    std::string reason; // when it may not: why, for the user ("it is a symbolic link")
    unsigned mode = 0;  // its permission bits, when it is there: whoever uses it decides what others may do
};

// Names the program's folder and, with `create`, makes what is missing of it.
UserFolder ProgramFolderOfUser(const char* variable, const char* underHome, bool create);

} // namespace vendramo
