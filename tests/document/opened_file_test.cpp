// An opened typed file's records stay what the file held when it was opened,
// whatever happens to the file afterwards: other programs cut it short,
// overwrite it or replace its contents, and the program itself saves over
// it. Big files are mapped rather than read, so this is the mapping's
// promise as much as the reader's.
#include "document/errors.h"
#include "document/mapped_file.h"
#include "document/typed_file.h"
#include "document/value_table.h"
#include "small_disk.h"
#include "test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

using namespace vendramo;
using namespace vendramo::test;

namespace {

class OpenedFile : public TempDirTest {
protected:
    // Big enough to be mapped; every record differs from its neighbours.
    static std::string bigRecords() {
        std::string bytes(static_cast<std::size_t>(MappedFile::kSmallest) + 3 * 4096 + 5, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        return bytes;
    }

    static std::string bytesOf(const RecordBlock& block) {
        return std::string(reinterpret_cast<const char*>(block.data()),
                           block.count() * static_cast<std::uint64_t>(block.width()) + block.tailBytes());
    }

    // Whether this process has the file mapped now.
    static bool mapped(const std::string& file) {
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.size() >= file.size() && line.compare(line.size() - file.size(), file.size(), file) == 0)
                return true;
        return false;
    }

    // Runs a shell command: another program at work on the file.
    static void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
};

TEST_F(OpenedFile, KeepsWhatTheFileHeldWhateverOtherProgramsDoToItLater) {
    struct Case {
        const char* what;
        std::string command; // %F stands for the file
        std::uint64_t sizeAfter;
    };
    const std::string original = bigRecords();
    const Case cases[] = {
        {"cut to nothing", ": > %F", 0},
        {"cut in the middle", "dd if=/dev/null of=%F bs=1 seek=1000 status=none", 1000},
        {"overwritten in place", "printf 'ZZZZ' | dd of=%F bs=1 seek=4096 conv=notrunc status=none", original.size()},
        {"given new contents", "printf 'new' > %F", 3},
        {"made longer", "head -c 100 /dev/zero >> %F", original.size() + 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path("big.nkf"), original);
        const auto records = ReadRecords(path("big.nkf"), 2);

        std::string command = c.command;
        command.replace(command.find("%F"), 2, "'" + path("big.nkf") + "'");
        run(command);

        EXPECT_EQ(std::filesystem::file_size(path("big.nkf")), c.sizeAfter); // the program did its work
        EXPECT_EQ(records->count(), original.size() / 2);
        EXPECT_EQ(records->tailBytes(), 1u);
        EXPECT_TRUE(bytesOf(*records) == original);
    }
}

TEST_F(OpenedFile, ABigFileIsMappedUntilSomethingWantsToChangeIt) {
    // Opening costs nothing but the mapping, which lasts until a writer
    // comes; then the bytes are copied in and the file is let go.
    writeBytes(path("big.nkf"), bigRecords());
    const auto records = ReadRecords(path("big.nkf"), 1);
    EXPECT_TRUE(mapped(path("big.nkf")));
    run(": > '" + path("big.nkf") + "'");
    EXPECT_FALSE(mapped(path("big.nkf")));
    EXPECT_TRUE(bytesOf(*records) == bigRecords());
}

TEST_F(OpenedFile, AFileOpenForWritingElsewhereIsReadAndKeepsItsValues) {
    // Nothing would tell of that writer's changes, so nothing is mapped.
    const std::string original = bigRecords();
    writeBytes(path("big.nkf"), original);
    const int writer = ::open(path("big.nkf").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const auto records = ReadRecords(path("big.nkf"), 1);
    ASSERT_EQ(::pwrite(writer, "ZZZZ", 4, 0), 4);
    ASSERT_EQ(::ftruncate(writer, 10), 0);
    ::close(writer);
    EXPECT_FALSE(mapped(path("big.nkf")));
    EXPECT_TRUE(bytesOf(*records) == original);
}

TEST_F(OpenedFile, AFileTheDiskCannotReadFailsToOpenInsteadOfFailingLater) {
    // A mapped file's bytes are read when first looked at; were that after
    // the open, a disk error would end the program there.
    FailingReadDisk disk(dir_);
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    writeBytes(disk.path("f.nkf"), bigRecords());
    ASSERT_TRUE(disk.CutOff(disk.path("f.nkf")));
    try {
        ReadRecords(disk.path("f.nkf"), 1);
        ADD_FAILURE() << "a file the disk cannot read was opened";
    } catch (const InOutError& e) {
        EXPECT_STREQ(e.what(), "I/O error 31");
    }
}

TEST_F(OpenedFile, SavingOverTheOpenedFileWritesTheValuesShown) {
    // Each record widened to two bytes and one value changed: written in
    // place, the new records would overrun the old ones still to be read.
    const std::string original = bigRecords();
    std::string expected;
    for (std::size_t i = 0; i < original.size(); ++i) {
        const unsigned value = i == 1 ? 300 : static_cast<unsigned char>(original[i]);
        expected += static_cast<char>(value & 0xFF);
        expected += static_cast<char>(value >> 8);
    }
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "written in place" : "replaced");
        writeBytes(path("big.nkf"), original);
        std::filesystem::remove(path("link.nkf"));
        if (inPlace) // a second name for the file keeps it from being replaced
            std::filesystem::create_hard_link(path("big.nkf"), path("link.nkf"));
        ValueTable table;
        table.LoadRecords(ReadRecords(path("big.nkf"), 1));
        table.SetValue(2, "300"); // grid row 2: the second record
        WriteRecords(table, path("big.nkf"), 2);
        EXPECT_TRUE(readBytes(path("big.nkf")) == expected);
        EXPECT_EQ(table.ValueAt(1), "300");
        EXPECT_EQ(table.ValueAt(table.Count() - 1), std::to_string(static_cast<unsigned char>(original.back())));
    }
}

} // namespace
