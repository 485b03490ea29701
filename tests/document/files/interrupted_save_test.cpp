// What is left of a save into the file itself that was killed: the copy of
// the old bytes is found through any of the file's names, and the file is
// restored from it, the copy kept as a file of its own, or dropped. The
// killed saves here are real ones: a child process opens the file through
// ReplacingFile, writes part of the new bytes and ends without a word, as a
// killed program would.
#include "document/errors.h"
#include "document/files/interrupted_save.h"
#include "document/files/linux/copy_names.h"
#include "document/files/linux/save_record.h"
#include "document/files/replacing_file.h"
#include "document/formats/table_file.h"
#include "document/formats/typed_file.h"
#include "tests/support/interrupted_saves.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged_user.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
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
    const std::string longName = std::string(250, 'n') + ".nkf"; // ".NAME.old" would not fit

    struct Case {
        const char* what;
        std::string name;
        bool inStateFolder;
        bool lockFolder;   // the folder takes no new file
        bool sharedFolder; // others may write in the folder: the copy is no safer there than the file
    };
    const Case cases[] = {
        {"beside the file", "data.nkf", false, false, false},
        {"name too long for the copy beside", longName, true, false, false},
        {"folder takes no new file", "data.nkf", true, true, false},
        {"folder others may write", "data.nkf", true, false, true},
    };
    for (const bool restore : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (restore ? ", restored" : ", dropped"));
            const fs::path folder = dir_ / "folder";
            const fs::path file = folder / c.name;
            // What makes the save go in place; in another folder, it has
            // no name beside the copy.
            const fs::path otherLink = dir_ / "other.nkf";
            fs::remove_all(folder);
            fs::remove(otherLink);
            fs::create_directories(folder);
            writeBytes(file, old);
            fs::create_hard_link(file, otherLink);
            setModified(file, 1'000'000'000);
            ::chmod(file.c_str(), 0666);
            if (c.sharedFolder)
                ::chmod(folder.c_str(), 0777);
            // Root writes through a folder's mode bits, so the save, and
            // all after it, is made by nobody there.
            std::optional<UnprivilegedUser> user;
            if (c.lockFolder) {
                fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
                if (root) {
                    ASSERT_EQ(::chown(file.c_str(), kNobodyUid, static_cast<gid_t>(-1)), 0);
                    user.emplace();
                    ASSERT_TRUE(user->ok()) << user->why();
                }
            }
            const struct stat before = statOf(file);

            ASSERT_TRUE(killedSave(file, fresh));
            const std::string damaged = readBytes(file);
            ASSERT_FALSE(damaged == old);
            // A restart empties the temporary folder: the copy is not there.
            for (const auto& entry : fs::directory_iterator(temporary_))
                fs::remove_all(entry.path());

            const auto found = FindInterruptedSave(file.string());
            ASSERT_TRUE(found);
            EXPECT_EQ(found->inStateFolder, c.inStateFolder);
            EXPECT_EQ(fs::path(found->copy).parent_path(), c.inStateFolder ? StateFolderForTests() : folder);
            if (!c.inStateFolder) {
                EXPECT_EQ(fs::path(found->copy).filename(), "." + c.name + ".old");
            }
            EXPECT_TRUE(sameBytes(readBytes(found->copy), old));
            EXPECT_EQ(found->size, old.size());
            EXPECT_FALSE(found->changedSince);
            EXPECT_EQ(statOf(found->copy).st_mode & 07777, 0600u);
            // Found through the file's other name too, wherever the copy is.
            const auto throughOther = FindInterruptedSave(otherLink.string());
            ASSERT_TRUE(throughOther);
            EXPECT_EQ(throughOther->copy, found->copy);

            if (restore) {
                ASSERT_EQ(RestoreInterruptedSave(*found).error, 0);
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
            EXPECT_FALSE(FindInterruptedSave(otherLink.string()));
            EXPECT_TRUE(fs::is_empty(StateFolderForTests()));
            user.reset();
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        }
    }
}

TEST_F(InterruptedSaveTest, WhatAnotherUserPlantsIsNeverObeyed) {
    // Names others can work out, under which another user put a file of
    // theirs before our save: none of it is taken for our copy, and none
    // keeps our saves from going on.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another user's needs root to make";
    const fs::path shared = dir_ / "shared"; // as /tmp is: everyone's, sticky
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 01777);
    const fs::path file = shared / "data.nkf";
    auto plantedBy = [](const fs::path& path, uid_t uid) {
        writeBytes(path, "planted");
        ASSERT_EQ(::lchown(path.c_str(), uid, kNobodyGid), 0);
    };
    auto oldNameInTemporaryFolder = [&] {
        struct statx st {};
        EXPECT_EQ(::statx(AT_FDCWD, file.c_str(), 0, STATX_INO | STATX_BTIME, &st), 0);
        char name[128];
        std::snprintf(name, sizeof name, "vendramo-%llu-%llu-%lld.%09u.old",
                      static_cast<unsigned long long>(makedev(st.stx_dev_major, st.stx_dev_minor)),
                      static_cast<unsigned long long>(st.stx_ino), static_cast<long long>(st.stx_btime.tv_sec),
                      static_cast<unsigned>(st.stx_btime.tv_nsec));
        return temporary_ / name;
    };
    auto recordName = [&] {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        const std::string key = SaveRecordKey(fd);
        ::close(fd);
        return StateFolderForTests() / (key + ".save");
    };

    struct Case {
        const char* what;
        std::function<fs::path()> plant; // what was planted
        bool stays;                      // it is someone else's to remove
    };
    const Case cases[] = {
        {"a copy beside the file, in the shared folder",
         [&] {
             plantedBy(CopyBeside(file), kNobodyUid);
             return CopyBeside(file);
         },
         true},
        {"a copy in the temporary folder",
         [&] {
             const fs::path planted = oldNameInTemporaryFolder();
             plantedBy(planted, kNobodyUid);
             return planted;
         },
         true},
        {"a record of another user's",
         [&] {
             plantedBy(recordName(), kNobodyUid);
             return recordName();
         },
         false},
        {"a link in the record's place",
         [&] {
             fs::create_symlink(file, recordName());
             return recordName();
         },
         false},
    };
    ValueTable table;
    fill(table, {"1=1", "2=2"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir_ / "other.nkf");
        writeBytes(file, "old bytes");
        fs::create_hard_link(file, dir_ / "other.nkf"); // the save goes in place
        const fs::path planted = c.plant();

        EXPECT_FALSE(FindInterruptedSave(file.string()));
        ASSERT_NO_THROW(WriteRecords(table, file.string(), 1));
        EXPECT_EQ(readBytes(file), std::string("\x01\x02", 2));
        EXPECT_EQ(readBytes(dir_ / "other.nkf"), std::string("\x01\x02", 2)); // it did go in place
        EXPECT_FALSE(FindInterruptedSave(file.string()));
        EXPECT_EQ(fs::exists(fs::symlink_status(planted)), c.stays);
        if (c.stays)
            fs::remove(planted);
    }
}

TEST_F(InterruptedSaveTest, ALaterSaveKeepsTheCopyOfAnEarlierOne) {
    // Until it is restored or dropped, the copy may be all that is left of
    // the file: an in-place save refuses.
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
    ASSERT_EQ(RestoreInterruptedSave(*found).error, 0);
    WriteRecords(table, file.string(), 1);
    EXPECT_EQ(readBytes(file), std::string("\x01\x02", 2));
    EXPECT_FALSE(FindInterruptedSave(file.string()));
}

TEST_F(InterruptedSaveTest, ASaveRunningNowIsNotTakenForAnInterruptedOne) {
    // Two windows (or programs) saving the same file in place: the second
    // is told the first runs. A killed one's copy is an interrupted save.
    const fs::path file = dir_ / "data.nkf";
    const std::string old = bytesOf(3000, 7);
    ValueTable table;
    fill(table, {"1=1", "2=2"});
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "another save runs" : "another save was killed");
        fs::remove(dir_ / "other.nkf");
        writeBytes(file, old);
        fs::create_hard_link(file, dir_ / "other.nkf");
        int toParent[2], toChild[2];
        ASSERT_EQ(::pipe(toParent), 0);
        ASSERT_EQ(::pipe(toChild), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ReplacingFile* other = new ReplacingFile(file.string()); // a kill cleans nothing up
            char said = other->Open() == 0 && other->inPlace() && other->Write("x", 1) == 0 ? 'y' : 'n';
            (void)!::write(toParent[1], &said, 1);
            if (running && ::read(toChild[0], &said, 1) == 1)
                ::_exit(other->Commit() == 0 ? 0 : 3);
            ::_exit(0); // killed
        }
        char said = 0;
        ASSERT_EQ(::read(toParent[0], &said, 1), 1);
        ASSERT_EQ(said, 'y');
        if (!running)
            ::waitpid(child, nullptr, 0);

        ReplacingFile mine(file.string());
        EXPECT_EQ(mine.Open(), running ? kAnotherSaveRunning : kEarlierCopyLeft);
        if (running) {
            EXPECT_FALSE(FindInterruptedSave(file.string())); // nothing to restore while it runs
            const std::string message = failureOf([&] { WriteRecords(table, file.string(), 1); });
            EXPECT_NE(message.find("Another save into"), std::string::npos) << message;
            EXPECT_EQ(message.find("interrupted"), std::string::npos) << message;
            (void)!::write(toChild[1], "g", 1);
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_FALSE(FindInterruptedSave(file.string()));
            // Once it ended, saves go on.
            ASSERT_NO_THROW(WriteRecords(table, file.string(), 1));
        } else {
            EXPECT_TRUE(FindInterruptedSave(file.string()));
        }
        for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
            ::close(fd);
        if (auto found = FindInterruptedSave(file.string()))
            DiscardInterruptedSave(*found);
    }
}

TEST_F(InterruptedSaveTest, ACopyIsPutBackOnlyWhileTheFileIsAsTheSaveLeftIt) {
    // The file changed since the save was killed: another program wrote to
    // it, through any of its names. Its newer bytes are not overwritten; the
    // old ones may be kept as a file of their own.
    const std::string old = bytesOf(20'000, 8);
    struct Case {
        const char* what;
        std::function<void(const fs::path& file)> change; // none: left as the save left it
    };
    const Case cases[] = {
        {"left as it was", nullptr},
        {"written to since, same size",
         [](const fs::path& file) {
             const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
             (void)!::pwrite(fd, "newer", 5, 0);
             const struct timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
             ::futimens(fd, later);
             ::close(fd);
         }},
        {"appended to since",
         [](const fs::path& file) {
             std::ofstream out(file, std::ios::binary | std::ios::app);
             out << "newer";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir_ / "folder";
        fs::remove_all(folder);
        fs::remove(dir_ / "other.nkf");
        fs::create_directories(folder);
        const fs::path file = folder / "data.nkf";
        writeBytes(file, old);
        fs::create_hard_link(file, dir_ / "other.nkf");
        ASSERT_TRUE(killedSave(file, bytesOf(30'000, 9)));
        if (c.change)
            c.change(dir_ / "other.nkf");
        const std::string now = readBytes(file);

        const auto found = FindInterruptedSave((dir_ / "other.nkf").string());
        ASSERT_TRUE(found);
        EXPECT_EQ(found->changedSince, c.change != nullptr);
        EXPECT_EQ(found->savedAs, file.string());
        if (!c.change) {
            ASSERT_EQ(RestoreInterruptedSave(*found).error, 0);
            EXPECT_TRUE(sameBytes(readBytes(file), old));
            continue;
        }
        EXPECT_EQ(RestoreInterruptedSave(*found).error, kChangedSinceSave);
        EXPECT_TRUE(sameBytes(readBytes(file), now));
        EXPECT_TRUE(sameBytes(readBytes(found->copy), old));
        // A name that is taken is not written over.
        writeBytes(folder / "taken", "mine");
        EXPECT_EQ(KeepCopyAsFile(*found, (folder / "taken").string()), EEXIST);
        EXPECT_EQ(readBytes(folder / "taken"), "mine");
        const fs::path kept = folder / "data.old.nkf";
        ASSERT_EQ(KeepCopyAsFile(*found, kept.string()), 0);
        EXPECT_TRUE(sameBytes(readBytes(kept), old));
        EXPECT_TRUE(sameBytes(readBytes(file), now));
        EXPECT_FALSE(fs::exists(found->copy));
        EXPECT_FALSE(FindInterruptedSave(file.string()));
    }
}

TEST_F(InterruptedSaveTest, ASaveWhoseCopyIsGoneStillTellsTheFileMayBeDamaged) {
    const fs::path file = dir_ / "data.nkf";
    writeBytes(file, bytesOf(5000, 10));
    fs::create_hard_link(file, dir_ / "other.nkf");
    ASSERT_TRUE(killedSave(file, bytesOf(8000, 11)));
    fs::remove(CopyBeside(file));

    const auto found = FindInterruptedSave(file.string());
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->copy.empty());
    EXPECT_EQ(RestoreInterruptedSave(*found).error, ENOENT);
    ValueTable table;
    fill(table, {"1=1"});
    EXPECT_THROW(WriteRecords(table, file.string(), 1), EarlierSaveLeftError);
    // Taken as it is, it is a file as any other.
    ASSERT_EQ(DiscardInterruptedSave(*found), 0);
    EXPECT_FALSE(FindInterruptedSave(file.string()));
    ASSERT_NO_THROW(WriteRecords(table, file.string(), 1));
    EXPECT_EQ(readBytes(file), std::string("\x01", 1));
}

TEST_F(InterruptedSaveTest, ARestoreWhoseCopyCannotBeRemovedIsStillDone) {
    // The copy beside the file, in a folder that since takes no change: the
    // file is restored, the copy stays, and the save is over all the same.
    const UnprivilegedUser user({dir_});
    if (!user.ok())
        GTEST_SKIP() << user.why();
    const fs::path folder = dir_ / "folder";
    fs::create_directories(folder);
    const fs::path file = folder / "data.nkf";
    const std::string old = bytesOf(6000, 12);
    writeBytes(file, old);
    fs::create_hard_link(file, folder / "other.nkf");
    ASSERT_TRUE(killedSave(file, bytesOf(9000, 13)));
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    const auto found = FindInterruptedSave(file.string());
    ASSERT_TRUE(found);
    const RestoreResult result = RestoreInterruptedSave(*found);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.copyKept, EACCES);
    EXPECT_TRUE(sameBytes(readBytes(file), old));
    EXPECT_TRUE(fs::exists(found->copy));
    EXPECT_FALSE(FindInterruptedSave(file.string()));
    ValueTable table;
    fill(table, {"1=1"});
    ASSERT_NO_THROW(WriteRecords(table, file.string(), 1));
    EXPECT_EQ(readBytes(file), std::string("\x01", 1));
    EXPECT_FALSE(FindInterruptedSave(file.string()));
    ::chmod(folder.c_str(), 0755);
}

TEST_F(InterruptedSaveTest, ARestoreThatCannotBeDoneChangesNothing) {
    const std::string old = bytesOf(40'000, 5);
    const std::string damaged = bytesOf(1000, 6);
    // The file with its copy by hand, beside it.
    auto make = [&](const fs::path& file) {
        MakeInterruptedSave(file, damaged, old, CopyBeside(file));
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
        EXPECT_EQ(RestoreInterruptedSave(found).error, EAGAIN);
        unchanged(file, found);
    }
    {
        SCOPED_TRACE("stopped");
        const fs::path file = dir_ / "stopped.nkf";
        const InterruptedSave found = make(file);
        const Progress stop([](std::uint64_t, std::uint64_t) { return false; });
        EXPECT_THROW(RestoreInterruptedSave(found, stop), Cancelled);
        unchanged(file, found);
        EXPECT_TRUE(FindInterruptedSave(file.string())); // offered again
    }

    SmallDisk disk(dir_ / "disk", "size=64k");
    if (!disk.ok()) {
        std::printf("not run: the full and the read-only disk (%s)\n", disk.why().c_str());
        return;
    }
    {
        SCOPED_TRACE("no room to grow the file back");
        // The copy is in the state folder, on another disk; the file's
        // disk has less room left than the file is to grow.
        const fs::path file = disk.folder() / "full.nkf";
        writeBytes(file, damaged);
        MakeInterruptedSave(file, damaged, old, CopyInStateFolder(file));
        writeBytes(disk.folder() / "filler", std::string(40'000, 'f'));
        const auto found = FindInterruptedSave(file.string());
        ASSERT_TRUE(found);
        EXPECT_EQ(RestoreInterruptedSave(*found).error, ENOSPC);
        unchanged(file, *found);
        fs::remove(disk.folder() / "filler");
    }
    {
        SCOPED_TRACE("read-only medium");
        const fs::path file = disk.folder() / "readonly.nkf";
        const InterruptedSave found = make(file);
        ASSERT_TRUE(disk.SetReadOnly(true));
        EXPECT_EQ(RestoreInterruptedSave(found).error, EROFS);
        unchanged(file, found);
        // Dropped all the same: the file is taken as it is, the copy stays
        // where it cannot be removed.
        EXPECT_EQ(DiscardInterruptedSave(found), EROFS);
        EXPECT_FALSE(FindInterruptedSave(file.string()));
        ASSERT_TRUE(disk.SetReadOnly(false));
    }
}

TEST_F(InterruptedSaveTest, OldBytesKeptAsAFileAreNoMoreOpenThanTheFileWas) {
    // A private file's old bytes, kept as a file of their own after the file
    // changed since: the kept file is private too, and the file's owner's.
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        mode_t mode;
        bool nobodys; // the file is nobody's (root saved it)
        mode_t kept;  // the kept file's mode: the file's, less what the copy lacked
    };
    const Case cases[] = {
        {"a private file", 0600, false, 0600},
        {"a file others may read", 0644, false, 0600},
        {"a private file of another user's", 0600, true, 0600},
    };
    for (const Case& c : cases) {
        if (c.nobodys && !root)
            continue; // only root may make a file of another user's
        SCOPED_TRACE(c.what);
        const fs::path folder = dir_ / "folder";
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path file = folder / "secret.nkf";
        MakeInterruptedSave(file, "newer", "the secret", CopyBeside(file));
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (c.nobodys) {
            ASSERT_EQ(::chown(file.c_str(), kNobodyUid, kNobodyGid), 0);
        }
        std::ofstream(file, std::ios::binary | std::ios::app) << " and more"; // changed since

        const auto found = FindInterruptedSave(file.string());
        ASSERT_TRUE(found);
        ASSERT_TRUE(found->changedSince);
        const fs::path kept = folder / "secret.old.nkf";
        ASSERT_EQ(KeepCopyAsFile(*found, kept.string()), 0);
        EXPECT_EQ(readBytes(kept), "the secret");
        const struct stat st = statOf(kept);
        EXPECT_EQ(st.st_mode & 07777, c.kept);
        EXPECT_EQ(st.st_uid, c.nobodys ? kNobodyUid : ::geteuid());
        if (!c.nobodys && root) {
            // Another user cannot read it.
            const int code = RunInChildAs(kNobodyUid, kNobodyGid, [&] {
                const int fd = ::open(kept.c_str(), O_RDONLY | O_CLOEXEC);
                return fd < 0 && errno == EACCES ? 0 : 1;
            });
            EXPECT_EQ(code, 0) << "another user read the kept file";
        }
    }
}
