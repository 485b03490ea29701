// The program's folders among the user's own: $VARIABLE/vendramo, or
// ~/underHome/vendramo where the variable is unset or not an absolute path
// (as the XDG base directories go: XDG_STATE_HOME and .local/state,
// XDG_CACHE_HOME and .cache). Only the name: whoever uses one makes it and
// checks that it is the user's.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace vendramo {

inline std::optional<std::string> ProgramFolderOfUser(const char* variable, const char* underHome) {
    if (const char* base = std::getenv(variable); base && base[0] == '/')
        return std::string(base) + "/vendramo";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const struct passwd* me = ::getpwuid(::geteuid());
        home = me ? me->pw_dir : nullptr;
    }
    if (!home || home[0] != '/')
        return std::nullopt;
    return std::string(home) + "/" + underHome + "/vendramo";
}

} // namespace vendramo
