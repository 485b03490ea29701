// Where the bytes of a held file go when another program wants to write it:
// to a disk with room (the temporary folder, the user's cache folder,
// beside the file), and to memory, a tmpfs included, only where they fit
// well within what the process may take. Where they fit nowhere the file is
// let go at once and the loss is told: the program is never killed for
// lack of memory.
#include "document/errors.h"
#include "document/files/held_file.h"
#include "document/files/linux/memory_room.h"
#include "document/formats/typed_file.h"
#include "held_file_news.h"
#include "tests/support/opened_big_file.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

using namespace vendramo;
using namespace vendramo::test;

namespace {

// The folders of this process's copies of files, one per copy: where the
// system says each open unnamed file lives ("memory" for a memory file).
std::vector<std::string> copyFolders() {
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // An entry can be gone by the time its link is read, for instance the descriptor of the
        // directory walk itself; with the error code such an entry is skipped below instead of
        // throwing.
        std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        const std::string deleted = " (deleted)";
        // The length is compared first because the subtraction is unsigned: "/dev/null" has 9
        // characters and the suffix 10, so the position would wrap round and compare would throw.
        if (ec || target.size() < deleted.size() ||
            target.compare(target.size() - deleted.size(), deleted.size(), deleted) != 0)
            continue; // not an unnamed file
        target.resize(target.size() - deleted.size());
        // Linux shows a memory file as "/memfd:" and its name, so its parent path would be a
        // meaningless "/". Searching backwards from position 0 matches at the very start only,
        // which makes this a prefix test.
        if (target.rfind("/memfd:vendramo-copy", 0) == 0)
            folders.push_back("memory");
        else
            folders.push_back(std::filesystem::path(target).parent_path().string());
    }
    return folders;
}

// The tests here open a big file, let a shell write over it, and then check where the copy went
// and that the rows still read as before. They steer the choice through TMPDIR, XDG_CACHE_HOME and
// the figure for free memory.
class CopyForAWriter : public TempDirTest {
protected:
    void TearDown() override {
        // The figure set for a test is shared by the whole process. Left in place, it would hide
        // the real one from the cgroup test, which checks what MemoryRoom() measures. This runs
        // after a failed assertion or a skip too.
        SetMemoryRoomForTesting(std::nullopt);
        TempDirTest::TearDown();
    }

    // Joins the runs in the order they are handed over. The bytes are copied within the callback,
    // so the result does not depend on a run's pointer staying valid.
    static std::string bytesOf(const RecordBlock& block) {
        std::string bytes;
        block.ForEachRun(0, block.count(), [&](const unsigned char* p, std::uint64_t n) {
            bytes.append(reinterpret_cast<const char*>(p), n);
            return true;
        });
        return bytes;
    }

    // Another program writing the file; how long it had to wait.
    static double writeOver(const std::string& file) {
        // The shell's > opens the file to cut it, and that open blocks while the file is held
        // under a lease. std::system returns once the shell has ended, so the time measured
        // includes the wait. The path stands in single quotes and must not contain one.
        const auto start = std::chrono::steady_clock::now();
        const std::string command = "printf 'new' > '" + file + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

TEST_F(CopyForAWriter, GoesToADiskWithRoomAndToMemoryOnlyWhereItFits) {
    constexpr std::uint64_t kPlenty = std::uint64_t(1) << 30;
    constexpr std::uint64_t kScarce = 4u << 20; // less than twice the file
    enum class FileOn { Disk, Tmpfs, FullTmpfs };
    enum class Temporary { Roomy, Full };
    enum class Cache { OnDisk, NotTheUsersOwn, InMemory };
    enum class Place { Temporary, Cache, Beside, Memory, Lost };
    struct Case {
        const char* what;
        FileOn fileOn;
        Temporary temporary; // always a tmpfs
        Cache cache;
        std::uint64_t memoryRoom;
        Place expected;
        int error; // of the loss
        FileFormat format = FileFormat::Typed;
    };
    // The places are tried in the order temporary folder, cache folder, beside the file, memory,
    // and a row rules out those before the one it expects. With scarce memory and an untrusted
    // cache folder, for example, the copy lands beside the file. A loss gives ENOMEM where a tmpfs
    // had space but memory was too scarce to use it, and ENOSPC where the disks themselves were
    // full.
    const Case cases[] = {
        {"a tmpfs temporary folder, memory to spare", FileOn::Disk, Temporary::Roomy, Cache::OnDisk, kPlenty,
         Place::Temporary, 0},
        {"a tmpfs temporary folder, memory scarce", FileOn::Disk, Temporary::Roomy, Cache::OnDisk, kScarce,
         Place::Cache, 0},
        {"a full temporary folder", FileOn::Disk, Temporary::Full, Cache::OnDisk, kPlenty, Place::Cache, 0},
        {"a table file, a full temporary folder", FileOn::Disk, Temporary::Full, Cache::OnDisk, kPlenty, Place::Cache,
         0, FileFormat::Table},
        {"a cache folder others may write", FileOn::Disk, Temporary::Roomy, Cache::NotTheUsersOwn, kScarce,
         Place::Beside, 0},
        {"no disk but memory, memory to spare", FileOn::FullTmpfs, Temporary::Full, Cache::InMemory, kPlenty,
         Place::Memory, 0},
        {"all in tmpfs, memory scarce", FileOn::Tmpfs, Temporary::Roomy, Cache::InMemory, kScarce, Place::Lost, ENOMEM},
        {"full disks, memory scarce", FileOn::FullTmpfs, Temporary::Full, Cache::NotTheUsersOwn, kScarce, Place::Lost,
         ENOSPC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string original = BigFileBytes(c.format);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // Both disks are declared before the opened file and so are destroyed after it: by then
        // the file and its copy, which may lie on them, have been let go.
        SmallDisk temporary(dir_ / "tmp", c.temporary == Temporary::Roomy ? "size=64m" : "size=64k");
        SmallDisk fileDisk(dir_ / "files", "size=16m");
        if (!temporary.ok())
            GTEST_SKIP() << temporary.why();
        // The first disk has shown that small disks can be made here, so a failure of the second
        // is an error and no reason to skip.
        ASSERT_TRUE(fileDisk.ok()) << fileDisk.why();
        const std::string folder = c.fileOn != FileOn::Disk ? fileDisk.folder().string() : dir_.string();
        const std::string file = folder + "/" + fileNameOf(c.format, "big");
        writeBytes(file, original);
        if (c.temporary == Temporary::Full)
            writeBytes(temporary.path("filler"), std::string(60 << 10, 'x'));
        // Filled only now, since the file itself had to find room on this disk first. A cache
        // folder placed on the same disk is then full as well.
        if (c.fileOn == FileOn::FullTmpfs)
            fileDisk.FillUp();
        const std::filesystem::path cache = c.cache == Cache::InMemory ? fileDisk.folder() / "cache" : dir_ / "cache";
        std::filesystem::create_directories(cache);
        // The mode is set with chmod after the folder is made, because the umask would take the
        // write bits for others away at creation.
        if (c.cache == Cache::NotTheUsersOwn) {
            std::filesystem::create_directories(cache / "vendramo");
            ::chmod((cache / "vendramo").c_str(), 0777);
        }
        ScopedEnvironmentVariable tmpdir("TMPDIR", temporary.folder().string());
        ScopedEnvironmentVariable cacheHome("XDG_CACHE_HOME", cache.string());
        SetMemoryRoomForTesting(c.memoryRoom);

        HeldFileNewsroom news;
        const OpenedBigFile opened = OpenBigFile(file, c.format);
        ASSERT_NE(opened.held, nullptr);
        ASSERT_EQ(opened.held->unheld(), HeldFile::Unheld::No);
        // Taken after the open and before the write, so that unnamed files already there are not
        // mistaken for the copy the writer causes.
        const std::vector<std::string> before = copyFolders();
        EXPECT_LT(writeOver(file), 20.0); // let go at once, not after the lease break time

        std::vector<std::string> copies = copyFolders();
        // Takes out one entry for each earlier one, not every equal entry: with one "/tmp" before
        // and two after, one "/tmp" remains and counts as the new copy.
        for (const std::string& was : before)
            if (const auto it = std::find(copies.begin(), copies.end(), was); it != copies.end())
                copies.erase(it);
        if (c.expected == Place::Lost) {
            // The text after << is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(copies.empty()) << copies.front();
            EXPECT_EQ(opened.held->unheld(), HeldFile::Unheld::Lost);
            const auto heard = news.heard();
            EXPECT_EQ(heard.size(), 1u);
            // A loop instead of heard[0]: the size check above does not end the test, and an empty
            // list must not be indexed.
            for (const HeldFileNews& one : heard) {
                EXPECT_EQ(one.kind, HeldFileNews::Kind::Lost);
                EXPECT_EQ(one.error, c.error) << std::strerror(one.error);
                EXPECT_EQ(one.file, opened.held.get());
            }
            EXPECT_EQ(readBytes(file), "new");
            continue;
        }
        const std::string where = c.expected == Place::Temporary ? temporary.folder().string()
                                  : c.expected == Place::Cache   ? (cache / "vendramo").string()
                                  : c.expected == Place::Beside  ? folder
                                                                 : std::string("memory");
        EXPECT_EQ(copies, std::vector<std::string>{where});
        EXPECT_TRUE(opened.held->copied());
        EXPECT_EQ(opened.held->unheld(), HeldFile::Unheld::No);
        EXPECT_TRUE(news.heard().empty());
        EXPECT_TRUE(Shows(*opened.table, ShownText(c.format, original))) << "the rows are not what was opened";
        if (c.expected == Place::Cache) {
            struct stat st;
            // If stat fails, st is not filled in; the 0 used instead makes the comparison fail
            // cleanly.
            EXPECT_EQ(::stat((cache / "vendramo").c_str(), &st) == 0 ? st.st_mode & 0777 : 0, 0700u);
        }
    }
}

TEST_F(CopyForAWriter, TheCacheFolderIsMadeWhereMissing) {
    // $XDG_CACHE_HOME itself may not exist yet; its vendramo folder is the
    // user's alone.
    SmallDisk temporary(dir_ / "tmp", "size=64k");
    if (!temporary.ok())
        GTEST_SKIP() << temporary.why();
    const std::string original = BigRecordBytes();
    writeBytes(path("big.nkf"), original);
    ScopedEnvironmentVariable tmpdir("TMPDIR", temporary.folder().string());
    ScopedEnvironmentVariable cacheHome("XDG_CACHE_HOME", path("new-cache"));
    const auto records = ReadRecords(path("big.nkf"), 1);
    writeOver(path("big.nkf"));
    // The file now holds just the three bytes "new", so the old bytes can only come from the copy.
    EXPECT_TRUE(bytesOf(*records) == original);
    struct stat st;
    ASSERT_EQ(::stat(path("new-cache/vendramo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path("new-cache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(CopyForAWriter, MemoryRoomCountsTheProcesssMemoryCgroup) {
    // A real limit, as a 1 GiB container has one: this process joins a
    // memory cgroup of 64 MiB for the test, with a tmpfs temporary folder,
    // and a file of 256 MiB is written over. A copy into the tmpfs or into
    // memory would get this process killed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a memory cgroup needs root";
    const std::filesystem::path controller = "/sys/fs/cgroup/memory";
    if (!std::filesystem::exists(controller / "cgroup.procs"))
        GTEST_SKIP() << "no cgroup v1 memory controller at " << controller;
    std::string ownGroup;
    {
        // A line such as "4:memory:/a/b" gives "/a/b": the 8 is the length of ":memory:".
        std::ifstream in("/proc/self/cgroup");
        for (std::string line; std::getline(in, line);)
            if (const auto at = line.find(":memory:"); at != std::string::npos)
                ownGroup = line.substr(at + 8);
    }
    const std::filesystem::path group = controller / ("vendramo-test-" + std::to_string(::getpid()));
    const std::filesystem::path back = controller / ownGroup.substr(1);
    if (ownGroup.empty() || !std::filesystem::exists(back / "cgroup.procs"))
        GTEST_SKIP() << "this process's memory cgroup is not under " << controller;
    std::error_code ec;
    if (!std::filesystem::create_directory(group, ec))
        GTEST_SKIP() << "cannot make a memory cgroup in " << controller << ": " << ec.message();
    // The flush makes the write happen before the stream is tested. The kernel refuses a bad
    // cgroup value at the write, and without the flush that refusal would come only in the
    // destructor, after the result was returned.
    auto writeTo = [](const std::filesystem::path& file, const std::string& text) {
        std::ofstream out(file);
        out << text << std::flush;
        return bool(out);
    };
    // Works on every way out of the test, skips and failed assertions included. The process goes
    // back to its own group first, because a cgroup that still has a process in it cannot be
    // removed.
    struct Leave {
        std::function<void()> run;
        ~Leave() { run(); }
    } leave{[&] {
        writeTo(back / "cgroup.procs", std::to_string(::getpid()));
        std::filesystem::remove(group, ec);
    }};
    ASSERT_TRUE(writeTo(group / "memory.limit_in_bytes", std::to_string(64 << 20)));

    // 512 MiB would hold the 256 MiB file, so it is the memory limit and not the size of this disk
    // that rules the temporary folder out.
    SmallDisk temporary(dir_ / "tmp", "size=512m");
    if (!temporary.ok()) // a container may make cgroups and still refuse mounts
        GTEST_SKIP() << temporary.why();
    const std::string file = path("big.nkf");
    {
        const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // The file is sparse: it is 268435456 bytes long, but only the two bytes written below
        // need disk blocks. They sit near the start and at the very end, so finding both later
        // shows that the copy reaches over the whole length.
        ASSERT_EQ(::ftruncate(fd, 256 << 20), 0);
        ASSERT_EQ(::pwrite(fd, "\x05", 1, 7), 1);
        ASSERT_EQ(::pwrite(fd, "\x09", 1, (256 << 20) - 1), 1);
        ::close(fd);
    }
    ScopedEnvironmentVariable tmpdir("TMPDIR", temporary.folder().string());
    ScopedEnvironmentVariable cacheHome("XDG_CACHE_HOME", path("cache"));
    // The process joins the group only once the limit is set and the disk and file are ready, so
    // the preparation is not charged against the 64 MiB.
    ASSERT_TRUE(writeTo(group / "cgroup.procs", std::to_string(::getpid())));
    // No figure was set for this test, so this is the measured room; it must stay below the
    // group's limit however much memory the machine has.
    EXPECT_LT(MemoryRoom(), std::uint64_t(64) << 20);

    HeldFileNewsroom news;
    const auto records = ReadRecords(file, 1);
    ASSERT_EQ(records->file()->unheld(), HeldFile::Unheld::No);
    writeOver(file);
    EXPECT_TRUE(records->file()->copied());
    EXPECT_TRUE(news.heard().empty());
    // Both positions lie past the end of the three bytes now in the file, so the values must come
    // from the copy.
    EXPECT_EQ(records->at(7), 5u);
    EXPECT_EQ(records->at((256 << 20) - 1), 9u);
    EXPECT_EQ(copyFolders(), std::vector<std::string>{path("cache/vendramo")});
}

} // namespace
