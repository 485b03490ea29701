// Every system call a file operation makes fails in turn, as a failing or
// full disk would make it fail: for each kind of call (open, read, pread,
// write, fsync, rename, link, unlink, copy_file_range, fallocate,
// ftruncate) and each of EIO and ENOSPC, the first call of that kind
// fails, then the second, and so on until the operation no longer gets
// that far. Once as the one call that fails, once as a disk that fails
// from then on.
//
// After each failure: the file on disk is whole, the old or the new bytes,
// with its mode (and owner, as root); the table given to a save is as it
// was, and an Open that failed gave nothing to load; the failure came back
// once, saying what failed and, where its message names files, naming the
// file; and nothing is left behind but a copy that Open offers, which holds
// the old bytes.
//
// The count of failing points covered is printed, and must stay above a
// floor: a call that stops going through the seam lowers it.
#include "document/errors.h"
#include "document/files/held_file.h"
#include "document/files/interrupted_save.h"
#include "document/files/linux/test_hooks.h"
#include "document/files/opened_file.h"
#include "document/files/replacing_file.h"
#include "document/formats/table_file.h"
#include "document/formats/typed_file.h"
#include "held_file_news.h"
#include "tests/support/opened_big_file.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged_user.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>

using namespace vendramo;
using namespace vendramo::test;
namespace fs = std::filesystem;
using sys::Call;

namespace {

struct Kind {
    Call call;
    const char* name;
};
const Kind kKinds[] = {
    {Call::Open, "open"},           {Call::Read, "read"},           {Call::Pread, "pread"},
    {Call::Write, "write"},         {Call::Fsync, "fsync"},         {Call::Rename, "rename"},
    {Call::Link, "link"},           {Call::Unlink, "unlink"},       {Call::CopyFileRange, "copy_file_range"},
    {Call::Fallocate, "fallocate"}, {Call::Ftruncate, "ftruncate"},
};

// How one run of an operation ended.
struct Outcome {
    std::string message; // what the user is told; empty when it went through
    int err = 0;         // the errno value reported, where the operation gives one
};

// One operation: lays its files out, runs, and checks what it left after a
// run, with every call working again.
struct Operation {
    const char* what;
    std::function<void()> prepare;
    std::function<Outcome()> run;
    // failed: the run reported a failure; injected: the error made to fail.
    std::function<void(const Outcome&, int injected)> check;
};

class InjectedFaults : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const auto& [variable, folder] :
             {std::pair{"TMPDIR", "tmp"}, std::pair{"XDG_STATE_HOME", "state"}, std::pair{"XDG_CACHE_HOME", "cache"}}) {
            fs::create_directories(dir_ / folder);
            environment_.push_back(std::make_unique<ScopedEnvironmentVariable>(variable, (dir_ / folder).string()));
        }
        files_ = dir_ / "files";
        fs::create_directories(files_);
    }
    void TearDown() override {
        sys::ResetCallsForTesting();
        environment_.clear(); // as it was before the test
        TempDirTest::TearDown();
    }

    std::string file(const char* name) const { return (files_ / name).string(); }

    // Empties the files' folder and those of copies, for the next run.
    void clearFolders() {
        for (const char* folder : {"files", "tmp", "state", "cache"}) {
            fs::remove_all(dir_ / folder);
            fs::create_directories(dir_ / folder);
        }
    }

    // Lays out `name` with `bytes`, a mode and, as root, an owner of its own.
    void layOut(const std::string& name, const std::string& bytes) {
        fs::remove(name);
        writeBytes(name, bytes);
        ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(name.c_str(), 1234, 1235), 0);
        }
    }

    void expectAttributesKept(const std::string& name) {
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
        if (::geteuid() == 0) {
            EXPECT_EQ(st.st_uid, 1234u) << name;
            EXPECT_EQ(st.st_gid, 1235u) << name;
        }
    }

    // Every file under the test's folder that is not one of `expected` must
    // be the copy Open offers for `name` (or lie beside it, named after it),
    // holding `old`. Gives back whether there is such a copy.
    bool expectNothingLeftBut(const std::vector<std::string>& expected, const std::string& name,
                              const std::string& old) {
        const std::optional<InterruptedSave> found = FindInterruptedSave(name);
        std::set<std::string> allowed(expected.begin(), expected.end());
        if (found) {
            EXPECT_FALSE(found->copy.empty()) << "a save was interrupted, and its copy is gone";
            EXPECT_TRUE(readBytes(found->copy) == old) << "the copy offered does not hold the old bytes";
            allowed.insert(fs::weakly_canonical(found->copy).string());
        }
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            if (entry.is_directory())
                continue;
            const std::string at = fs::weakly_canonical(entry.path()).string();
            if (allowed.count(at))
                continue;
            // The save's record, in the state folder, named after the file.
            const bool theRecord = found && entry.path().filename().string().rfind(found->key, 0) == 0;
            EXPECT_TRUE(theRecord) << "left behind: " << entry.path();
        }
        return found.has_value();
    }

    // Runs the operation with the n-th call of `kind` failing, n = 1, 2, ...
    // until a run no longer reaches it. Gives back how many n were reached.
    int sweep(const Operation& op, const Kind& kind, int err, bool andAfter) {
        int reached = 0;
        const bool failedBefore = ::testing::Test::HasFailure();
        for (std::uint64_t n = 1;; ++n) {
            SCOPED_TRACE(std::string(op.what) + ", " + kind.name + " #" + std::to_string(n) + " fails with " +
                         (err == EIO ? "EIO" : "ENOSPC") + (andAfter ? " and after" : ""));
            op.prepare();
            sys::ResetCallsForTesting();
            sys::FailNthCallForTesting(kind.call, n, err, andAfter);
            const Outcome outcome = op.run();
            const bool hit = sys::CallsReachedForTesting(kind.call) >= n;
            sys::ResetCallsForTesting();
            if (hit) {
                op.check(outcome, err);
            } else {
                EXPECT_EQ(outcome.message, "") << "failed with no failing call";
                op.check(outcome, 0);
            }
            if (!hit || (!failedBefore && ::testing::Test::HasFailure()) || n >= 500) {
                EXPECT_LT(n, 500u) << "no end to the calls";
                return reached;
            }
            ++reached;
        }
    }

    int sweepAll(const Operation& op) {
        int covered = 0;
        for (std::size_t k = 0; k < std::size(kKinds); ++k)
            for (const int err : {EIO, ENOSPC})
                for (const bool andAfter : {false, true}) {
                    const int points = sweep(op, kKinds[k], err, andAfter);
                    coveredByKind_[k] += points;
                    covered += points;
                }
        return covered;
    }

    // Prints the failing points covered, by kind, and checks that each kind
    // the operations make was made to fail, and that they add up to at
    // least `floor`: a call that bypasses the seam is never made to fail.
    void report(const char* what, const std::set<Call>& kindsMade, int floor) {
        int covered = 0;
        std::string byKind;
        for (std::size_t k = 0; k < std::size(kKinds); ++k) {
            covered += coveredByKind_[k];
            if (coveredByKind_[k] > 0)
                byKind +=
                    std::string(byKind.empty() ? "" : ", ") + kKinds[k].name + " " + std::to_string(coveredByKind_[k]);
            if (kindsMade.count(kKinds[k].call)) {
                EXPECT_GT(coveredByKind_[k], 0) << what << ": no " << kKinds[k].name << " call was made to fail";
            }
        }
        ::testing::Test::RecordProperty("fault_points_covered", covered);
        std::cout << what << ": fault points covered: " << covered << " (" << byKind << ")" << std::endl;
        EXPECT_GE(covered, floor);
    }

    fs::path files_;
    int coveredByKind_[std::size(kKinds)] = {};
    std::vector<std::unique_ptr<ScopedEnvironmentVariable>> environment_;
};

std::string typedMessage(int err) { return InOutError(InOutError::codeForErrno(err)).what(); }

// The failure of a save as the user sees it.
Outcome outcomeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return {e.what(), 0};
    }
    return {};
}

// A typed or a table save, replacing the file or into it (a second name).
struct SaveCase {
    const char* what;
    bool table;
    bool inPlace;
    bool named = false; // as where the file system has no unnamed files
    // A big table file saved over the file its lines are read from, with
    // one value changed: the save's reads of the lines may fail too.
    bool openedFromTheFile = false;
};

TEST_F(InjectedFaults, ASaveThatFailsKeepsTheOldFileAndTheTable) {
    const SaveCase cases[] = {
        {"typed save, replacing", false, false},
        {"typed save, in place", false, true},
        {"table save, replacing", true, false},
        {"table save, in place", true, true},
        {"typed save, replacing through a named file", false, false, true},
        {"table save, replacing through a named file", true, false, true},
        {"big table save over itself, replacing", true, false, false, true},
        {"big table save over itself, in place", true, true, false, true},
    };
    for (const SaveCase& c : cases) {
        const std::string name = file(c.table ? "saved.nkw" : "saved.nkf");
        const std::string other = file(c.table ? "other.nkw" : "other.nkf");
        const std::string old = c.openedFromTheFile ? BigTableText() : c.table ? tableText(40, 1) : patterned(1000, 1);
        const std::string fresh = c.openedFromTheFile ? WithLine(old, 1, "2=5")
                                  : c.table           ? tableText(60, 2)
                                                      : patterned(1500, 2);
        std::optional<OpenedBigFile> opened;
        ValueTable ownTable;
        if (c.table)
            ownTable.LoadLines(linesOf(fresh));
        else
            ownTable.LoadRecords(recordsOf(fresh, 1));
        const std::vector<std::string> rows = linesOf(ownTable);
        auto tableSaved = [&]() -> ValueTable& { return opened ? *opened->table : ownTable; };

        Operation op{c.what,
                     [&] {
                         opened.reset(); // let go of the file before it is laid out again
                         clearFolders();
                         layOut(name, old);
                         if (c.inPlace)
                             fs::create_hard_link(name, other);
                         if (c.openedFromTheFile) {
                             opened = OpenBigFile(name, FileFormat::Table);
                             ASSERT_NE(opened->held, nullptr) << "the lines are not read from the file";
                             opened->table->SetValue(GridRow(2), "5");
                         }
                     },
                     [&] {
                         return outcomeOf([&] {
                             if (c.table)
                                 WriteTableFile(tableSaved(), name);
                             else
                                 WriteRecords(tableSaved(), name, 1);
                         });
                     },
                     [&](const Outcome& outcome, int injected) {
                         // A big table's rows read as a save reads them: the quick way.
                         EXPECT_TRUE(opened ? RowsText(*opened->table) == fresh : linesOf(ownTable) == rows)
                             << "the table changed";
                         std::vector<std::string> expected{fs::weakly_canonical(name).string()};
                         if (c.inPlace)
                             expected.push_back(fs::weakly_canonical(other).string());
                         const bool copyLeft = expectNothingLeftBut(expected, name, old);
                         const std::string now = readBytes(name);
                         if (outcome.message.empty()) {
                             EXPECT_TRUE(now == fresh) << "reported saved";
                             EXPECT_FALSE(copyLeft);
                         } else if (!copyLeft) {
                             EXPECT_TRUE(now == old || now == fresh) << "the file is neither the old nor the new";
                         }
                         expectAttributesKept(name);
                         if (c.inPlace) {
                             EXPECT_EQ(fs::hard_link_count(name), 2u);
                             EXPECT_TRUE(fs::equivalent(name, other));
                         }
                         if (outcome.message.empty())
                             return;
                         // What failed, in the format's words, naming the file where they do.
                         if (!c.table) {
                             EXPECT_EQ(outcome.message, typedMessage(injected));
                         } else if (c.openedFromTheFile && outcome.message == FileReadError(name, injected).what()) {
                             // the lines to save could not be read
                         } else if (outcome.message != "Stream write error") {
                             EXPECT_EQ(outcome.message, FileCreateError(name, injected).what());
                         }
                     }};
        RefuseUnnamedFilesForTesting(c.named);
        const int points = sweepAll(op);
        RefuseUnnamedFilesForTesting(false);
        opened.reset();
        std::cout << c.what << ": " << points << std::endl;
    }
    report("saves",
           {Call::Open, Call::Write, Call::Fsync, Call::Rename, Call::Link, Call::Unlink, Call::CopyFileRange,
            Call::Ftruncate},
           170);
}

TEST_F(InjectedFaults, AnOpenThatFailsGivesNothingToLoad) {
    struct Case {
        const char* what;
        FileFormat format;
        std::string bytes;
    };
    const Case cases[] = {
        {"typed open", FileFormat::Typed, patterned(1000, 3)},
        {"table open", FileFormat::Table, tableText(50, 3)},
        {"big typed open, rows read", FileFormat::Typed,
         patterned(static_cast<std::size_t>(kReadWholeBelow) + 3 * 4096 + 5, 3)},
        {"big table open, lines read", FileFormat::Table, BigTableText()},
    };
    HeldFileNewsroom news;
    for (const Case& c : cases) {
        const std::string name = file("opened");
        const bool big = c.bytes.size() >= kReadWholeBelow;
        ValueTable document; // what was open before
        fill(document, {"1=1", "2=2"});
        const std::vector<std::string> before = linesOf(document);
        Operation op{c.what,
                     [&] {
                         clearFolders();
                         layOut(name, c.bytes);
                     },
                     [&]() -> Outcome {
                         news.take();
                         ReadOnlyFile opened;
                         opened.Open(name);
                         FileRead read;
                         try {
                             read = ReadOpenedFile(opened, c.format, 1);
                             if (big) { // the rows, as the grid and the commands read them
                                 const auto held = read.file.held.lock();
                                 if (!held)
                                     return {"not held", 0};
                                 std::string rows(c.bytes.size(), '\0');
                                 held->Read(0, rows.data(), rows.size());
                                 if (rows != c.bytes)
                                     return {"rows read wrong", 0};
                             }
                         } catch (const Error& e) {
                             return {e.what(), 0};
                         }
                         // As the window loads it: only a read that went through.
                         if (read.lines)
                             document.LoadLines(read.lines);
                         else
                             document.LoadRecords(read.records);
                         return {};
                     },
                     [&](const Outcome& outcome, int injected) {
                         const auto heard = news.take();
                         EXPECT_TRUE(readBytes(name) == c.bytes);
                         expectAttributesKept(name);
                         expectNothingLeftBut({fs::weakly_canonical(name).string()}, name, "");
                         if (outcome.message.empty()) {
                             if (big) { // its rows were compared as they were read
                                 EXPECT_EQ(document.Count(), c.format == FileFormat::Table
                                                                 ? std::count(c.bytes.begin(), c.bytes.end(), '\n')
                                                                 : static_cast<std::int64_t>(c.bytes.size()));
                             } else {
                                 ValueTable expected;
                                 if (c.format == FileFormat::Table)
                                     expected.LoadLines(linesOf(c.bytes));
                                 else
                                     expected.LoadRecords(recordsOf(c.bytes, 1));
                                 EXPECT_EQ(linesOf(document), linesOf(expected)) << "reported read";
                             }
                             EXPECT_TRUE(heard.empty());
                             fill(document, {"1=1", "2=2"});
                             return;
                         }
                         EXPECT_EQ(linesOf(document), before) << "a failed open loaded something";
                         const std::string openFailure = c.format == FileFormat::Table
                                                             ? std::string(FileOpenError(name, injected).what())
                                                             : typedMessage(injected);
                         if (big && outcome.message != openFailure) {
                             // The rows could not be read: told once to the window, and thrown.
                             EXPECT_EQ(outcome.message, FileReadError(name, injected).what());
                             ASSERT_EQ(heard.size(), 1u);
                             EXPECT_EQ(heard[0].kind, HeldFileNews::Kind::ReadFailed);
                             EXPECT_EQ(heard[0].path, name);
                             EXPECT_EQ(heard[0].error, injected);
                         } else if (c.format == FileFormat::Table) {
                             EXPECT_EQ(outcome.message, FileOpenError(name, injected).what());
                         } else {
                             EXPECT_EQ(outcome.message, typedMessage(injected));
                         }
                     }};
        const int points = sweepAll(op);
        std::cout << c.what << ": " << points << std::endl;
    }
    report("opens", {Call::Open, Call::Read, Call::Pread}, 80);
}

TEST_F(InjectedFaults, ARestoreThatFailsKeepsTheCopy) {
    const std::string name = file("restored.nkf");
    const std::string other = file("other.nkf");
    const std::string old = patterned(3000, 4);
    const std::string fresh = patterned(5000, 5);
    std::string damaged;
    Operation op{"restore",
                 [&] {
                     clearFolders();
                     layOut(name, old);
                     fs::create_hard_link(name, other);
                     // A save into the file, killed halfway.
                     ASSERT_EQ(RunInChildAs(::geteuid(), ::getegid(),
                                            [&] {
                                                auto* save = new ReplacingFile(name); // never destroyed, as if killed
                                                if (save->Open() != 0 || !save->inPlace())
                                                    return 1;
                                                return save->Write(fresh.data(), fresh.size() / 2) == 0 ? 0 : 2;
                                            }),
                               0);
                     damaged = readBytes(name);
                     ASSERT_TRUE(FindInterruptedSave(name));
                 },
                 [&]() -> Outcome {
                     // As Open asks: of the file opened, or by its name when it could not be.
                     ReadOnlyFile opened;
                     const int openErr = opened.Open(name);
                     std::optional<InterruptedSave> found;
                     try {
                         found = opened.isOpen() ? FindInterruptedSave(opened) : FindInterruptedSave(name);
                     } catch (const FileReadError& e) { // its record could not be read: Open says so, and stops
                         return {e.what(), e.error()};
                     }
                     if (!found)
                         return {openErr != 0 ? "not opened" : "not offered", openErr};
                     if (const int err = RestoreInterruptedSave(*found).error)
                         return {"not restored", err};
                     return {};
                 },
                 [&](const Outcome& outcome, int injected) {
                     const bool copyLeft = expectNothingLeftBut(
                         {fs::weakly_canonical(name).string(), fs::weakly_canonical(other).string()}, name, old);
                     expectAttributesKept(name);
                     EXPECT_EQ(fs::hard_link_count(name), 2u);
                     if (outcome.message.empty()) {
                         EXPECT_EQ(readBytes(name), old);
                         EXPECT_FALSE(copyLeft) << "restored, and the copy is still offered";
                         return;
                     }
                     EXPECT_NE(outcome.message, "not offered") << "the copy was there, but not offered";
                     EXPECT_EQ(outcome.err, injected) << outcome.message;
                     // The copy stays, and a restore then puts the old bytes back.
                     ASSERT_TRUE(copyLeft) << "a restore that failed lost the copy";
                     const auto found = FindInterruptedSave(name);
                     ASSERT_TRUE(found);
                     EXPECT_EQ(RestoreInterruptedSave(*found).error, 0);
                     EXPECT_EQ(readBytes(name), old);
                 }};
    sweepAll(op);
    report("restore", {Call::Open, Call::Fallocate, Call::CopyFileRange, Call::Fsync, Call::Unlink, Call::Ftruncate},
           30);
}

TEST_F(InjectedFaults, ACopyForAWriterThatFailsLetsTheWriterOnAndIsTold) {
    const std::string name = file("held.nkf");
    const std::string original = patterned(static_cast<std::size_t>(kReadWholeBelow) + 3 * 4096 + 5, 6);
    HeldFileNewsroom news;
    std::shared_ptr<const RecordBlock> records;
    Operation op{"copy for a writer",
                 [&] {
                     records.reset();
                     clearFolders();
                     layOut(name, original);
                     records = ReadRecords(name, 1);
                     ASSERT_NE(records->file(), nullptr);
                     ASSERT_EQ(records->file()->unheld(), HeldFile::Unheld::No) << "this file system gives no leases";
                     news.take();
                 },
                 [&]() -> Outcome {
                     // Another program writes one byte into the file: it waits until
                     // the file is copied aside, or given up.
                     const int wrote = RunInChildAs(::geteuid(), ::getegid(), [&] {
                         const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
                         const bool ok = fd >= 0 && ::pwrite(fd, "\xFF", 1, 0) == 1;
                         return ok ? 0 : 1;
                     });
                     if (wrote != 0)
                         return {"the writer was kept out", wrote};
                     const auto heard = news.take();
                     if (heard.empty())
                         return {};
                     if (heard.size() > 1)
                         return {"told " + std::to_string(heard.size()) + " times", heard[0].error};
                     if (heard[0].kind != HeldFileNews::Kind::Lost || heard[0].path != name)
                         return {"told something else", heard[0].error};
                     return {"lost", heard[0].error};
                 },
                 [&](const Outcome& outcome, int injected) {
                     EXPECT_EQ(readBytes(name), "\xFF" + original.substr(1)) << "the writer's byte";
                     expectNothingLeftBut({fs::weakly_canonical(name).string()}, name, "");
                     if (outcome.message.empty()) {
                         // The rows are still those of the file as it was opened.
                         EXPECT_TRUE(records->file()->copied());
                         std::string rows(original.size(), '\0');
                         records->file()->ReadThrough(0, rows.data(), rows.size());
                         EXPECT_TRUE(rows == original) << "the copy differs from the file as opened";
                         return;
                     }
                     EXPECT_EQ(outcome.message, "lost");
                     EXPECT_EQ(outcome.err, injected);
                     EXPECT_EQ(records->file()->unheld(), HeldFile::Unheld::Lost);
                 }};
    sweepAll(op);
    records.reset();
    report("copy for a writer", {Call::Open, Call::Fallocate, Call::CopyFileRange}, 12);
}

} // namespace
