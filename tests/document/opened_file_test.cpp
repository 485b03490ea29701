// An opened typed file's records stay what the file held when it was opened,
// whatever happens to the file afterwards: other programs (and this one)
// cut it short, overwrite it, append to it, replace or delete it, and the
// program itself saves over it in place. Big files are read as their rows
// are wanted, so this is the promise of the file held open, not of a copy
// made at open. Where the file cannot be held, or the disk fails, the
// program hears of it and nothing crashes.
#include "document/detect_value_type.h"
#include "document/errors.h"
#include "document/held_file.h"
#include "document/typed_file.h"
#include "document/value_table.h"
#include "held_file_news.h"
#include "small_disk.h"
#include "test_support.h"
#include "tests/support/unprivileged_user.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace vendramo;
using namespace vendramo::test;
using Clock = std::chrono::steady_clock;

namespace {

class OpenedFile : public TempDirTest {
protected:
    void TearDown() override {
        FailCopiesAsideForTesting(0);
        TempDirTest::TearDown();
    }


    // Every byte the records show, read the way passes over them read, and
    // then again record by record at a few places, the way the grid does.
    static std::string bytesOf(const RecordBlock& block) {
        std::string bytes;
        const auto width = static_cast<std::uint64_t>(block.width());
        block.ForEachRun(0, block.count(), [&](const unsigned char* p, std::uint64_t n) {
            bytes.append(reinterpret_cast<const char*>(p), n * width);
            return true;
        });
        for (const std::uint64_t i : {std::uint64_t(0), block.count() / 2, block.count() - 1})
            EXPECT_EQ(block.at(i), RecordBlock::Decode(reinterpret_cast<const unsigned char*>(bytes.data()) +
                                                           i * width,
                                                       block.width()));
        return bytes;
    }

    static std::string shown(const std::string& original, int width) {
        return original.substr(0, original.size() / width * width);
    }

    // Runs a shell command: another program at work on the file.
    static double run(const std::string& command) {
        const auto start = Clock::now();
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

#if !defined(VENDRAMO_PORTABLE_FILES) // the portable files hold nothing
TEST_F(OpenedFile, KeepsWhatTheFileHeldWhateverOtherProgramsDoToItLater) {
    struct Case {
        const char* what;
        std::string command; // %F stands for the file
    };
    const std::string original = BigRecordBytes();
    const Case cases[] = {
        {"emptied by a shell's >", ": > %F"},
        {"cut in the middle", "dd if=/dev/null of=%F bs=1 seek=1000 status=none"},
        {"overwritten in place", "printf 'ZZZZ' | dd of=%F bs=1 seek=4096 conv=notrunc status=none"},
        {"given new contents", "printf 'new' > %F"},
        {"made longer", "head -c 100 /dev/zero >> %F"},
        // truncate opens without waiting: it is told to try again while the
        // bytes are copied aside, and then gets through.
        {"cut by truncate", "for i in $(seq 100); do truncate -s 7 %F 2>/dev/null && exit 0; sleep 0.05; done; exit 1"},
        {"renamed over", "printf 'other' > %F.new && mv %F.new %F"},
        {"deleted", "rm %F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldFileNewsroom news;
        writeBytes(path("big.nkf"), original);
        const auto records = ReadRecords(path("big.nkf"), 2);
        ASSERT_NE(records->file(), nullptr);
        EXPECT_EQ(records->file()->unheld(), HeldFile::Unheld::No);
        records->at(5); // a block in the cache from before the change

        std::string command = c.command;
        for (auto at = command.find("%F"); at != std::string::npos; at = command.find("%F"))
            command.replace(at, 2, "'" + path("big.nkf") + "'");
        const double waited = run(command);

        // Let go as soon as the bytes were copied, not after the system's
        // lease break time (45 s) has run out and the lease was broken by force.
        EXPECT_LT(waited, 20.0);
        EXPECT_EQ(records->count(), original.size() / 2);
        EXPECT_EQ(records->tailBytes(), 1u);
        EXPECT_TRUE(bytesOf(*records) == shown(original, 2));
        EXPECT_EQ(records->file()->unheld(), HeldFile::Unheld::No);
        EXPECT_TRUE(news.heard().empty());
    }
}

TEST_F(OpenedFile, AWriterInThisVeryProcessWaitsForTheCopyOnly) {
    // The lease's signal goes to the process, whichever thread took the
    // lease and whichever is now waiting to write.
    const std::string original = BigRecordBytes();
    writeBytes(path("big.nkf"), original);
    std::shared_ptr<const RecordBlock> records;
    std::thread([&] { records = ReadRecords(path("big.nkf"), 1); }).join(); // that thread is gone now
    writeBytes(path("big.nkf"), "cut"); // opens with O_TRUNC, here
    EXPECT_TRUE(records->file()->copied());
    EXPECT_TRUE(bytesOf(*records) == original);
    EXPECT_EQ(readBytes(path("big.nkf")), "cut");
}
#endif

TEST_F(OpenedFile, LettingGoReadsTheRowsFromACopy) {
    // What a save into the file itself, or a restore, asks of every document
    // that reads its rows from the file.
    HeldFileNewsroom news;
    const std::string original = BigRecordBytes();
    writeBytes(path("big.nkf"), original);
    const auto records = ReadRecords(path("big.nkf"), 1);
    const auto stamp = StampOf(path("big.nkf"));
    ASSERT_TRUE(stamp);
    EXPECT_EQ(records->file()->identity(), stamp->identity);
    EXPECT_FALSE(records->file()->copied());
    EXPECT_EQ(ReleaseHeldFile(stamp->identity), 0);
    EXPECT_TRUE(records->file()->copied());
    writeBytes(path("big.nkf"), "cut");
    EXPECT_TRUE(bytesOf(*records) == original);
    EXPECT_TRUE(news.heard().empty());
}

TEST_F(OpenedFile, OpenReadsNothingButTheRowsWanted) {
    // 4 GiB and 3 bytes, sparse: the open reads no block; the last row one.
    const std::string name = path("huge.nkf");
    {
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, (off_t(1) << 32) + 3), 0);
        ASSERT_EQ(::pwrite(fd, "\x07", 1, (off_t(1) << 32) - 1), 1);
        ::close(fd);
    }
    const auto records = ReadRecords(name, 1);
    ASSERT_NE(records->file(), nullptr);
    EXPECT_EQ(records->count(), (std::uint64_t(1) << 32) + 3);
    EXPECT_EQ(records->file()->readsForTesting(), 0u);
    EXPECT_EQ(records->at((std::uint64_t(1) << 32) - 1), 7u);
    EXPECT_EQ(records->at((std::uint64_t(1) << 32) - 2), 0u); // the same block
    EXPECT_EQ(records->file()->readsForTesting(), 1u);
}

TEST_F(OpenedFile, AFileOpenForWritingElsewhereIsUnheldAndAChangeIsTold) {
    // Nothing would tell of that writer's changes before they are made: the
    // file is read as it is, and the first read after a change tells.
    HeldFileNewsroom news;
    const std::string original = BigRecordBytes();
    writeBytes(path("big.nkf"), original);
    const int writer = ::open(path("big.nkf").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const auto records = ReadRecords(path("big.nkf"), 1);
#if defined(VENDRAMO_PORTABLE_FILES)
    EXPECT_EQ(records->file()->unheld(), HeldFile::Unheld::Unsupported); // nothing is held there
#else
    EXPECT_EQ(records->file()->unheld(), HeldFile::Unheld::OpenForWriting);
#endif
    EXPECT_EQ(records->at(0), static_cast<unsigned char>(original[0]));
    ASSERT_EQ(::pwrite(writer, "ZZZZ", 4, 1'000'000), 4);
    ::close(writer);
    EXPECT_EQ(records->at(1'000'000), unsigned('Z')); // not in the cache yet: read as it is now
    EXPECT_EQ(records->file()->unheld(), HeldFile::Unheld::Lost);
    const auto heard = news.heard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].kind, HeldFileNews::Kind::Lost);
    EXPECT_EQ(heard[0].file, records->file());
}

#if !defined(VENDRAMO_PORTABLE_FILES) // the portable files hold nothing
TEST_F(OpenedFile, WithoutRoomForTheCopyTheWriterGoesOnAndTheLossIsTold) {
    HeldFileNewsroom news;
    writeBytes(path("big.nkf"), BigRecordBytes());
    const auto records = ReadRecords(path("big.nkf"), 1);
    FailCopiesAsideForTesting(ENOSPC);
    const double waited = run("printf 'new' > '" + path("big.nkf") + "'");
    EXPECT_LT(waited, 20.0); // let go at once, not after the lease break time
    EXPECT_EQ(records->file()->unheld(), HeldFile::Unheld::Lost);
    const auto heard = news.heard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].kind, HeldFileNews::Kind::Lost);
    EXPECT_EQ(heard[0].error, ENOSPC);
    // Rows past the file's new end cannot be read: an error, not a crash.
    EXPECT_THROW(records->at(100), FileReadError);
}
#endif

TEST_F(OpenedFile, SavingOverTheOpenedFileWritesTheValuesShown) {
    // Widened to two bytes, and narrowed from two bytes to one, with one
    // value changed: written in place (the file has a second name), the new
    // records would overrun, or leave behind, records still to be read.
    struct Case {
        const char* what;
        int openWidth, saveWidth;
        const char* saveTo; // big.nkf, or the other name of the same file
    };
    const Case cases[] = {
        {"widened, replaced", 1, 2, nullptr},
#if !defined(VENDRAMO_PORTABLE_FILES) // the portable files replace the file, and with it its other names
        {"widened in place", 1, 2, "big.nkf"},
        {"widened in place, saved as the other name", 1, 2, "link.nkf"},
        {"narrowed in place", 2, 1, "big.nkf"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string original = BigRecordBytes();
        if (c.openWidth == 2) // values that fit in one byte
            for (std::size_t i = 1; i < original.size(); i += 2)
                original[i] = 0;
        writeBytes(path("big.nkf"), original);
        std::filesystem::remove(path("link.nkf"));
        if (c.saveTo)
            std::filesystem::create_hard_link(path("big.nkf"), path("link.nkf"));
        ValueTable table;
        table.LoadRecords(ReadRecords(path("big.nkf"), c.openWidth));
        table.SetValue(GridRow(2), "5"); // grid row 2: the second record
        WriteRecords(table, path(c.saveTo ? c.saveTo : "big.nkf"), c.saveWidth);

        auto valueOf = [&](std::uint64_t row) -> std::uint64_t {
            return row == 1 ? 5
                            : RecordBlock::Decode(reinterpret_cast<const unsigned char*>(original.data()) +
                                                      row * static_cast<std::uint64_t>(c.openWidth),
                                                  c.openWidth);
        };
        std::string expected;
        for (std::uint64_t row = 0; row < original.size() / c.openWidth; ++row)
            for (int b = 0; b < c.saveWidth; ++b)
                expected += static_cast<char>(valueOf(row) >> (8 * b));
        EXPECT_TRUE(readBytes(path("big.nkf")) == expected) << "the file saved is not the rows shown";
        // The table still shows what was opened, from its first row to its last.
        std::uint64_t wrong = 0;
        for (std::int64_t row = 0; row < table.Count(); row += row < 5000 ? 1 : 997)
            if (table.ValueAt(RowIndex(row)) != std::to_string(valueOf(static_cast<std::uint64_t>(row))))
                ++wrong;
        EXPECT_EQ(table.ValueAt(RowIndex(table.Count() - 1)), std::to_string(valueOf(table.Count() - 1)));
        EXPECT_EQ(wrong, 0u) << "rows shown wrong after the save";
        if (c.saveTo) {
            EXPECT_EQ(readBytes(path("link.nkf")), readBytes(path("big.nkf")));
        }
    }
}

TEST_F(OpenedFile, ADiskThatFailsAfterTheOpenGivesAnErrorNamingTheFile) {
    // The rows wanted later cannot be read: showing them, detecting the
    // type and saving fail with a message, and the program goes on.
    FailingReadDisk disk(dir_);
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    HeldFileNewsroom news;
    writeBytes(disk.path("f.nkf"), BigRecordBytes());
    ValueTable table;
    table.LoadRecords(ReadRecords(disk.path("f.nkf"), 1));
    EXPECT_NO_THROW(table.ValueAt(RowIndex(0)));
    ASSERT_TRUE(disk.CutOff(disk.path("f.nkf")));

    const std::string message = "Cannot read file \"" + disk.path("f.nkf") + "\". Input/output error";
    try {
        table.ValueAt(RowIndex(table.Count() - 1));
        ADD_FAILURE() << "a row the disk cannot give was read";
    } catch (const FileReadError& e) {
        EXPECT_EQ(e.what(), message);
    }
    EXPECT_THROW(DetectValueType(table, '.'), FileReadError);
    EXPECT_THROW(WriteRecords(table, path("saved.nkf"), 1), FileReadError);
    EXPECT_FALSE(std::filesystem::exists(path("saved.nkf")));
    EXPECT_EQ(table.ValueAt(RowIndex(0)), std::to_string(static_cast<unsigned char>(BigRecordBytes()[0]))); // still cached
    const auto heard = news.heard();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].kind, HeldFileNews::Kind::ReadFailed);
    EXPECT_EQ(heard[0].error, EIO);
}

} // namespace

#if !defined(VENDRAMO_PORTABLE_FILES) // the portable files never save in place
TEST_F(OpenedFile, SavingOverItInPlaceForOwnersAndFoldersWritesTheValuesShown) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a file of another owner, and switching to another user, need root";
    struct Case {
        const char* what;
        mode_t folderMode;
        bool fileOfRoot; // else of the user saving
    };
    const Case cases[] = {
        {"a folder the user cannot write", 0755, false},
        {"a file of another owner the user may write", 0777, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path folder = dir_ / "folder";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ::chmod(dir_.c_str(), 0755);
        ::chmod(folder.c_str(), c.folderMode);
        const std::string file = (folder / "big.nkf").string();
        const std::string original = BigRecordBytes();
        writeBytes(file, original);
        ::chmod(file.c_str(), 0666);
        if (!c.fileOfRoot) {
            ASSERT_EQ(::chown(file.c_str(), kNobodyUid, kNobodyGid), 0);
        }
        // The copy of the old bytes goes to the temporary folder: one that user may write.
        const std::filesystem::path temporary = dir_ / "tmp";
        std::filesystem::create_directories(temporary);
        ::chmod(temporary.c_str(), 01777);
        // Saved by an unprivileged user: a folder that user cannot write and
        // a file of another owner make the save write in place.
        const int code = RunInChildAs(kNobodyUid, kNobodyGid, [&] {
            ::setenv("TMPDIR", temporary.c_str(), 1);
            ValueTable table;
            table.LoadRecords(ReadRecords(file, 1));
            table.SetValue(GridRow(2), "300");
            WriteRecords(table, file, 2);
            return table.ValueAt(RowIndex(table.Count() - 1)) ==
                           std::to_string(static_cast<unsigned char>(original[original.size() - 1]))
                       ? 0
                       : 1;
        });
        EXPECT_EQ(code, 0);
        std::string expected;
        for (std::size_t i = 0; i < original.size(); ++i) {
            const unsigned value = i == 1 ? 300 : static_cast<unsigned char>(original[i]);
            expected += static_cast<char>(value & 0xFF);
            expected += static_cast<char>(value >> 8);
        }
        EXPECT_TRUE(readBytes(file) == expected);
        struct stat st;
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.fileOfRoot ? 0u : kNobodyUid); // the same file, written in place
    }
}
#endif
