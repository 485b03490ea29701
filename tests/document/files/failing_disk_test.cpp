// Saves onto disks that fail: full, read-only, missing or in the way (a
// program killed while it saves: killed_save_test.cpp). Whatever happens,
// the old file stays as it was, byte for byte, the failure carries the
// message the user will see, and no temporary file is left behind.
//
// The full and read-only media are small tmpfs mounts of the tests' own, so
// those cases run only where mounting is allowed (as root); the permission
// cases run as a user, which root becomes for them, since root writes
// through permission bits.
#include "document/errors.h"
#include "document/formats/table_file.h"
#include "document/formats/typed_file.h"
#include "document/progress.h"
#include "document/table/value_table.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged_user.h"

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <iostream>

using namespace vendramo;
using namespace vendramo::test;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

class FailingDisk : public TempDirTest {};

// What the user is told of a save: the failure's message, "Cancelled" when
// it was stopped, nothing when it went through. (Only the in-place saves,
// which the portable files never make, are stopped.)
[[maybe_unused]] std::string outcomeOf(const std::function<void()>& save) {
    try {
        return failureOf(save);
    } catch (const Cancelled&) {
        return "Cancelled";
    }
}

std::string oldBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + 1);
    return bytes;
}

// n one-byte records, as an opened typed file gives them.
void loadRecords(ValueTable& table, std::size_t n) {
    BigBuffer bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes.data()[i] = static_cast<unsigned char>(i % 100);
    table.LoadRecords(std::make_shared<const RecordBlock>(std::move(bytes), 1));
}

// n lines "i=i", as an opened table file gives them.
void loadLines(ValueTable& table, std::size_t n) {
    std::string text;
    for (std::size_t i = 1; i <= n; ++i)
        text += std::to_string(i) + "=" + std::to_string(i % 100) + "\r\n";
    table.LoadLines(linesOf(text));
}

std::function<void(const ValueTable&, const std::string&)> typedSave(int width) {
    return [width](const ValueTable& table, const std::string& name) { WriteRecords(table, name, width); };
}

void tableSave(const ValueTable& table, const std::string& name) { WriteTableFile(table, name); }

// Gives a locked folder back to its owner, so that it can be cleared away.
struct Unlock {
    fs::path folder;
    ~Unlock() {
        std::error_code ec;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    }
};

std::string cannotCreate(const std::string& path, const std::string& reason) {
    return "Cannot create file \"" + path + "\". " + reason;
}

} // namespace

TEST_F(FailingDisk, AFullDiskStopsTheSaveAndKeepsTheOldFile) {
    SmallDisk disk(dir_ / "disk", "size=64k");
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    const std::string keep = disk.path("keep.nkf");
    const std::string old = oldBytes(1000);
    writeBytes(keep, old);

    ValueTable records; // 2 MB: the writers' buffer overflows and the bulk goes straight through
    loadRecords(records, 2'000'000);
    ValueTable lines; // a few hundred kilobytes: it fails when the buffer is flushed
    loadLines(lines, 40'000);
    ValueTable edited; // rows of the table's own, written one by one
    fill(edited, {"1=1", "2=2"});
    for (int i = 3; i <= 20'000; ++i)
        edited.InsertRow(std::to_string(i), "-300", true);

    struct Case {
        const char* what;
        const ValueTable& table;
        std::function<void(const ValueTable&, const std::string&)> save;
        const char* message;
    };
    const Case cases[] = {
        {"records as they are", records, typedSave(1), "Disk full"},
        {"records widened", records, typedSave(3), "Disk full"},
        {"records as text", records, tableSave, "Stream write error"},
        {"lines as records", lines, typedSave(4), "Disk full"},
        {"lines as text", lines, tableSave, "Stream write error"},
        {"edited rows as records", edited, typedSave(4), "Disk full"},
        {"edited rows as text", edited, tableSave, "Stream write error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failureOf([&] { c.save(c.table, keep); }), c.message);
        EXPECT_EQ(readBytes(keep), old);
        // A new name is not created at all, not even cut short.
        EXPECT_EQ(failureOf([&] { c.save(c.table, disk.path("new.nkf")); }), c.message);
        EXPECT_EQ(entriesOf(disk.folder()), Names{"keep.nkf"});
    }
}

TEST_F(FailingDisk, ASaveNeedsRoomForTheNewFileBesideTheOldOne) {
    // The new file is written in full before it replaces the old one, so for
    // a moment both are on the disk: 40 KB over 40 KB does not fit in 64 KB.
    SmallDisk disk(dir_ / "disk", "size=64k");
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    const std::string keep = disk.path("keep.nkf");
    const std::string old = oldBytes(40'000);
    writeBytes(keep, old);
    ValueTable table;
    loadRecords(table, 40'000);
    EXPECT_EQ(failureOf([&] { WriteRecords(table, keep, 1); }), "Disk full");
    EXPECT_EQ(readBytes(keep), old);
    EXPECT_EQ(entriesOf(disk.folder()), Names{"keep.nkf"});
    // Half of it fits.
    ValueTable half;
    loadRecords(half, 20'000);
    EXPECT_EQ(failureOf([&] { WriteRecords(half, keep, 1); }), "");
    EXPECT_EQ(readBytes(keep).size(), 20'000u);
}

TEST_F(FailingDisk, ADiskWithNoRoomForAnotherFileRefusesToCreateOne) {
    // One file is all this disk can hold: the temporary file cannot be made.
    SmallDisk disk(dir_ / "disk", "size=64k,nr_inodes=2");
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    const std::string keep = disk.path("keep.nkf");
    writeBytes(keep, "old");
    if (const int probe = ::open(disk.path("probe").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644); probe >= 0) {
        ::close(probe);
        fs::remove(disk.path("probe"));
        GTEST_SKIP() << "this tmpfs does not limit its number of files";
    }
    ValueTable table;
    fill(table, {"1=1"});
    EXPECT_EQ(failureOf([&] { WriteRecords(table, keep, 1); }), "Disk full");
    EXPECT_EQ(failureOf([&] { WriteTableFile(table, keep); }), cannotCreate(keep, "No space left on device"));
    EXPECT_EQ(readBytes(keep), "old");
    EXPECT_EQ(entriesOf(disk.folder()), Names{"keep.nkf"});
}

TEST_F(FailingDisk, AReadOnlyMediumRefusesTheSaveButStillOpens) {
    SmallDisk disk(dir_ / "disk", "size=64k");
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    const std::string keep = disk.path("keep.nkf");
    writeBytes(keep, "1=1\r\n");
    ASSERT_TRUE(disk.SetReadOnly(true)) << std::strerror(errno);
    ValueTable table;
    fill(table, {"1=5"});
    for (const std::string& name : {keep, disk.path("new.nkf")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failureOf([&] { WriteRecords(table, name, 1); }), "File access denied");
        EXPECT_EQ(failureOf([&] { WriteTableFile(table, name); }), cannotCreate(name, "Read-only file system"));
    }
    EXPECT_EQ(readBytes(keep), "1=1\r\n");
    EXPECT_EQ(entriesOf(disk.folder()), Names{"keep.nkf"});

    EXPECT_EQ(ReadRecords(keep, 1)->count(), 5u);
    table.LoadLines(ReadTableFile(keep));
    EXPECT_EQ(linesOf(table), Names{"1=1"});
}

TEST_F(FailingDisk, AReadOnlyFileOrANewNameInAReadOnlyFolderIsRefused) {
    const UnprivilegedUser user({dir_});
    if (!user.ok())
        GTEST_SKIP() << user.why();
    const fs::path locked = dir_ / "locked";
    fs::create_directories(locked);
    writeBytes(locked / "keep.nkf", "old"); // a writable file in a read-only folder
    writeBytes(dir_ / "ro.nkf", "old");     // a read-only file in a writable folder
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(dir_ / "ro.nkf", fs::perms::owner_read);
    const Unlock unlock{locked};
    ValueTable table;
    fill(table, {"1=5"});
    for (const fs::path& name : {locked / "new.nkf", dir_ / "ro.nkf"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failureOf([&] { WriteRecords(table, name.string(), 1); }), "File access denied");
        EXPECT_EQ(failureOf([&] { WriteTableFile(table, name.string()); }),
                  cannotCreate(name.string(), "Permission denied"));
    }
    EXPECT_EQ(readBytes(dir_ / "ro.nkf"), "old");
#if defined(VENDRAMO_PORTABLE_FILES)
    // Nothing is written in place there: a file in a folder that takes no
    // new file cannot be replaced.
    EXPECT_EQ(failureOf([&] { WriteRecords(table, (locked / "keep.nkf").string(), 1); }), "File access denied");
    EXPECT_EQ(readBytes(locked / "keep.nkf"), "old");
#else
    // The writable file is written in place.
    EXPECT_EQ(failureOf([&] { WriteRecords(table, (locked / "keep.nkf").string(), 1); }), "");
    EXPECT_EQ(readBytes(locked / "keep.nkf"), "\x05");
    EXPECT_EQ(failureOf([&] { WriteTableFile(table, (locked / "keep.nkf").string()); }), "");
    EXPECT_EQ(readBytes(locked / "keep.nkf"), "1=5\r\n");
#endif
    EXPECT_EQ(entriesOf(locked), Names{"keep.nkf"});
    EXPECT_EQ(folderEntries(), (Names{"locked", "ro.nkf"}));
}

TEST_F(FailingDisk, AMissingFolderOrANameThatIsAFolderIsReported) {
    fs::create_directories(dir_ / "folder.nkf");
    ValueTable table;
    fill(table, {"1=5"});
    struct Case {
        std::string name;
        const char* typed;
        const char* system;
    };
    const Case cases[] = {
        {path("missing/x.nkf"), "Invalid filename", "No such file or directory"},
        {path("folder.nkf"), "File access denied", "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { WriteRecords(table, c.name, 1); }), c.typed);
        EXPECT_EQ(failureOf([&] { WriteTableFile(table, c.name); }), cannotCreate(c.name, c.system));
    }
    EXPECT_EQ(folderEntries(), Names{"folder.nkf"});
    EXPECT_TRUE(fs::is_empty(dir_ / "folder.nkf"));
}

#if !defined(VENDRAMO_PORTABLE_FILES) // the portable files never save in place
TEST_F(FailingDisk, AnInPlaceSaveThatFailsOrIsCancelledPutsTheOldBytesBack) {
    // A second hard link makes the save write into the file itself, after
    // putting a copy of its old bytes aside.
    SmallDisk disk(dir_ / "disk", "size=64k");
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    const std::string keep = disk.path("keep.nkf");
    ValueTable big; // more than the disk holds
    loadRecords(big, 100'000);
    ValueTable small; // fits: written into the file in full before the stop
    loadRecords(small, 500);
    // Stops the save at its last report, when the new bytes already stand
    // in the file; notes whether they did.
    bool newBytesWritten = false;
    std::string old;
    const Progress stopAtTheEnd([&](std::uint64_t done, std::uint64_t total) {
        if (done < total)
            return true;
        newBytesWritten = readBytes(keep) != old;
        return false;
    });
    struct Case {
        const char* what;
        std::size_t oldSize;
        std::function<void()> save;
        const char* outcome;
    };
    const Case cases[] = {
        {"no room for the new bytes", 1000, [&] { WriteRecords(big, keep, 1); }, "Disk full"},
        {"no room for the copy", 40'000, [&] { WriteRecords(big, keep, 1); }, "Disk full"},
        {"cancelled", 1000, [&] { WriteRecords(small, keep, 1, stopAtTheEnd); }, "Cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        old = oldBytes(c.oldSize);
        writeBytes(keep, old);
        fs::create_hard_link(keep, disk.path("other.nkf"));
        const auto modified = fs::last_write_time(keep);
        newBytesWritten = false;
        EXPECT_EQ(outcomeOf(c.save), c.outcome);
        if (std::string_view(c.outcome) == "Cancelled") {
            EXPECT_TRUE(newBytesWritten) << "the save was stopped before it wrote into the file";
        }
        EXPECT_EQ(readBytes(keep), old);
        EXPECT_EQ(fs::last_write_time(keep), modified);
        EXPECT_EQ(fs::hard_link_count(keep), 2u);
        EXPECT_EQ(entriesOf(disk.folder()), (Names{"keep.nkf", "other.nkf"}));
        fs::remove(disk.path("other.nkf"));
    }
}
#endif
