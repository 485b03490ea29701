// Run as root with another user's environment (sudo -E keeps HOME and the
// XDG_ base variables), the program's settings, state and cache folders
// would be made by root inside that user's home, and from then on keep the
// user's own runs from using them. Before anything is read or written
// there, such a process takes its own user's home instead.
#pragma once

// Points HOME at this user's own home (the system's record of the user)
// where HOME names a folder of another user's; as root, also drops the XDG_
// base variables that name a folder among another user's files. Settings
// and the program's folders then go where this user's own runs find them.
// A user in its own home keeps its environment as it is.
void KeepToOwnHome();
