#include "document/files/linux/user_folders.h"

#include "document/errors.h"

#include <cerrno>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vendramo {

namespace {

bool isOwnFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Whether `base` (absolute) is a folder of this user's own, or would be
// made inside one or inside a sticky folder (as /tmp is).
bool mayBeOwnBase(std::string base) {
    for (;;) {
        struct stat st;
        if (::stat(base.c_str(), &st) == 0)
            return st.st_uid == ::geteuid() || (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0);
        const std::size_t slash = base.find_last_of('/');
        if (errno != ENOENT || slash == std::string::npos || base == "/")
            return false;
        base = slash == 0 ? std::string("/") : base.substr(0, slash);
    }
}

// Another user, by name where the system knows one.
std::string userName(uid_t uid) {
    if (const struct passwd* user = ::getpwuid(uid))
        return user->pw_name;
    return "uid " + std::to_string(uid);
}

// What is wrong with `path` as a home of this user's.
std::string homeFault(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return "\"" + path + "\" cannot be used: " + systemErrorText(errno);
    if (!S_ISDIR(st.st_mode))
        return "\"" + path + "\" is not a folder";
    return "\"" + path + "\" belongs to another user (" + userName(st.st_uid) + ")";
}

// Makes each missing folder of `path` (absolute), each only inside a folder
// of this user's own or a sticky one. 0, or why not.
int makeFolders(const std::string& path, std::string& reason) {
    std::string parent = "/";
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        struct stat st;
        if (!part.empty() && part != parent && ::lstat(part.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                const int err = errnoOr(EIO);
                reason = "it cannot be created: " + systemErrorText(err);
                return err;
            }
            struct stat above;
            if (::stat(parent.c_str(), &above) != 0 ||
                (above.st_uid != ::geteuid() && (above.st_mode & S_ISVTX) == 0)) {
                reason =
                    "it cannot be created: \"" + parent + "\" belongs to another user (" + userName(above.st_uid) + ")";
                return EACCES;
            }
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                const int err = errnoOr(EIO);
                reason = "it cannot be created: " + systemErrorText(err);
                return err;
            }
        }
        if (at == std::string::npos)
            return 0;
        parent = part.empty() ? std::string("/") : part;
    }
}

} // namespace

UserFolder ProgramFolderOfUser(const char* variable, const char* underHome, bool create) {
    UserFolder folder;
    // Root given a user's variables (sudo -E) keeps to its own folders; a
    // user's own variable is taken as set, and what is wrong with it told.
    if (const char* base = std::getenv(variable); base && base[0] == '/' && (::geteuid() != 0 || mayBeOwnBase(base))) {
        folder.path = std::string(base) + "/vendramo";
    } else {
        const char* home = std::getenv("HOME");
        const bool homeSet = home && home[0] == '/';
        const struct passwd* me = ::getpwuid(::geteuid());
        const std::string own = me && me->pw_dir && me->pw_dir[0] == '/' ? me->pw_dir : "";
        std::string chosen;
        if (homeSet && isOwnFolder(home))
            chosen = home;
        else if (!own.empty() && isOwnFolder(own))
            chosen = own;
        if (chosen.empty()) {
            const std::string named = homeSet ? home : !own.empty() ? own : "~";
            folder.path = named + "/" + underHome + "/vendramo";
            folder.error = ENOENT;
            folder.reason = homeSet ? "the home folder " + homeFault(home)
                                    : std::string(home ? "HOME is not an absolute path" : "HOME is not set");
            if (own.empty())
                folder.reason += ", and the system names no home folder for this user";
            else if (!homeSet || own != home)
                folder.reason += ", and this user's home folder " + homeFault(own);
            return folder;
        }
        folder.path = chosen + "/" + underHome + "/vendramo";
    }
    if (create)
        if (const int err = makeFolders(folder.path, folder.reason)) {
            folder.error = err;
            return folder;
        }
    struct stat st;
    if (::lstat(folder.path.c_str(), &st) != 0) {
        folder.error = errnoOr(EIO);
        folder.reason =
            folder.error == ENOENT ? "it does not exist" : "it cannot be used: " + systemErrorText(folder.error);
        return folder;
    }
    // Someone else's folder (or a link to one) could hand what is kept in
    // it to others: it is not used.
    folder.error = EACCES;
    if (S_ISLNK(st.st_mode))
        folder.reason = "it is a symbolic link";
    else if (!S_ISDIR(st.st_mode))
        folder.reason = "it is not a folder";
    else if (st.st_uid != ::geteuid())
        folder.reason = "it belongs to another user (" + userName(st.st_uid) + ")";
    else
        folder.error = 0;
    folder.mode = st.st_mode & 07777;
    return folder;
}

} // namespace vendramo
