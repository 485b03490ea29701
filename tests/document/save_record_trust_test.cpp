// Save records that do not prove themselves: one naming a file elsewhere as
// its copy, one that cannot be read, one of another user's, one cut short or
// garbled. None of them gets a file removed or written over, none keeps the
// file from being opened or saved, and each is told of.
#include "document/errors.h"
#include "document/interrupted_save.h"
#include "document/linux/save_record.h"
#include "document/typed_file.h"
#include "interrupted_saves.h"
#include "test_support.h"
#include "tests/support/unprivileged_user.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

using namespace vendramo;
using namespace vendramo::test;
namespace fs = std::filesystem;

namespace {

class SaveRecordTrustTest : public TempDirTest {
protected:
    // The state folder's record for `file`.
    static fs::path recordOf(const fs::path& file) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        const std::string key = SaveRecordKey(fd);
        ::close(fd);
        return StateFolderForTests() / (key + ".save");
    }

    // Saves two one-byte records into `file`, which has a second name: in place.
    static void saveInPlace(const fs::path& file) {
        fs::path other = file;
        other += ".link";
        if (!fs::exists(other))
            fs::create_hard_link(file, other);
        ValueTable table;
        fill(table, {"1=1", "2=2"});
        WriteRecords(table, file.string(), 1);
    }
};

// The record the save of `file` would write, in `phase`, naming `copy` as
// its copy, whatever that is.
void plantRecord(const fs::path& file, SavePhase phase, const fs::path& copy, bool withInode = true) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat c {};
    ASSERT_EQ(::stat(copy.c_str(), &c), 0);
    SaveRecordData data;
    data.phase = phase;
    data.key = SaveRecordKey(fd);
    data.file = file.string();
    data.copy = copy.string();
    if (withInode) {
        data.copyDevice = static_cast<std::uint64_t>(c.st_dev);
        data.copyInode = static_cast<std::uint64_t>(c.st_ino);
    }
    SaveRecord record;
    ASSERT_EQ(record.Create(data), 0);
    ASSERT_EQ(record.Wrote(fd), 0);
    ::close(fd);
}

} // namespace

TEST_F(SaveRecordTrustTest, ACopyIsTakenOnlyWhereTheProgramPutsCopies) {
    // A record naming another file of the user's as its copy: neither an
    // Open nor a save removes that file or puts it into the data file.
    fs::create_directories(dir_ / "home");
    const fs::path precious = dir_ / "home" / "precious.txt";
    const fs::path file = dir_ / "data.nkf";
    struct Case {
        const char* what;
        SavePhase phase;
        bool withInode;
    };
    const Case cases[] = {
        {"a save that was writing", SavePhase::Writing, true},
        {"a save that was done", SavePhase::Done, true},
        {"a save that was copying", SavePhase::Copying, true},
        {"a save that was done, no inode", SavePhase::Done, false},
        {"a save that was writing, no inode", SavePhase::Writing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir_ / "data.nkf.link");
        writeBytes(file, "data");
        writeBytes(precious, "precious");
        plantRecord(file, c.phase, precious, c.withInode);

        // What Open does first.
        const auto found = FindInterruptedSave(file.string());
        if (found) {
            EXPECT_NE(found->copy, precious.string()) << "offered to restore from it";
            DiscardInterruptedSave(*found); // "Open as it is"
        }
        EXPECT_EQ(readBytes(precious), "precious");
        ASSERT_NO_THROW(saveInPlace(file));
        EXPECT_EQ(readBytes(file), std::string("\x01\x02", 2));
        EXPECT_EQ(readBytes(precious), "precious");
        EXPECT_FALSE(FindInterruptedSave(file.string()));
    }

    // Where the program puts copies, a file that is not the record's copy
    // (another file under the copy's name) is not taken either.
    fs::remove(dir_ / "data.nkf.link");
    writeBytes(file, "data");
    MakeInterruptedSave(file, "data", "old", CopyBeside(file));
    writeBytes(dir_ / "someone's", "someone's"); // while the copy is there: another inode
    fs::rename(dir_ / "someone's", CopyBeside(file));
    const auto found = FindInterruptedSave(file.string());
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->copy.empty());
    DiscardInterruptedSave(*found);
    EXPECT_EQ(readBytes(CopyBeside(file)), "someone's");
}

TEST_F(SaveRecordTrustTest, ARecordThatCannotBeReadOrIsAnotherUsersStopsNoOpenAndNoSave) {
    // As a user, whose own records the state folder holds: a record of mode
    // 000, and one of root's.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a record of another user's needs root to make";
    const UnprivilegedUser user({dir_});
    if (!user.ok())
        GTEST_SKIP() << user.why();
    const fs::path file = dir_ / "data.nkf";
    const fs::path copy = CopyBeside(file);
    writeBytes(file, "cut");
    const fs::path record = recordOf(file);

    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"mode 000", [&] { ASSERT_EQ(::chmod(record.c_str(), 0), 0); }},
        {"another user's", [&] {
             // Root's now: nobody cannot open it for writing.
             ASSERT_EQ(::seteuid(0), 0);
             ::chown(record.c_str(), 0, 0);
             ::chmod(record.c_str(), 0644);
             ASSERT_EQ(::seteuid(kNobodyUid), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeInterruptedSave(file, "cut", "old", copy);
        c.spoil();
        EXPECT_NO_THROW(FindInterruptedSave(file.string()));
        EXPECT_FALSE(FindInterruptedSave(file.string()));
        ASSERT_NO_THROW(saveInPlace(file));
        EXPECT_EQ(readBytes(file), std::string("\x01\x02", 2));
        EXPECT_EQ(readBytes(copy), "old"); // what may be the old bytes stays
        fs::remove(copy);
    }
}
