// Tests of what permission bits refuse need a process they bind: root reads
// and writes through them. Run as root, such tests become the unprivileged
// user nobody, for the length of a scope (UnprivilegedUser) or for good in a
// child process (RunInChildAs); run as a user, they stay who they are.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vendramo::test {

inline constexpr uid_t kNobodyUid = 65534;
inline constexpr gid_t kNobodyGid = 65534;

// The environment variable that names the test program's own state folders
// (see test_state_home.cpp).
inline constexpr const char* kTestStateBase = "VENDRAMO_TEST_STATE_BASE";

// Points XDG_STATE_HOME at the test program's state folder for `uid`, where
// the program has one: each user's saves keep their records in a folder of
// that user's own.
inline void UseTestStateHomeOf(uid_t uid) {
    const char* base = std::getenv(kTestStateBase);
    if (!base)
        return;
    const std::string home = std::string(base) + "/user-" + std::to_string(uid);
    ::setenv("XDG_STATE_HOME", home.c_str(), 1);
}

// While it lives, this process's real and effective user and group are
// nobody's when it ran as root (access() goes by the real ones); a user
// stays itself. The switch applies to every thread of the process; the
// saved user id stays root's, and with it the way back, which the
// destructor takes. Root first gives the
// folders named to nobody, so that the test can work in them as a user
// works in folders of its own. ok() says whether permission bits now bind
// the process; why() says why not, for a skip: root that cannot switch (no
// CAP_SETUID), or a user who passes through the bits (CAP_DAC_OVERRIDE).
class UnprivilegedUser {
public:
    explicit UnprivilegedUser(const std::vector<std::filesystem::path>& folders = {}) {
        if (::geteuid() == 0) {
            for (const auto& folder : folders)
                if (::chown(folder.c_str(), kNobodyUid, kNobodyGid) != 0) {
                    why_ =
                        "running as root, and cannot give " + folder.string() + " to nobody: " + std::strerror(errno);
                    return;
                }
            groups_.resize(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
            if (::getgroups(static_cast<int>(groups_.size()), groups_.data()) < 0) {
                why_ = std::string("running as root, and cannot read its groups: ") + std::strerror(errno);
                return;
            }
            touched_ = true;
            const gid_t nobodyGroup = kNobodyGid;
            if (::setgroups(1, &nobodyGroup) != 0 || ::setresgid(kNobodyGid, kNobodyGid, gid_t(-1)) != 0 ||
                ::setresuid(kNobodyUid, kNobodyUid, uid_t(-1)) != 0) {
                why_ = std::string("running as root, and cannot become nobody: ") + std::strerror(errno);
                restore();
                return;
            }
            switched_ = true;
            UseTestStateHomeOf(kNobodyUid);
        }
        if (bitsAreIgnored())
            why_ =
                "this process reads a file whose mode refuses it (CAP_DAC_OVERRIDE?): permission bits cannot be tested";
    }
    ~UnprivilegedUser() { restore(); }
    UnprivilegedUser(const UnprivilegedUser&) = delete;
    UnprivilegedUser& operator=(const UnprivilegedUser&) = delete;

    bool ok() const noexcept { return why_.empty(); }
    const std::string& why() const noexcept { return why_; }
    // Whether the process switched to nobody (it ran as root).
    bool switched() const noexcept { return switched_; }

private:
    void restore() noexcept {
        if (!touched_ || ::setresuid(ruid_, 0, uid_t(-1)) != 0)
            return;
        ::setresgid(rgid_, egid_, gid_t(-1));
        ::setgroups(groups_.size(), groups_.data());
        UseTestStateHomeOf(::geteuid());
        touched_ = switched_ = false;
    }

    // A file only its owner, and only by the bits, may not read.
    static bool bitsAreIgnored() {
        char name[] = "/tmp/vendramo-permission-probe-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0)
            return false;
        ::fchmod(fd, 0);
        ::close(fd);
        const int again = ::open(name, O_RDONLY);
        if (again >= 0)
            ::close(again);
        ::unlink(name);
        return again >= 0;
    }

    const uid_t ruid_ = ::getuid();
    const gid_t rgid_ = ::getgid();
    const gid_t egid_ = ::getegid();
    std::vector<gid_t> groups_;
    bool touched_ = false; // the ids were changed: the destructor puts them back
    bool switched_ = false;
    std::string why_;
};

// Runs `work` in a child process that has become uid:gid for good (unless it
// already is that user) and gives back the child's exit code: what work
// returned; 90 when the child could not become that user; 91 when work
// threw (its message is printed); 92 when the child did not exit.
inline int RunInChildAs(uid_t uid, gid_t gid, const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);
        if (::geteuid() != uid) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(90);
            UseTestStateHomeOf(uid); // another user's saves keep their records in its own folder
        }
        int code = 91;
        try {
            code = work();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the child's work failed: %s\n", e.what());
        }
        ::_exit(code);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return 92;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 92;
}

} // namespace vendramo::test
