/*
 * Checks how integers of a fixed byte width pass between files and a ValueTable, and what a save
 * does when it cannot go through. Bytes come in through ReadRecords, reach a table through
 * LoadRecords and go out through WriteRecords, while CheckRecordValues judges a table against a
 * width with no file involved. Tests on the TypedFile fixture work in its temporary folder; the
 * TypedFileCheck ones need only a table in memory. Looped cases reuse the same file names, so a
 * case must overwrite or clear what the one before it left.
 */
#include "document/errors.h"
#include "document/formats/typed_file.h"
#include "document/table/value_table.h"
#include "tests/support/test_support.h"

#include <sys/stat.h>

#include <functional>

using namespace vendramo;
using namespace vendramo::test;

namespace {

class TypedFile : public TempDirTest {};

} // namespace

TEST_F(TypedFile, ReadsWholeLittleEndianRecordsAsUnsignedValues) {
    struct Case {
        std::string bytes;
        int width;
        std::vector<std::uint64_t> values;
        std::uint64_t unread = 0; // bytes after the last whole record
    };
    // Literals holding a zero byte carry an explicit length, since a plain C string would end at
    // that byte: the four bytes ending in 0x80 would become an empty file. A width of 3 adds up as
    // 0xA0 + 0x86 * 256 + 0x01 * 65536 = 100000. A file shorter than one record gives no values,
    // and its whole length counts as the tail.
    const Case cases[] = {
        {std::string("\x01\x02\x03\x04\x05\x06\x07", 7), 2, {0x0201, 0x0403, 0x0605}, 1}, // the 7th byte is not read
        {"\xFF\xFF", 2, {65535}},
        {"\xFF\xFF", 1, {255, 255}},
        {"\xFB\x03", 1, {251, 3}},
        {std::string("\x00\x00\x00\x80", 4), 4, {2147483648u}},
        {std::string("\xA0\x86\x01", 3), 3, {100000}},
        // 8-byte values read as 4-byte records: low half, then high half
        {std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8), 4, {1, 2}},
        {"", 3, {}},
        {"\x01\x02\x03\x04\x05", 4, {0x04030201}, 1},
        {"\x01\x02", 3, {}, 2},
    };
    for (const auto& c : cases) {
        writeBytes(path("f.nkf"), c.bytes);
        const auto records = ReadRecords(path("f.nkf"), c.width);
        EXPECT_EQ(valuesOf(*records), c.values) << c.width;
        EXPECT_EQ(records->tailBytes(), c.unread) << c.width;
    }
}

TEST_F(TypedFile, WritesTheLowBytesOfEachValue) {
    struct Case {
        std::vector<std::string> values;
        int width;
        std::string bytes;
    };
    // 70000 is 0x011170, so it is stored as 70 11 01; 300 is 0x012C and -5 is 0xFFFB in two bytes,
    // each low byte first. The last case also pins the accepted spellings: a $ prefix for
    // hexadecimal and a leading space.
    const Case cases[] = {
        {{"100000"}, 3, std::string("\xA0\x86\x01", 3)},
        {{"-1"}, 1, "\xFF"},
        {{"70000"}, 3, std::string("\x70\x11\x01", 3)},
        {{"300", "-5"}, 2, std::string("\x2C\x01\xFB\xFF", 4)},
        {{"1", "2", "3"}, 1, std::string("\x01\x02\x03", 3)},
        {{"$FFFFFFFF", " 7"}, 4, std::string("\xFF\xFF\xFF\xFF\x07\x00\x00\x00", 8)},
    };
    for (const auto& c : cases) {
        ValueTable table;
        std::vector<std::string> lines;
        // Rows share the key "k", yet the last but one case still expects three bytes: equal keys
        // are not merged, and the key has no part in the output.
        for (const auto& v : c.values)
            lines.push_back("k=" + v);
        fill(table, lines);
        WriteRecords(table, path("out.nkf"), c.width);
        EXPECT_EQ(readBytes(path("out.nkf")), c.bytes) << c.width;
    }
}

TEST_F(TypedFile, OpenedRecordsAreWrittenBackInAnyWidth) {
    // 5 and 200 read as 2-byte records, written as bytes; then widened, and
    // edited in the middle.
    writeBytes(path("in.nkf"), std::string("\x05\x00\xC8\x00\x07\x00", 6));
    ValueTable table;
    table.LoadRecords(ReadRecords(path("in.nkf"), 2));
    WriteRecords(table, path("narrow.nkf"), 1);
    EXPECT_EQ(readBytes(path("narrow.nkf")), "\x05\xC8\x07");
    // Rows count from 1, so this replaces the 200 in the middle. The wide file must then mix the
    // edited value, FE FF FF, with neighbours still taken from the opened records.
    table.SetValue(GridRow(2), "-2");
    WriteRecords(table, path("wide.nkf"), 3);
    EXPECT_EQ(readBytes(path("wide.nkf")), std::string("\x05\x00\x00\xFE\xFF\xFF\x07\x00\x00", 9));
}

TEST_F(TypedFile, AReadOnlyFileOpens) {
    // The bytes have to be written before the mode is cut to 0444. For a user other than root, an
    // open that also asked for write access would fail from then on.
    writeBytes(path("ro.nkf"), "\x01\x02");
    ::chmod(path("ro.nkf").c_str(), 0444);
    EXPECT_EQ(ReadRecords(path("ro.nkf"), 1)->count(), 2u);
}

TEST_F(TypedFile, FailuresCarryTheFileSystemsNumbers) {
    // Turns an action into its error code and message, or 0 and an empty text when nothing is
    // thrown. Exceptions other than InOutError pass through and fail the test.
    auto codeOf = [](auto&& action) {
        try {
            action();
        } catch (const InOutError& e) {
            return std::make_pair(e.code(), std::string(e.what()));
        }
        return std::make_pair(0, std::string());
    };
    // The one value fits in a byte, so the failures below come from the paths and not from the
    // table.
    ValueTable table;
    fill(table, {"1=1"});
    EXPECT_EQ(codeOf([&] { ReadRecords(path("missing.nkf"), 1); }), std::make_pair(2, std::string("File not found")));
    EXPECT_EQ(codeOf([&] { ReadRecords(dir_.string(), 1); }), std::make_pair(5, std::string("File access denied")));
    // A folder as the target gives 5, as it does when reading. A folder missing on the way gives
    // 3, distinct from the 2 of a file missing in a folder that exists.
    EXPECT_EQ(codeOf([&] { WriteRecords(table, dir_.string(), 1); }).first, 5);
    EXPECT_EQ(codeOf([&] { WriteRecords(table, path("no/such/folder.nkf"), 1); }).first, 3);
    // A code with no text of its own falls back to its number.
    EXPECT_EQ(InOutError(32).what(), std::string("I/O error 32"));
    EXPECT_EQ(InOutError(100).what(), std::string("Read beyond end of file"));
    EXPECT_EQ(InOutError(101).what(), std::string("Disk full"));
    EXPECT_EQ(InOutError(106).what(), std::string("Invalid numeric input"));
}

TEST_F(TypedFile, AFailedWriteLeavesTheOldFileAsItWas) {
    writeBytes(path("keep.nkf"), "old bytes");
    ValueTable table;
    // The bad value stands in row 2, after one that converts, so a writer that sent rows straight
    // into the target would already have spoilt it when the error came.
    fill(table, {"1=1", "2=abc", "3=3"});
    EXPECT_THROW(WriteRecords(table, path("keep.nkf"), 1), ConvertError);
    EXPECT_EQ(readBytes(path("keep.nkf")), "old bytes");
    // Records above the signed 32-bit range are no integers either.
    table.LoadRecords(recordsOf(std::string("\x00\x00\x00\x80", 4), 4));
    // The record is 2147483648, one past the signed maximum of 2147483647. It is refused although
    // its four bytes would fit the width exactly.
    EXPECT_THROW(WriteRecords(table, path("keep.nkf"), 4), ConvertError);
    EXPECT_EQ(readBytes(path("keep.nkf")), "old bytes");
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"keep.nkf"}); // no temporary file left behind
}

TEST_F(TypedFile, ReplacingKeepsTheFilesPermissions) {
    writeBytes(path("mode.nkf"), "x");
    ::chmod(path("mode.nkf").c_str(), 0640);
    ValueTable table;
    fill(table, {"1=1"});
    WriteRecords(table, path("mode.nkf"), 1);
    struct stat st {};
    ::stat(path("mode.nkf").c_str(), &st);
    // The mask drops the file type bits. A replacement file created with default permissions would
    // show here, as 0640 has to be carried over from the old file.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(TypedFile, ASaveFollowsLinksAndRefusesWhatIsNoFile) {
    // Whatever the system's files: the name saved to is followed to the file
    // it leads to, which is made when missing; a FIFO or a device gets
    // nothing; no other name is left in the folder.
    ValueTable table;
    fill(table, {"1=1", "2=2"});
    const std::string fresh("\x01\x02", 2);
    // 251 + 4 = 255 bytes, the longest file name usual Linux file systems take, so a temporary
    // name built by adding to it could not be created.
    const std::string longName = std::string(251, 'n') + ".nkf"; // a temporary's name must fit beside it
    const std::string notAFifo = "это именованный канал (FIFO), а не обычный файл. Ничего не записано";
    const std::string notADevice = "это символьное устройство, а не обычный файл. Ничего не записано";
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string name;               // saved to
        std::string refusal;            // empty: saved
        std::string written;            // the file that gets the bytes
        std::vector<std::string> names; // in the folder afterwards
    };
    // Link targets given as bare names resolve from the link's own folder, so the dangling link
    // leads to made.nkf beside it.
    const Case cases[] = {
        {"link to a file",
         [&] {
             writeBytes(path("f.nkf"), "old");
             fs::create_symlink("f.nkf", path("l.nkf"));
         },
         "l.nkf",
         "",
         "f.nkf",
         {"f.nkf", "l.nkf"}},
        {"dangling link",
         [&] { fs::create_symlink("made.nkf", path("l.nkf")); },
         "l.nkf",
         "",
         "made.nkf",
         {"l.nkf", "made.nkf"}},
        {"255-byte name", [&] { writeBytes(path(longName), "old"); }, longName, "", longName, {longName}},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(path("f.nkf").c_str(), 0666), 0); }, "f.nkf", notAFifo, "", {"f.nkf"}},
        {"link to /dev/null",
         [&] { fs::create_symlink("/dev/null", path("l.nkf")); },
         "l.nkf",
         notADevice,
         "",
         {"l.nkf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases reuse f.nkf and l.nkf and compare the complete folder listing, so leftovers
        // would break the next one. Removing a link does not touch its target, which matters for
        // /dev/null.
        for (const auto& entry : fs::directory_iterator(dir_))
            fs::remove_all(entry.path());
        c.make();
        std::string failure;
        try {
            WriteRecords(table, path(c.name), 1);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (c.refusal.empty()) {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(readBytes(path(c.written)), fresh);
        } else {
            // The refusal is looked for as a part of the message, so text around it, such as a
            // file name, does not matter.
            EXPECT_NE(failure.find(c.refusal), std::string::npos) << failure;
        }
        // A save that renamed a new file over the link would leave a plain file under this name,
        // even with the right bytes in it.
        if (c.name == "l.nkf") {
            EXPECT_TRUE(fs::is_symlink(path("l.nkf")));
        }
        EXPECT_EQ(folderEntries(), c.names);
    }
}

TEST(TypedFileCheck, RefusesRowsWithoutValueOrBeyondTheWidth) {
    struct Case {
        std::vector<std::string> lines;
        int width;
        std::string message; // empty: accepted
    };
    // The accepted range joins the signed and the unsigned one: a single byte takes -128 up to
    // 255. Both ends are tried for widths 1 and 3, and for width 3 also the first value outside on
    // either side.
    const Case cases[] = {
        {{"1=1", "2=-128", "3=255"}, 1, ""},
        {{"1=1", "2="}, 1, "Row 2 has no value, and a typed file needs a number in every row"},
        {{"1=-8388608", "2=16777215", "3=-1"}, 3, ""},
        {{"1=1", "2=16777216"},
         3,
         "The value 16777216 in row 2 does not fit in 3-byte records, which hold values from -8388608 to 16777215"},
        {{"1=-8388609"},
         3,
         "The value -8388609 in row 1 does not fit in 3-byte records, which hold values from -8388608 to 16777215"},
        {{"1=2147483647"}, 4, ""},
    };
    for (const auto& c : cases) {
        ValueTable table;
        fill(table, c.lines);
        if (c.message.empty()) {
            EXPECT_NO_THROW(CheckRecordValues(table, c.width));
            continue;
        }
        try {
            CheckRecordValues(table, c.width);
            // Reached only when the check lets the table pass, which would otherwise go unnoticed.
            ADD_FAILURE() << c.message;
        } catch (const SaveRefusedError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(TypedFileCheck, ChecksOpenedRecordsAgainstANarrowerWidth) {
    ValueTable table;
    // The second record, 00 00 00 01, is 16777216, one more than three bytes can hold. After the
    // edit below, the check has to go by the new 5 and not by the loaded bytes.
    table.LoadRecords(recordsOf(std::string("\x01\x00\x00\x00\x00\x00\x00\x01", 8), 4));
    EXPECT_THROW(CheckRecordValues(table, 3), SaveRefusedError); // 16777216 in row 2
    table.SetValue(GridRow(2), "5");
    EXPECT_NO_THROW(CheckRecordValues(table, 3));
}
