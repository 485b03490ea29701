// What is left of a save into the file itself that was killed: the copy of
// the old bytes is found from the file's name, and the file is restored
// from it or the copy dropped. The killed saves here are real ones: a child
// process opens the file through ReplacingFile, writes part of the new
// bytes and ends without a word, as a killed program would.
#include "document/errors.h"
#include "document/interrupted_save.h"
#include "document/linux/copy_names.h"
#include "document/replacing_file.h"
#include "document/table_file.h"
#include "document/typed_file.h"
#include "small_disk.h"
#include "test_support.h"
#include "tests/support/unprivileged_user.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>

using namespace vendramo;
using namespace vendramo::test;
namespace fs = std::filesystem;

namespace {

class InterruptedSaveTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        if (const char* before = std::getenv("TMPDIR"))
            tmpdirBefore_ = before;
        temporary_ = dir_ / "tmp";
        fs::create_directories(temporary_);
        fs::permissions(temporary_, fs::perms::all);
        ::setenv("TMPDIR", temporary_.c_str(), 1);
    }
    void TearDown() override {
        if (tmpdirBefore_)
            ::setenv("TMPDIR", tmpdirBefore_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        TempDirTest::TearDown();
    }

    fs::path temporary_;
    std::optional<std::string> tmpdirBefore_;
};

std::string bytesOf(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + static_cast<std::size_t>(seed));
    return bytes;
}

// A save of `fresh` into `path` that is killed once part of it is written:
// gives back whether it went in place and got that far. `as` is the uid to
// save as (none: this process's).
bool killedSave(const fs::path& path, const std::string& fresh, std::optional<uid_t> as = std::nullopt) {
    return RunInChildAs(as.value_or(::geteuid()), as ? *as : ::getegid(), [&] {
               auto* file = new ReplacingFile(path.string()); // never destroyed: nothing is cleaned up
               if (file->Open() != 0 || !file->inPlace())
                   return 1;
               if (file->Write(fresh.data(), fresh.size() / 2) != 0)
                   return 2;
               return 0; // the child ends here, as if killed
           }) == 0;
}

void setModified(const fs::path& path, std::time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Equal bytes, told without printing them.
::testing::AssertionResult sameBytes(const std::string& got, const std::string& wanted) {
    if (got == wanted)
        return ::testing::AssertionSuccess();
    const auto at = std::mismatch(got.begin(), got.end(), wanted.begin(), wanted.end()).first - got.begin();
    return ::testing::AssertionFailure() << got.size() << " bytes where " << wanted.size()
                                         << " were wanted, differing from offset " << at;
}

struct stat statOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

} // namespace

TEST_F(InterruptedSaveTest, AKilledSaveIsFoundThenRestoredOrDropped) {
    const std::string old = bytesOf(50'000, 1);
    const std::string fresh = bytesOf(70'000, 2);
    const bool root = ::geteuid() == 0;
    const struct passwd* nobody = ::getpwnam("nobody");
    const uid_t nobodyId = nobody ? nobody->pw_uid : 65534;
    const std::string longName = std::string(250, 'n') + ".nkf"; // ".NAME.old" would not fit

    struct Case {
        const char* what;
        std::string name;
        bool inTemporaryFolder;
        bool lockFolder; // the folder takes no new file
    };
    const Case cases[] = {
        {"beside the file", "data.nkf", false, false},
        {"name too long for the copy beside", longName, true, false},
        {"folder takes no new file", "data.nkf", true, true},
    };
    for (const bool restore : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (restore ? ", restored" : ", dropped"));
            const fs::path folder = dir_ / "folder";
            const fs::path file = folder / c.name;
            const fs::path otherLink = dir_ / "other.nkf"; // what makes the save go in place
            fs::remove_all(folder);
            fs::remove(otherLink);
            fs::create_directories(folder);
            writeBytes(file, old);
            fs::create_hard_link(file, otherLink);
            setModified(file, 1'000'000'000);
            ::chmod(file.c_str(), 0666);
            // Root writes through a folder's mode bits, so the save is made
            // by nobody there.
            std::optional<uid_t> saver;
            if (c.lockFolder) {
                fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read |
                                            fs::perms::others_exec);
                if (root) {
                    saver = nobodyId;
                    ASSERT_EQ(::chown(file.c_str(), nobodyId, static_cast<gid_t>(-1)), 0);
                }
            }
            const struct stat before = statOf(file);

            ASSERT_TRUE(killedSave(file, fresh, saver));
            const std::string damaged = readBytes(file);
            ASSERT_FALSE(damaged == old);

            const auto found = FindInterruptedSave(file.string());
            ASSERT_TRUE(found);
            EXPECT_EQ(found->inTemporaryFolder, c.inTemporaryFolder);
            EXPECT_EQ(fs::path(found->copy).parent_path(), c.inTemporaryFolder ? temporary_ : folder);
            if (!c.inTemporaryFolder) {
                EXPECT_EQ(fs::path(found->copy).filename(), "." + c.name + ".old");
            }
            EXPECT_TRUE(sameBytes(readBytes(found->copy), old));
            EXPECT_EQ(found->size, old.size());
            // Found through the file's other name too where it does not
            // hang on the name.
            EXPECT_EQ(FindInterruptedSave(otherLink.string()).has_value(), c.inTemporaryFolder);

            if (restore) {
                ASSERT_EQ(RestoreInterruptedSave(*found), 0);
                EXPECT_TRUE(sameBytes(readBytes(file), old));
                EXPECT_TRUE(sameBytes(readBytes(otherLink), old));
                const struct stat after = statOf(file);
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(after.st_nlink, 2u);
                EXPECT_EQ(after.st_uid, before.st_uid);
                EXPECT_EQ(after.st_mode, before.st_mode);
                EXPECT_EQ(after.st_mtime, before.st_mtime);
            } else {
                ASSERT_EQ(DiscardInterruptedSave(*found), 0);
                EXPECT_TRUE(sameBytes(readBytes(file), damaged));
            }
            EXPECT_FALSE(fs::exists(found->copy));
            EXPECT_FALSE(FindInterruptedSave(file.string()));
            EXPECT_TRUE(fs::is_empty(temporary_));
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        }
    }
}

TEST_F(InterruptedSaveTest, ACopyIsTakenOnlyForTheFileItBelongsTo) {
    const fs::path file = dir_ / "data.nkf";
    const fs::path other = dir_ / "other.nkf";
    writeBytes(file, "damaged");
    writeBytes(other, "other");
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string mine = CopyNameInTemporaryFolder(fd);
    ::close(fd);
    ASSERT_FALSE(mine.empty());
    const bool root = ::geteuid() == 0;
    const struct passwd* nobody = ::getpwnam("nobody");

    struct Case {
        const char* what;
        std::function<void()> make;
        bool found;
    };
    const Case cases[] = {
        {"another file's copy beside", [&] { writeBytes(dir_ / ".other.nkf.old", "x"); }, false},
        {"another file's copy in the temporary folder",
         [&] {
             const int otherFd = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
             writeBytes(temporary_ / CopyNameInTemporaryFolder(otherFd), "x");
             ::close(otherFd);
         },
         false},
        {"an earlier file's copy, the inode since reused",
         [&] {
             // The same device and inode, another birth time.
             const std::string name = mine.substr(0, mine.rfind('-')) + "-1.000000000.old";
             ASSERT_NE(name, mine);
             writeBytes(temporary_ / name, "x");
         },
         false},
        {"a link in the copy's place", [&] { fs::create_symlink(other, dir_ / ".data.nkf.old"); }, false},
        {"a copy with a second name",
         [&] {
             writeBytes(temporary_ / mine, "x");
             fs::create_hard_link(temporary_ / mine, dir_ / "second-name");
         },
         false},
        {"this file's copy beside", [&] { writeBytes(dir_ / ".data.nkf.old", "x"); }, true},
        {"this file's copy in the temporary folder", [&] { writeBytes(temporary_ / mine, "x"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& folder : {dir_, temporary_})
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path() != file && entry.path() != other && entry.path() != temporary_)
                    fs::remove(entry.path());
        c.make();
        EXPECT_EQ(FindInterruptedSave(file.string()).has_value(), c.found);
    }

    if (!root || !nobody) {
        std::printf("not run: a copy of another user's needs root to make\n");
        return;
    }
    // The temporary folder is everyone's: a copy that neither this user, nor
    // root, nor the file's owner made is someone else's file.
    writeBytes(temporary_ / mine, "planted");
    ASSERT_EQ(::chown((temporary_ / mine).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_FALSE(FindInterruptedSave(file.string()));
    ASSERT_EQ(::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_TRUE(FindInterruptedSave(file.string())); // the file's owner made it
}

TEST_F(InterruptedSaveTest, ALaterSaveKeepsTheCopyOfAnEarlierOne) {
    // Until it is restored or dropped, the copy may be all that is left of
    // the file: an in-place save that would need the name refuses.
    const fs::path file = dir_ / "data.nkf";
    const std::string old = bytesOf(1000, 3);
    writeBytes(file, old);
    fs::create_hard_link(file, dir_ / "other.nkf");
    ASSERT_TRUE(killedSave(file, bytesOf(4000, 4)));
    const std::string damaged = readBytes(file);

    ValueTable table;
    fill(table, {"1=1", "2=2"});
    try {
        WriteRecords(table, file.string(), 1);
        ADD_FAILURE() << "the save went through";
    } catch (const EarlierSaveLeftError& e) {
        EXPECT_NE(std::string(e.what()).find("Open the file to restore that copy"), std::string::npos) << e.what();
    }
    EXPECT_THROW(WriteTableFile(table, file.string()), EarlierSaveLeftError);
    EXPECT_TRUE(sameBytes(readBytes(file), damaged));
    EXPECT_TRUE(sameBytes(readBytes(dir_ / ".data.nkf.old"), old));
    ReplacingFile again(file.string());
    EXPECT_EQ(again.Open(), kEarlierCopyLeft);

    // Once restored, saves go on as before.
    const auto found = FindInterruptedSave(file.string());
    ASSERT_TRUE(found);
    ASSERT_EQ(RestoreInterruptedSave(*found), 0);
    WriteRecords(table, file.string(), 1);
    EXPECT_EQ(readBytes(file), std::string("\x01\x02", 2));
    EXPECT_FALSE(FindInterruptedSave(file.string()));
}

TEST_F(InterruptedSaveTest, ARestoreThatCannotBeDoneChangesNothing) {
    const std::string old = bytesOf(40'000, 5);
    const std::string damaged = bytesOf(1000, 6);
    // The file with its copy by hand, beside it.
    auto make = [&](const fs::path& file) {
        writeBytes(file, damaged);
        writeBytes(file.parent_path() / ("." + file.filename().string() + ".old"), old);
        auto found = FindInterruptedSave(file.string());
        EXPECT_TRUE(found);
        return found.value_or(InterruptedSave{});
    };
    auto unchanged = [&](const fs::path& file, const InterruptedSave& found) {
        EXPECT_TRUE(sameBytes(readBytes(file), damaged));
        EXPECT_TRUE(sameBytes(readBytes(found.copy), old));
    };

    {
        SCOPED_TRACE("the file replaced since the copy was found");
        const fs::path file = dir_ / "replaced.nkf";
        const InterruptedSave found = make(file);
        writeBytes(dir_ / "new.nkf", damaged);
        fs::rename(dir_ / "new.nkf", file);
        EXPECT_EQ(RestoreInterruptedSave(found), EAGAIN);
        unchanged(file, found);
    }
    {
        SCOPED_TRACE("stopped");
        const fs::path file = dir_ / "stopped.nkf";
        const InterruptedSave found = make(file);
        const Progress stop([](std::uint64_t, std::uint64_t) { return false; });
        EXPECT_THROW(RestoreInterruptedSave(found, stop), Cancelled);
        unchanged(file, found);
    }

    SmallDisk disk(dir_ / "disk", "size=64k");
    if (!disk.ok()) {
        std::printf("not run: the full and the read-only disk (%s)\n", disk.why().c_str());
        return;
    }
    {
        SCOPED_TRACE("no room to grow the file back");
        // The copy is in the temporary folder, on another disk; the file's
        // disk has less room left than the file is to grow.
        const fs::path file = disk.folder() / "full.nkf";
        writeBytes(file, damaged);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        writeBytes(temporary_ / CopyNameInTemporaryFolder(fd), old);
        ::close(fd);
        writeBytes(disk.folder() / "filler", std::string(40'000, 'f'));
        const auto found = FindInterruptedSave(file.string());
        ASSERT_TRUE(found);
        EXPECT_EQ(RestoreInterruptedSave(*found), ENOSPC);
        unchanged(file, *found);
        fs::remove(disk.folder() / "filler");
    }
    {
        SCOPED_TRACE("read-only medium");
        const fs::path file = disk.folder() / "readonly.nkf";
        const InterruptedSave found = make(file);
        ASSERT_TRUE(disk.SetReadOnly(true));
        EXPECT_EQ(RestoreInterruptedSave(found), EROFS);
        EXPECT_EQ(DiscardInterruptedSave(found), EROFS);
        unchanged(file, found);
        ASSERT_TRUE(disk.SetReadOnly(false));
    }
}
