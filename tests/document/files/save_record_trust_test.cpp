// Save records that do not prove themselves: one naming a file elsewhere as
// its copy, one that cannot be read, one of another user's, one cut short or
// garbled. None of them gets a file removed or written over, none keeps the
// file from being opened or saved, and each is told of.
#include "document/errors.h"
#include "document/files/interrupted_save.h"
#include "document/files/linux/save_record.h"
#include "document/formats/typed_file.h"
#include "tests/support/interrupted_saves.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged_user.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

        // What Open does first: the record is told of, not obeyed.
        std::optional<UnprovenRecord> unproven;
        const auto found = FindInterruptedSave(file.string(), &unproven);
        EXPECT_FALSE(found);
        ASSERT_TRUE(unproven);
        EXPECT_EQ(unproven->fault, UnprovenRecord::Fault::CopyElsewhere);
        EXPECT_EQ(unproven->namedCopy, precious.string());
        EXPECT_EQ(unproven->record, recordOf(file).string());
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
        UnprovenRecord::Fault fault;
    };
    const Case cases[] = {
        {"mode 000", [&] { ASSERT_EQ(::chmod(record.c_str(), 0), 0); }, UnprovenRecord::Fault::Unreadable},
        {"another user's",
         [&] {
             // Root's now: nobody cannot open it for writing.
             ASSERT_EQ(::seteuid(0), 0);
             ::chown(record.c_str(), 0, 0);
             ::chmod(record.c_str(), 0644);
             ASSERT_EQ(::seteuid(kNobodyUid), 0);
         },
         UnprovenRecord::Fault::NotOurs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeInterruptedSave(file, "cut", "old", copy);
        c.spoil();
        std::optional<UnprovenRecord> unproven;
        EXPECT_NO_THROW(FindInterruptedSave(file.string(), &unproven));
        ASSERT_TRUE(unproven);
        EXPECT_EQ(unproven->fault, c.fault);
        EXPECT_EQ(unproven->error, c.fault == UnprovenRecord::Fault::Unreadable ? EACCES : 0);
        EXPECT_EQ(unproven->record, record.string());
        EXPECT_EQ(unproven->copy, copy.string()); // where the old bytes may be
        ASSERT_NO_THROW(saveInPlace(file));
        EXPECT_EQ(readBytes(file), std::string("\x01\x02", 2));
        EXPECT_EQ(readBytes(copy), "old"); // what may be the old bytes stays
        fs::remove(copy);
    }
}

TEST_F(SaveRecordTrustTest, ARecordCutShortOrGarbledIsToldAndAWholeOneOfAnEarlierVersionIsStillRead) {
    const fs::path file = dir_ / "data.nkf";
    const fs::path copy = CopyBeside(file);
    auto withoutLine = [](std::string& text, const char* field) {
        const std::size_t at = text.find(std::string(field) + " ");
        text.erase(at, text.find('\n', at) + 1 - at);
    };
    // The record as the second version wrote it: no sequence.
    auto secondVersion = [&](std::string text) {
        text.replace(0, text.find('\n'), "vendramo save record 2");
        withoutLine(text, "sequence");
        withoutLine(text, "check");
        // Its check sum: FNV-1a, 64 bits, of all before it.
        std::uint64_t hash = 14695981039346656037ull;
        for (const char c : text.substr(0, text.find("end\n")))
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        char check[40];
        std::snprintf(check, sizeof check, "check %016llx\n", static_cast<unsigned long long>(hash));
        return text.insert(text.find("end\n"), check);
    };
    // The record as the first version wrote it: no copy size, no check sum.
    auto firstVersion = [&](std::string text) {
        text.replace(0, text.find('\n'), "vendramo save record 1");
        withoutLine(text, "sequence");
        withoutLine(text, "copy-size");
        withoutLine(text, "check");
        return text;
    };
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> spoil; // the record's text afterwards
        bool damaged;
    };
    const Case cases[] = {
        {"whole", [](const std::string& text) { return text; }, false},
        {"cut short", [](const std::string& text) { return text.substr(0, text.size() / 2); }, true},
        {"cut before its end line", [](const std::string& text) { return text.substr(0, text.size() - 4); }, true},
        {"a byte changed in a name",
         [](const std::string& text) {
             std::string garbled = text;
             garbled[garbled.find("file ") + 12] ^= 0x01;
             return garbled;
         },
         true},
        {"a digit changed in a number",
         [](const std::string& text) {
             std::string garbled = text;
             const std::size_t at = garbled.find("copy-inode ") + 12;
             garbled[at] = garbled[at] == '9' ? '8' : static_cast<char>(garbled[at] + 1);
             return garbled;
         },
         true},
        {"more after its end", [](const std::string& text) { return text + "x"; }, true},
        {"of the second version, whole", secondVersion, false},
        {"of the second version, garbled",
         [&](const std::string& text) {
             std::string garbled = secondVersion(text);
             garbled[garbled.find("size ") + 12] ^= 0x01;
             return garbled;
         },
         true},
        {"of the first version, whole", firstVersion, false},
        {"of the first version, cut short",
         [&](const std::string& text) {
             const std::string old = firstVersion(text);
             return old.substr(0, old.size() - 10);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir_ / "data.nkf.link");
        MakeInterruptedSave(file, "cut", "old", copy);
        const fs::path record = recordOf(file);
        writeBytes(record, c.spoil(readBytes(record)));

        std::optional<UnprovenRecord> unproven;
        const auto found = FindInterruptedSave(file.string(), &unproven);
        EXPECT_EQ(found.has_value(), !c.damaged);
        EXPECT_EQ(unproven.has_value(), c.damaged);
        if (found) {
            EXPECT_EQ(found->copy, copy.string());
            ASSERT_EQ(RestoreInterruptedSave(*found).error, 0);
            EXPECT_EQ(readBytes(file), "old");
            EXPECT_FALSE(fs::exists(copy));
            continue;
        }
        ASSERT_TRUE(unproven);
        EXPECT_EQ(unproven->fault, UnprovenRecord::Fault::Damaged);
        EXPECT_EQ(unproven->record, record.string());
        EXPECT_EQ(unproven->copy, copy.string());
        // Neither Open nor a save is kept from going on; the copy stays.
        EXPECT_EQ(readBytes(file), "cut");
        ASSERT_NO_THROW(saveInPlace(file));
        EXPECT_EQ(readBytes(file), std::string("\x01\x02", 2));
        EXPECT_EQ(readBytes(copy), "old");
        EXPECT_FALSE(FindInterruptedSave(file.string()));
        fs::remove(copy);
    }
}

TEST_F(SaveRecordTrustTest, AVersionOfTheRecordLeftGarbledGivesWayToTheOtherOneWhole) {
    // The record file holds the last version written and the one before
    // it, so that a power cut during a write leaves one of them whole. The
    // versions here tell apart by the size the file was left with: the
    // first says the file is as the save left it, a later one that it
    // changed since.
    const fs::path file = dir_ / "data.nkf";
    const fs::path copy = CopyBeside(file);
    struct Case {
        const char* what;
        bool sync;    // the later version synced, after which one more is written as the first was
        int spoiled;  // the versions spoiled, counted from the last
        bool changed; // what the version read says
    };
    const Case cases[] = {
        {"both whole: the later", false, 0, true},
        {"the later garbled: the earlier", false, 1, false},
        {"both garbled: none", false, 2, false},
        {"a third version garbled: the second", true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(copy);
        MakeInterruptedSave(file, "cut", "old", copy);
        const fs::path record = recordOf(file);
        {
            SaveRecord later;
            ASSERT_EQ(later.Open(recordOf(file).stem().string(), true), 0);
            const std::uint64_t size = later.data.size;
            later.data.size = 999;
            ASSERT_EQ(later.Write(c.sync), 0);
            if (c.sync) {
                later.data.size = size;
                ASSERT_EQ(later.Write(false), 0);
            }
        }
        // The versions where they begin, the last written first.
        std::string bytes = readBytes(record);
        std::vector<std::size_t> starts;
        for (std::size_t at = bytes.find("vendramo save record"); at != std::string::npos;
             at = bytes.find("vendramo save record", at + 1))
            starts.push_back(at);
        ASSERT_EQ(starts.size(), 2u);
        const std::uint64_t sequenceAt0 = std::stoull(bytes.substr(bytes.find("sequence ", starts[0]) + 9, 20));
        const std::uint64_t sequenceAt1 = std::stoull(bytes.substr(bytes.find("sequence ", starts[1]) + 9, 20));
        if (sequenceAt0 < sequenceAt1)
            std::swap(starts[0], starts[1]);
        for (int v = 0; v < c.spoiled; ++v)
            bytes[bytes.find("modified ", starts[v]) + 15] ^= 0x01;
        writeBytes(record, bytes);

        std::optional<UnprovenRecord> unproven;
        const auto found = FindInterruptedSave(file.string(), &unproven);
        ASSERT_EQ(found.has_value(), c.spoiled < 2);
        if (!found) {
            ASSERT_TRUE(unproven);
            EXPECT_EQ(unproven->fault, UnprovenRecord::Fault::Damaged);
            fs::remove(record);
            continue;
        }
        EXPECT_EQ(found->changedSince, c.changed);
        EXPECT_EQ(found->copy, copy.string());
        ASSERT_EQ(DiscardInterruptedSave(*found), 0);
        EXPECT_FALSE(fs::exists(record));
    }
}
