#include "app/own_home.h"

#if defined(__unix__)

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

bool isOwnFolder(const char* path) {
    struct stat st;
    return path && path[0] == '/' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Whether `path` (absolute) is among another user's files: the nearest of
// it and its folders that is there belongs to another user and is not
// sticky (as /tmp is, where each user has folders of its own).
bool amongOthersFiles(std::string path) {
    for (;;) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0)
            return st.st_uid != ::geteuid() && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0);
        const std::size_t slash = path.find_last_of('/');
        if (errno != ENOENT || slash == std::string::npos || path == "/")
            return false;
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
}

} // namespace

void KeepToOwnHome() {
    const struct passwd* me = ::getpwuid(::geteuid());
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/' && !isOwnFolder(home) && me && isOwnFolder(me->pw_dir))
        ::setenv("HOME", me->pw_dir, 1);
    if (::geteuid() != 0)
        return;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
        if (const char* base = std::getenv(variable); base && base[0] == '/' && amongOthersFiles(base))
            ::unsetenv(variable);
}

#else

void KeepToOwnHome() {} // homes of one user's own are the system's business here

#endif
