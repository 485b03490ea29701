// Root run with another user's environment (sudo -E) takes its own home and
// drops the user's XDG_ folders before anything looks for its folders; a
// user in its own home keeps its environment.
#include "app/own_home.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/unprivileged_user.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using vendramo::test::kNobodyGid;
using vendramo::test::kNobodyUid;
using vendramo::test::ScopedEnvironmentVariable;
namespace fs = std::filesystem;

namespace {

// A missing variable reads as "(unset)", since a std::string cannot be built from null; an empty
// value stays distinct from a removed one.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "(unset)";
}

} // namespace

TEST(OwnHome, RootWithAnotherUsersHomeTakesItsOwn) {
    // The chown below needs root as well.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root runs with another user's home";
    // The process id keeps simultaneous runs out of each other's folders.
    const fs::path folder = fs::temp_directory_path() / ("vendramo-own-home-" + std::to_string(::getpid()));
    const fs::path users = folder / "user";
    const fs::path roots = folder / "root";
    fs::create_directories(users);
    fs::create_directories(roots);
    // Only this folder changes owner; its parent and the "root" folder stay with root, which
    // created them.
    ASSERT_EQ(::chown(users.c_str(), kNobodyUid, kNobodyGid), 0);
    // Copied at once, because a later getpwuid call may overwrite the record it points to.
    const std::string rootHome = ::getpwuid(0)->pw_dir;

    {
        SCOPED_TRACE("the user's home and folders");
        const ScopedEnvironmentVariable home("HOME", users.string());
        // Neither .config nor .cache is created on disk, so both must be dropped even though they
        // do not exist.
        const ScopedEnvironmentVariable config("XDG_CONFIG_HOME", (users / ".config").string());
        const ScopedEnvironmentVariable cache("XDG_CACHE_HOME", (users / ".cache").string());
        const ScopedEnvironmentVariable state("XDG_STATE_HOME", (folder / "state").string()); // root's folder: kept
        KeepToOwnHome();
        EXPECT_EQ(variable("HOME"), rootHome);
        EXPECT_EQ(variable("XDG_CONFIG_HOME"), "(unset)");
        EXPECT_EQ(variable("XDG_CACHE_HOME"), "(unset)");
        EXPECT_EQ(variable("XDG_STATE_HOME"), (folder / "state").string());
    }
    {
        SCOPED_TRACE("a home of root's own");
        // This differs from the home in the password database, so keeping it shows that root may
        // use another folder it owns.
        const ScopedEnvironmentVariable home("HOME", roots.string());
        const ScopedEnvironmentVariable config("XDG_CONFIG_HOME", (roots / ".config").string());
        KeepToOwnHome();
        EXPECT_EQ(variable("HOME"), roots.string());
        EXPECT_EQ(variable("XDG_CONFIG_HOME"), (roots / ".config").string());
    }
    // Checked before the cleanup: neither call may leave anything in the user's home.
    EXPECT_TRUE(fs::is_empty(users));
    fs::remove_all(folder);
}
