// Power cuts during each kind of save, during a restore and during the copy
// made for a writer. A kill leaves the kernel's cache whole; a power cut
// loses what was not synced, and may keep later writes while losing
// earlier ones. Each operation runs once with its calls recorded; then
// every state a cut at each point between its calls may leave (see
// crash_states.h for what the disk is taken to keep) is laid out for real,
// and the program's own code looks at it, as the next Open would: the file
// holds its old bytes or its new ones, or the interrupted save is found and
// its copy, which must be whole, gives the old bytes back (put back in
// place, or kept as a file of its own where the file changed since). A copy
// offered must be whole in every state, also where the file is.
//
// The states tried, by kind, are printed.
#include "crash_states.h"
#include "document/errors.h"
#include "document/files/held_file.h"
#include "document/files/interrupted_save.h"
#include "document/files/linux/test_hooks.h"
#include "document/files/replacing_file.h"
#include "document/formats/table_file.h"
#include "document/formats/typed_file.h"
#include "recorded_calls.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged_user.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace vendramo;
using namespace vendramo::test;
namespace fs = std::filesystem;

namespace {

// One operation to cut: its files laid out before, the run recorded.
struct Operation {
    const char* what;
    std::function<void()> prepare;
    std::function<void()> run;
    // The bytes the file may hold after a cut (the old ones, the new ones
    // once known), and the bytes a copy must hold.
    std::function<std::vector<std::string>()> whole;
    std::string old;
};

struct Tally {
    int states = 0;
    int old = 0;
    int fresh = 0;
    int offered = 0;
    int faults = 0;
    int leftBehind = 0;      // states where an Open leaves other files than these behind
    std::string leftExample; // the first of them
};

class PowerCut : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // In memory where there is a tmpfs: the states laid out are many,
        // and giving the old bytes back syncs. What the disk keeps is the
        // model's to say, not this file system's.
        struct statfs shm {};
        if (::statfs("/dev/shm", &shm) == 0 && static_cast<unsigned long>(shm.f_type) == TMPFS_MAGIC &&
            ::access("/dev/shm", W_OK) == 0) {
            fs::remove_all(dir_);
            dir_ = fs::path("/dev/shm") / dir_.filename();
            fs::remove_all(dir_);
            fs::create_directories(dir_);
        }
        dir_ = fs::canonical(dir_);
        for (const auto& [variable, folder] :
             {std::pair{"TMPDIR", "tmp"}, std::pair{"XDG_STATE_HOME", "state"}, std::pair{"XDG_CACHE_HOME", "cache"}}) {
            fs::create_directories(dir_ / folder);
            environment_.push_back(std::make_unique<ScopedEnvironmentVariable>(variable, (dir_ / folder).string()));
        }
        files_ = dir_ / "files";
        folders_ = {files_, dir_ / "state" / "vendramo", dir_ / "tmp", dir_ / "cache" / "vendramo"};
        for (const auto& folder : folders_)
            fs::create_directories(folder);
        ::chmod(folders_[1].c_str(), 0700);
        ::chmod(folders_[3].c_str(), 0700);
    }
    void TearDown() override {
        sys::ResetCallsForTesting();
        RefuseUnnamedFilesForTesting(false);
        environment_.clear();
        TempDirTest::TearDown();
    }

    std::string file(const char* name) const { return (files_ / name).string(); }

    void clearFolders() {
        for (const auto& folder : folders_)
            for (const auto& entry : fs::directory_iterator(folder))
                fs::remove_all(entry.path());
        fs::permissions(files_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    }

    // Runs the operation recorded, then looks at every state a cut may
    // leave of it. `target` is the file that must hold the old or the new
    // bytes; `otherName` its second name, if any; `askedOf` the file an
    // Open would find the interrupted save of, when not the target.
    Tally sweep(const Operation& op, const std::string& target, const std::string& otherName = {},
                std::string askedOf = {}) {
        if (askedOf.empty())
            askedOf = target;
        const auto started = std::chrono::steady_clock::now();
        op.prepare();
        if (::testing::Test::HasFatalFailure())
            return {};
        CrashStates cuts(folders_, folders_[1]);
        if (::testing::Test::HasFatalFailure())
            return {};
        CallLog log;
        log.Start();
        op.run();
        log.Stop();
        EXPECT_FALSE(log.overflowed()) << op.what << ": more calls or bytes than the recorder holds";
        cuts.Replay(log);
        const std::vector<std::string> whole = op.whole();

        Tally tally;
        std::set<std::string> seen;
        const std::string kept = file("kept-copy");
        for (std::size_t point = 0; point < cuts.points(); ++point) {
            cuts.ForEachState(point, [&](const CrashStates::State& state) {
                if (tally.faults >= 3 || !seen.insert(CrashStates::Fingerprint(state)).second)
                    return;
                ++tally.states;
                cuts.LayOut(state);
                const std::string why = std::string(op.what) + ": " + state.description;
                // As Open asks: of the file opened, or by its name.
                std::optional<InterruptedSave> found;
                try {
                    ReadOnlyFile opened;
                    opened.Open(askedOf);
                    found = opened.isOpen() ? FindInterruptedSave(opened) : FindInterruptedSave(askedOf);
                } catch (const Error& e) {
                    ADD_FAILURE() << why << "\nthe next Open fails: " << e.what();
                    ++tally.faults;
                    return;
                }
                const bool copyOffered = found && !found->copy.empty();
                if (copyOffered && readBytes(found->copy) != op.old) {
                    ADD_FAILURE() << why << "\nthe copy offered is not whole: " << fs::file_size(found->copy)
                                  << " bytes of " << op.old.size();
                    ++tally.faults;
                    return;
                }
                // What stays behind once the Open has looked: nothing but the
                // files, and the copy offered with its record. Told, not
                // checked: a cut may leave a temporary file of a save.
                std::set<std::string> allowed{target, otherName, askedOf};
                if (copyOffered) {
                    allowed.insert(fs::weakly_canonical(found->copy).string());
                    allowed.insert((folders_[1] / (found->key + ".save")).string());
                }
                std::string left;
                for (const auto& folder : folders_)
                    for (const auto& entry : fs::directory_iterator(folder)) {
                        if (allowed.count(entry.path().string()))
                            continue;
                        left += (left.empty() ? "" : ", ") + entry.path().lexically_relative(dir_).string();
                        // Old bytes that no Open offers would stay on the disk for good.
                        if (readBytes(entry.path()) == op.old) {
                            ADD_FAILURE() << why << "\nthe old bytes stay in " << entry.path()
                                          << ", which no Open offers or removes";
                            ++tally.faults;
                        }
                    }
                if (!left.empty() && tally.leftBehind++ == 0)
                    tally.leftExample = left + " after the " + state.description;
                const bool there = fs::exists(target);
                const std::string now = readBytes(target);
                if (there && now == op.old) {
                    ++tally.old;
                } else if (there && std::find(whole.begin(), whole.end(), now) != whole.end()) {
                    ++tally.fresh;
                } else if (copyOffered) {
                    ++tally.offered;
                    // The old bytes, given back as the user chooses.
                    if (!found->changedSince) {
                        EXPECT_EQ(RestoreInterruptedSave(*found).error, 0) << why;
                        EXPECT_TRUE(readBytes(askedOf) == op.old) << why << "\nrestored, the file differs";
                        if (!otherName.empty()) {
                            EXPECT_TRUE(readBytes(otherName) == op.old) << why << "\nthe other name differs";
                        }
                    } else {
                        EXPECT_EQ(KeepCopyAsFile(*found, kept), 0) << why;
                        EXPECT_TRUE(readBytes(kept) == op.old) << why << "\nthe copy kept differs";
                    }
                } else {
                    ADD_FAILURE() << why << "\nthe file "
                                  << (there ? "holds neither the old bytes nor the new" : "is gone") << " ("
                                  << now.size() << " bytes), and no copy of the old ones is offered";
                    ++tally.faults;
                }
            });
        }
        std::cout << op.what << ": " << tally.states << " crash states from " << cuts.points() << " points (old bytes "
                  << tally.old << ", new bytes " << tally.fresh << ", offered back " << tally.offered
                  << "; other files left behind in " << tally.leftBehind << "), "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() << " s"
                  << std::endl;
        if (tally.leftBehind > 0)
            std::cout << "  for instance " << tally.leftExample << std::endl;
        return tally;
    }

    fs::path files_;
    std::vector<fs::path> folders_; // the files', the records', the temporary and the cache folders
    std::vector<std::unique_ptr<ScopedEnvironmentVariable>> environment_;
};

TEST_F(PowerCut, LeavesTheOldOrTheNewBytesOrAWholeCopyOffered) {
    const auto started = std::chrono::steady_clock::now();
    struct SaveCase {
        const char* what;
        bool table;
        bool inPlace;
        bool named = false;       // as where the file system has no unnamed files
        bool copyInState = false; // the file's folder is writable by all: the copy goes to the state folder
    };
    const SaveCase saves[] = {
        {"typed save, replacing", false, false},
        {"typed save, through a named temporary", false, false, true},
        {"typed save, in place, copy beside", false, true},
        {"typed save, in place, copy in the state folder", false, true, false, true},
        {"table save, replacing", true, false},
        {"table save, through a named temporary", true, false, true},
        {"table save, in place", true, true},
    };
    int total = 0;
    std::string byKind;
    auto count = [&](const char* what, const Tally& tally) {
        total += tally.states;
        byKind += std::string(byKind.empty() ? "" : "; ") + what + " " + std::to_string(tally.states);
        EXPECT_GT(tally.states, 0) << what;
    };

    for (const SaveCase& c : saves) {
        const std::string name = file(c.table ? "saved.nkw" : "saved.nkf");
        const std::string other = c.inPlace ? file(c.table ? "other.nkw" : "other.nkf") : std::string();
        const std::string old = c.table ? tableText(200, 1) : patterned(3000, 1);
        const std::string fresh = c.table ? tableText(260, 2) : patterned(4100, 2);
        ValueTable table;
        if (c.table)
            table.LoadLines(linesOf(fresh));
        else
            table.LoadRecords(recordsOf(fresh, 1));
        Operation op{c.what,
                     [&] {
                         clearFolders();
                         writeBytes(name, old);
                         ::chmod(name.c_str(), 0640);
                         if (c.inPlace)
                             fs::create_hard_link(name, other);
                         if (c.copyInState)
                             ::chmod(files_.c_str(), 0777);
                     },
                     [&] {
                         RefuseUnnamedFilesForTesting(c.named);
                         const std::string failure = failureOf([&] {
                             if (c.table)
                                 WriteTableFile(table, name);
                             else
                                 WriteRecords(table, name, 1);
                         });
                         RefuseUnnamedFilesForTesting(false);
                         EXPECT_EQ(failure, "");
                     },
                     [&] { return std::vector<std::string>{fresh}; }, old};
        const Tally tally = sweep(op, name, other);
        EXPECT_EQ(readBytes(name).empty(), false);
        count(c.what, tally);
    }

    // What a save into the file, killed halfway, left, given back: put back
    // in place (the copy beside the file, or in the state folder), or kept
    // as a file of its own.
    struct GivingBack {
        const char* what;
        bool keep;
        bool copyInState;
    };
    const GivingBack givingBack[] = {
        {"restore, copy beside", false, false},
        {"restore, copy in the state folder", false, true},
        {"keeping the copy as a file of its own", true, false},
    };
    for (const GivingBack& c : givingBack) {
        const std::string name = file("restored.nkf");
        const std::string other = file("other.nkf");
        const std::string kept = file("kept.nkf");
        const std::string old = patterned(3000, 4);
        const std::string fresh = patterned(5000, 5);
        Operation op{c.what,
                     [&] {
                         clearFolders();
                         writeBytes(name, old);
                         fs::create_hard_link(name, other);
                         if (c.copyInState)
                             ::chmod(files_.c_str(), 0777);
                         ASSERT_EQ(RunInChildAs(::geteuid(), ::getegid(),
                                                [&] {
                                                    auto* save = new ReplacingFile(name); // never ended, as if killed
                                                    if (save->Open() != 0 || !save->inPlace())
                                                        return 1;
                                                    return save->Write(fresh.data(), fresh.size() / 2) == 0 ? 0 : 2;
                                                }),
                                   0);
                         const auto found = FindInterruptedSave(name);
                         ASSERT_TRUE(found);
                         EXPECT_EQ(found->inStateFolder, c.copyInState);
                     },
                     [&] {
                         const auto found = FindInterruptedSave(name);
                         ASSERT_TRUE(found);
                         if (c.keep) {
                             EXPECT_EQ(KeepCopyAsFile(*found, kept), 0);
                         } else {
                             EXPECT_EQ(RestoreInterruptedSave(*found).error, 0);
                         }
                     },
                     [&] { return std::vector<std::string>{old}; }, old};
        // Kept as a file of its own, the old bytes are in that file: the
        // file saved into stays as the killed save left it.
        const Tally tally = c.keep ? sweep(op, kept, other, name) : sweep(op, name, other);
        EXPECT_TRUE(readBytes(c.keep ? kept : name) == old);
        count(c.what, tally);
    }

    // The copy made when another program writes into a held file: the
    // file itself is the writer's to change, never ours.
    {
        const std::string name = file("held.nkf");
        const std::string original = patterned(static_cast<std::size_t>(kReadWholeBelow) + 3 * 4096 + 5, 6);
        std::shared_ptr<const RecordBlock> records;
        Operation op{"copy for a writer",
                     [&] {
                         clearFolders();
                         writeBytes(name, original);
                         records = ReadRecords(name, 1);
                         ASSERT_NE(records->file(), nullptr);
                         ASSERT_EQ(records->file()->unheld(), HeldFile::Unheld::No)
                             << "this file system gives no leases";
                     },
                     [&] {
                         EXPECT_EQ(RunInChildAs(::geteuid(), ::getegid(),
                                                [&] {
                                                    const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
                                                    return fd >= 0 && ::pwrite(fd, "\xFF", 1, 0) == 1 ? 0 : 1;
                                                }),
                                   0);
                         EXPECT_TRUE(records->file()->copied());
                     },
                     [&] { return std::vector<std::string>{"\xFF" + original.substr(1)}; }, original};
        const Tally tally = sweep(op, name);
        records.reset();
        count("copy for a writer", tally);
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ::testing::Test::RecordProperty("crash_states", total);
    std::cout << "power cuts: " << total << " crash states (" << byKind << ") in " << seconds << " s" << std::endl;
    EXPECT_GE(total, 1000);
}

} // namespace
