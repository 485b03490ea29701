// An opened file's rows, a typed file's records and a table file's lines
// alike, stay what the file held when it was opened, whatever happens to
// the file afterwards: other programs (and this one) cut it short,
// overwrite it, append to it, replace or delete it, and the program itself
// saves over it in place. Big files are read as their rows are wanted, so
// this is the promise of the file held open, not of a copy made at open.
// Where the file cannot be held, or the disk fails, the program hears of it
// and nothing crashes. Each test runs over both formats.
#include "document/analysis/detect_value_type.h"
#include "document/errors.h"
#include "document/files/held_file.h"
#include "document/formats/table_file.h"
#include "document/formats/typed_file.h"
#include "document/table/value_table.h"
#include "held_file_news.h"
#include "tests/support/opened_big_file.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"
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
    for (const FileFormat format : kBothFormats) {
        // Records of two bytes: the typed file's last byte is no record.
        const int width = 2;
        const std::string original = BigFileBytes(format);
        const std::string shown = ShownText(format, original, width);
        const std::string name = path(fileNameOf(format, "big"));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(nameOf(format)) + ", " + c.what);
            HeldFileNewsroom news;
            writeBytes(name, original);
            const OpenedBigFile opened = OpenBigFile(name, format, width);
            ASSERT_NE(opened.held, nullptr);
            EXPECT_EQ(opened.held->unheld(), HeldFile::Unheld::No);
            opened.table->Line(RowIndex(5)); // a block in the cache from before the change

            std::string command = c.command;
            for (auto at = command.find("%F"); at != std::string::npos; at = command.find("%F"))
                command.replace(at, 2, "'" + name + "'");
            const double waited = run(command);

            // Let go as soon as the bytes were copied, not after the system's
            // lease break time (45 s) has run out and the lease was broken by force.
            EXPECT_LT(waited, 20.0);
            EXPECT_TRUE(Shows(*opened.table, shown));
            EXPECT_EQ(opened.read.file.unshownBytes, format == FileFormat::Typed ? 1u : 0u);
            EXPECT_EQ(opened.held->unheld(), HeldFile::Unheld::No);
            EXPECT_TRUE(news.heard().empty());
        }
    }
}

TEST_F(OpenedFile, AWriterInThisVeryProcessWaitsForTheCopyOnly) {
    // The lease's signal goes to the process, whichever thread took the
    // lease and whichever is now waiting to write.
    for (const FileFormat format : kBothFormats) {
        SCOPED_TRACE(nameOf(format));
        const std::string original = BigFileBytes(format);
        const std::string name = path(fileNameOf(format, "big"));
        writeBytes(name, original);
        OpenedBigFile opened;
        std::thread([&] { opened = OpenBigFile(name, format); }).join(); // that thread is gone now
        ASSERT_NE(opened.held, nullptr);
        writeBytes(name, "cut"); // opens with O_TRUNC, here
        EXPECT_TRUE(opened.held->copied());
        EXPECT_TRUE(Shows(*opened.table, ShownText(format, original)));
        EXPECT_EQ(readBytes(name), "cut");
    }
}
#endif

TEST_F(OpenedFile, LettingGoReadsTheRowsFromACopy) {
    // What a save into the file itself, or a restore, asks of every document
    // that reads its rows from the file.
    for (const FileFormat format : kBothFormats) {
        SCOPED_TRACE(nameOf(format));
        HeldFileNewsroom news;
        const std::string original = BigFileBytes(format);
        const std::string name = path(fileNameOf(format, "big"));
        writeBytes(name, original);
        const OpenedBigFile opened = OpenBigFile(name, format);
        ASSERT_NE(opened.held, nullptr);
        const auto stamp = StampOf(name);
        ASSERT_TRUE(stamp);
        EXPECT_EQ(opened.held->identity(), stamp->identity);
        EXPECT_FALSE(opened.held->copied());
        EXPECT_EQ(ReleaseHeldFile(stamp->identity), 0);
        EXPECT_TRUE(opened.held->copied());
        writeBytes(name, "cut");
        EXPECT_TRUE(Shows(*opened.table, ShownText(format, original)));
        EXPECT_TRUE(news.heard().empty());
    }
}

TEST_F(OpenedFile, OpenReadsNothingButTheRowsWanted) {
    // A typed file of 4 GiB and 3 bytes, sparse: the open reads no block,
    // two rows at the end of its bytes their one block. A table file's open
    // goes once through its lines to find where they start; in one twice as
    // big as the blocks kept in memory, the last rows then read their own
    // block, or two where a line crosses their edge, and nothing else.
    const std::string tableText = BigTableText(2 * HeldFile::kCachedBlocks * HeldFile::kBlockSize);
    for (const FileFormat format : kBothFormats) {
        SCOPED_TRACE(nameOf(format));
        const std::string name = path(fileNameOf(format, "huge"));
        std::uint64_t rows = 0;
        std::uint64_t mostReadsAtOpen = 0;
        std::uint64_t lastRow = 0; // the last row of the bytes written, and the one before it
        std::string lastLine, lineBefore;
        if (format == FileFormat::Typed) {
            const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, (off_t(1) << 32) + 3), 0);
            ASSERT_EQ(::pwrite(fd, "\x07", 1, (off_t(1) << 32) - 1), 1);
            ::close(fd);
            rows = (std::uint64_t(1) << 32) + 3;
            lastRow = (std::uint64_t(1) << 32) - 1;
            lastLine = "4294967296=7";
            lineBefore = "4294967295=0"; // the same block
        } else {
            writeBytes(name, tableText);
            rows = static_cast<std::uint64_t>(std::count(tableText.begin(), tableText.end(), '\n'));
            mostReadsAtOpen = (tableText.size() + HeldFile::kBlockSize - 1) / HeldFile::kBlockSize;
            lastRow = rows - 1;
            lastLine = LineOf(tableText, lastRow);
            lineBefore = LineOf(tableText, lastRow - 1);
        }
        const OpenedBigFile opened = OpenBigFile(name, format);
        ASSERT_NE(opened.held, nullptr);
        EXPECT_EQ(opened.table->Count(), static_cast<std::int64_t>(rows));
        const std::uint64_t readsAtOpen = opened.held->readsForTesting();
        EXPECT_LE(readsAtOpen, mostReadsAtOpen);
        EXPECT_EQ(opened.table->Line(RowIndex(static_cast<std::int64_t>(lastRow))), lastLine);
        EXPECT_EQ(opened.table->Line(RowIndex(static_cast<std::int64_t>(lastRow - 1))), lineBefore);
        const std::uint64_t readsForLastRows = opened.held->readsForTesting() - readsAtOpen;
        if (format == FileFormat::Typed) {
            EXPECT_EQ(readsForLastRows, 1u);
        } else {
            EXPECT_LE(readsForLastRows, 2u);
        }
        std::filesystem::remove(name);
    }
}

TEST_F(OpenedFile, AFileOpenForWritingElsewhereIsUnheldAndAChangeIsTold) {
    // Nothing would tell of that writer's changes before they are made: the
    // file is read as it is, and the first read after a change tells.
    for (const FileFormat format : kBothFormats) {
        SCOPED_TRACE(nameOf(format));
        HeldFileNewsroom news;
        const std::string original = BigFileBytes(format);
        const std::string name = path(fileNameOf(format, "big"));
        writeBytes(name, original);
        // A value's first byte, 1 MB in: a typed file's record, the first
        // digit of a value in a table file.
        const std::size_t at =
            format == FileFormat::Typed ? 1'000'000 : original.find('=', original.find('\n', 1'000'000)) + 1;
        std::string changed = original;
        changed[at] = 'Z';
        const auto row = static_cast<std::int64_t>(
            format == FileFormat::Typed ? at : std::count(original.begin(), original.begin() + at, '\n'));

        const int writer = ::open(name.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        const OpenedBigFile opened = OpenBigFile(name, format);
        ASSERT_NE(opened.held, nullptr);
#if defined(VENDRAMO_PORTABLE_FILES)
        EXPECT_EQ(opened.held->unheld(), HeldFile::Unheld::Unsupported); // nothing is held there
#else
        EXPECT_EQ(opened.held->unheld(), HeldFile::Unheld::OpenForWriting);
#endif
        EXPECT_EQ(opened.table->Line(RowIndex(0)), LineOf(ShownText(format, original), 0));
        ASSERT_EQ(::pwrite(writer, "Z", 1, static_cast<off_t>(at)), 1);
        ::close(writer);
        // Not in the cache yet: read as it is now.
        EXPECT_EQ(opened.table->Line(RowIndex(row)), LineOf(ShownText(format, changed), row));
        EXPECT_EQ(opened.held->unheld(), HeldFile::Unheld::Lost);
        const auto heard = news.heard();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].kind, HeldFileNews::Kind::Lost);
        EXPECT_EQ(heard[0].file, opened.held.get());
    }
}

#if !defined(VENDRAMO_PORTABLE_FILES) // the portable files hold nothing
TEST_F(OpenedFile, WithoutRoomForTheCopyTheWriterGoesOnAndTheLossIsTold) {
    for (const FileFormat format : kBothFormats) {
        SCOPED_TRACE(nameOf(format));
        HeldFileNewsroom news;
        const std::string name = path(fileNameOf(format, "big"));
        writeBytes(name, BigFileBytes(format));
        const OpenedBigFile opened = OpenBigFile(name, format);
        ASSERT_NE(opened.held, nullptr);
        FailCopiesAsideForTesting(ENOSPC);
        const double waited = run("printf 'new' > '" + name + "'");
        FailCopiesAsideForTesting(0);
        EXPECT_LT(waited, 20.0); // let go at once, not after the lease break time
        EXPECT_EQ(opened.held->unheld(), HeldFile::Unheld::Lost);
        const auto heard = news.heard();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].kind, HeldFileNews::Kind::Lost);
        EXPECT_EQ(heard[0].error, ENOSPC);
        // Rows past the file's new end cannot be read: an error, not a crash.
        EXPECT_THROW(opened.table->Line(RowIndex(opened.table->Count() - 1)), FileReadError);
    }
}
#endif

TEST_F(OpenedFile, SavingOverTheOpenedFileWritesTheValuesShown) {
    // A typed file widened to two bytes, and narrowed from two bytes to
    // one, a table file saved as a table file, with one value changed:
    // written in place (the file has a second name), the new rows would
    // overrun, or leave behind, rows still to be read.
    struct Case {
        const char* what;
        FileFormat format;
        int openWidth, saveWidth; // of a typed file
        bool inPlace;
        bool toTheOtherName = false;
    };
    const Case cases[] = {
        {"typed, widened, replaced", FileFormat::Typed, 1, 2, false},
        {"table, replaced", FileFormat::Table, 0, 0, false},
#if !defined(VENDRAMO_PORTABLE_FILES) // the portable files replace the file, and with it its other names
        {"typed, widened in place", FileFormat::Typed, 1, 2, true},
        {"typed, widened in place, saved as the other name", FileFormat::Typed, 1, 2, true, true},
        {"typed, narrowed in place", FileFormat::Typed, 2, 1, true},
        {"table, in place", FileFormat::Table, 0, 0, true},
        {"table, in place, saved as the other name", FileFormat::Table, 0, 0, true, true},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = path(fileNameOf(c.format, "big"));
        const std::string link = path(fileNameOf(c.format, "link"));
        std::string original = BigFileBytes(c.format);
        if (c.openWidth == 2) // values that fit in one byte
            for (std::size_t i = 1; i < original.size(); i += 2)
                original[i] = 0;
        writeBytes(name, original);
        std::filesystem::remove(link);
        if (c.inPlace)
            std::filesystem::create_hard_link(name, link);
        const OpenedBigFile opened = OpenBigFile(name, c.format, c.openWidth);
        ASSERT_NE(opened.held, nullptr);
        ValueTable& table = *opened.table;
        table.SetValue(GridRow(2), "5"); // grid row 2: the second row
        const std::string saveTo = c.toTheOtherName ? link : name;
        if (c.format == FileFormat::Table)
            WriteTableFile(table, saveTo);
        else
            WriteRecords(table, saveTo, c.saveWidth);

        const std::string shown = WithLine(ShownText(c.format, original, c.openWidth), 1, "2=5");
        std::string expected = shown;
        if (c.format == FileFormat::Typed) {
            expected.clear();
            for (std::uint64_t row = 0; row < original.size() / c.openWidth; ++row) {
                const std::uint64_t value =
                    row == 1 ? 5
                             : RecordBlock::Decode(reinterpret_cast<const unsigned char*>(original.data()) +
                                                       row * static_cast<std::uint64_t>(c.openWidth),
                                                   c.openWidth);
                for (int b = 0; b < c.saveWidth; ++b)
                    expected += static_cast<char>(value >> (8 * b));
            }
        }
        EXPECT_TRUE(readBytes(name) == expected) << "the file saved is not the rows shown";
        // The table still shows what was opened, from its first row to its last.
        EXPECT_TRUE(Shows(table, shown)) << "rows shown wrong after the save";
        if (c.inPlace) {
            EXPECT_EQ(readBytes(link), readBytes(name));
        }
    }
}

TEST_F(OpenedFile, ADiskThatFailsAfterTheOpenGivesAnErrorNamingTheFile) {
    // The rows wanted later cannot be read: showing them, detecting the
    // type and both saves fail with a message, and the program goes on.
    for (const FileFormat format : kBothFormats) {
        SCOPED_TRACE(nameOf(format));
        FailingReadDisk disk(dir_ / nameOf(format)); // a whole disk for each file
        if (!disk.ok())
            GTEST_SKIP() << disk.why();
        HeldFileNewsroom news;
        const std::string name = disk.path(fileNameOf(format, "f"));
        const std::string original = BigFileBytes(format);
        writeBytes(name, original);
        const OpenedBigFile opened = OpenBigFile(name, format);
        ASSERT_NE(opened.held, nullptr);
        ValueTable& table = *opened.table;
        const std::string firstLine = LineOf(ShownText(format, original), 0);
        EXPECT_EQ(table.Line(RowIndex(0)), firstLine);
        ASSERT_TRUE(disk.CutOff(name));

        const std::string message = "Cannot read file \"" + name + "\". Input/output error";
        try {
            table.ValueAt(RowIndex(table.Count() - 1));
            ADD_FAILURE() << "a row the disk cannot give was read";
        } catch (const FileReadError& e) {
            EXPECT_EQ(e.what(), message);
        }
        EXPECT_THROW(DetectValueType(table, '.'), FileReadError);
        EXPECT_THROW(WriteRecords(table, path("saved.nkf"), 1), FileReadError);
        EXPECT_THROW(WriteTableFile(table, path("saved.nkw")), FileReadError);
        EXPECT_FALSE(std::filesystem::exists(path("saved.nkf")));
        EXPECT_FALSE(std::filesystem::exists(path("saved.nkw")));
        EXPECT_EQ(table.Line(RowIndex(0)), firstLine); // still cached
        const auto heard = news.heard();
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard[0].kind, HeldFileNews::Kind::ReadFailed);
        EXPECT_EQ(heard[0].error, EIO);
    }
}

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
    for (const FileFormat format : kBothFormats) {
        const std::string original = BigFileBytes(format);
        const std::string shown = WithLine(ShownText(format, original), 1, "2=300");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(nameOf(format)) + ", " + c.what);
            const std::filesystem::path folder = dir_ / "folder";
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            ::chmod(dir_.c_str(), 0755);
            ::chmod(folder.c_str(), c.folderMode);
            const std::string file = (folder / fileNameOf(format, "big")).string();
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
            // a file of another owner make the save write in place. A typed
            // file is widened to two bytes.
            const int code = RunInChildAs(kNobodyUid, kNobodyGid, [&] {
                ::setenv("TMPDIR", temporary.c_str(), 1);
                const OpenedBigFile opened = OpenBigFile(file, format);
                if (!opened.held)
                    return 2;
                opened.table->SetValue(GridRow(2), "300");
                if (format == FileFormat::Table)
                    WriteTableFile(*opened.table, file);
                else
                    WriteRecords(*opened.table, file, 2);
                return Shows(*opened.table, shown) ? 0 : 1;
            });
            EXPECT_EQ(code, 0);
            std::string expected = shown;
            if (format == FileFormat::Typed) {
                expected.clear();
                for (std::size_t i = 0; i < original.size(); ++i) {
                    const unsigned value = i == 1 ? 300 : static_cast<unsigned char>(original[i]);
                    expected += static_cast<char>(value & 0xFF);
                    expected += static_cast<char>(value >> 8);
                }
            }
            EXPECT_TRUE(readBytes(file) == expected);
            struct stat st;
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, c.fileOfRoot ? 0u : kNobodyUid); // the same file, written in place
        }
    }
}
#endif

} // namespace
