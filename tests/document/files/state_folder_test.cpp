// Saves in place keep their records in the user's state folder. Where there
// is none the program may use, such a save is refused with the folder's
// name and the reason, never blamed on the file; and the program never
// makes its folders in a home that is not its user's.
#include "document/errors.h"
#include "document/files/linux/save_record.h"
#include "document/formats/typed_file.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged_user.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

using namespace vendramo;
using namespace vendramo::test;
namespace fs = std::filesystem;

namespace {

class StateFolderTest : public TempDirTest {
protected:
    // A file with a second name, whose save therefore goes in place.
    fs::path hardLinkedFile() {
        const fs::path file = dir_ / "data.nkf";
        writeBytes(file, "old");
        fs::create_hard_link(file, dir_ / "other.nkf");
        return file;
    }

    static std::string saveFailure(const fs::path& file) {
        ValueTable table;
        fill(table, {"1=1", "2=2"});
        return failureOf([&] { WriteRecords(table, file.string(), 1); });
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST_F(StateFolderTest, ASaveInPlaceWithoutAUsableStateFolderSaysWhichAndWhy) {
    struct Case {
        const char* what;
        bool asUser; // as nobody (root passes through modes)
        // Makes the state folder unusable; gives the folder the message names.
        std::function<std::string()> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"a symbolic link", false,
         [&] {
             fs::create_directories(dir_ / "elsewhere");
             fs::create_directories(dir_ / "state");
             fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "state" / "vendramo");
             ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
             return (dir_ / "state" / "vendramo").string();
         },
         "it is a symbolic link"},
        {"another user's", false,
         [&] {
             fs::create_directories(dir_ / "state" / "vendramo");
             const uid_t other = ::geteuid() == 0 ? kNobodyUid : 0;
             if (::chown((dir_ / "state" / "vendramo").c_str(), other, static_cast<gid_t>(-1)) != 0)
                 return std::string(); // a user cannot give a folder away
             ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
             return (dir_ / "state" / "vendramo").string();
         },
         "it belongs to another user"},
        {"made by root", true,
         [&] {
             // Root's, made while the test is root again for a moment.
             EXPECT_EQ(::seteuid(0), 0);
             fs::create_directories(dir_ / "state" / "vendramo");
             EXPECT_EQ(::seteuid(kNobodyUid), 0);
             ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
             return (dir_ / "state" / "vendramo").string();
         },
         "it belongs to another user"},
        {"HOME not writable", true,
         [&] {
             fs::create_directories(dir_ / "home");
             ::chown((dir_ / "home").c_str(), kNobodyUid, kNobodyGid);
             ::chmod((dir_ / "home").c_str(), 0555);
             ::unsetenv("XDG_STATE_HOME");
             ::setenv("HOME", (dir_ / "home").c_str(), 1);
             return (dir_ / "home" / ".local" / "state" / "vendramo").string();
         },
         "it cannot be created: Permission denied"},
        {"HOME not set", true,
         [&] {
             ::unsetenv("XDG_STATE_HOME");
             ::unsetenv("HOME");
             const struct passwd* me = ::getpwuid(::geteuid());
             return std::string(me ? me->pw_dir : "~") + "/.local/state/vendramo";
         },
         "HOME is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const fs::path file = hardLinkedFile();
        std::optional<UnprivilegedUser> user;
        if (c.asUser) {
            if (::geteuid() != 0)
                continue; // a user cannot make root's folders, nor leave its home
            user.emplace(std::vector<fs::path>{dir_, file});
            ASSERT_TRUE(user->ok()) << user->why();
        }
        {
            const ScopedEnvironmentVariable keepState("XDG_STATE_HOME", "");
            const ScopedEnvironmentVariable keepHome("HOME", "");
            const std::string folder = c.spoil();
            if (folder.empty())
                continue;
            const std::string message = saveFailure(file);
            EXPECT_TRUE(contains(message, "\"" + folder + "\"")) << message;
            EXPECT_TRUE(contains(message, c.reason)) << message;
            EXPECT_TRUE(contains(message, "Save As")) << message;
            EXPECT_EQ(readBytes(file), "old"); // nothing written
        }
        user.reset();
    }
}

TEST_F(StateFolderTest, RootWithAnotherUsersHomeMakesNothingThere) {
    // As with sudo -E: root, HOME the user's, no XDG_ variables. Root's own
    // folders are used; the user's home gets nothing of root's.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root runs with another user's home";
    const fs::path home = dir_ / "home";
    fs::create_directories(home);
    ASSERT_EQ(::chown(home.c_str(), kNobodyUid, kNobodyGid), 0);
    const ScopedEnvironmentVariable keepHome("HOME", home.string());
    const ScopedEnvironmentVariable keepState("XDG_STATE_HOME", "");
    const ScopedEnvironmentVariable keepCache("XDG_CACHE_HOME", "");
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("XDG_CACHE_HOME");

    std::string folder;
    EXPECT_EQ(StateFolder(true, folder), 0);
    const struct passwd* root = ::getpwuid(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(folder, std::string(root->pw_dir) + "/.local/state/vendramo");
    const fs::path file = dir_ / "data.nkf";
    writeBytes(file, "old");
    fs::create_hard_link(file, dir_ / "other.nkf");
    ValueTable table;
    fill(table, {"1=1", "2=2"});
    ASSERT_NO_THROW(WriteRecords(table, file.string(), 1));
    EXPECT_EQ(readBytes(file), std::string("\x01\x02", 2));
    EXPECT_TRUE(entriesOf(home).empty());

    // Nor where the user's XDG_ variables, kept with the rest, point into it.
    const ScopedEnvironmentVariable usersState("XDG_STATE_HOME", (home / ".local" / "state").string());
    EXPECT_EQ(StateFolder(true, folder), 0);
    EXPECT_EQ(folder, std::string(root->pw_dir) + "/.local/state/vendramo");
    EXPECT_TRUE(entriesOf(home).empty());
}
