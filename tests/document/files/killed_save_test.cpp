// Real saves killed at random moments. A child process runs the save over a
// file and is killed with SIGKILL after a random delay; afterwards the file
// must be the old one or the new one, whole, and nothing else may be left in
// its folder. A save written in place (the file has a second hard link) is
// killed the same way: there the file may be cut short, but the copy of its
// old bytes is then left beside it, whole, and restoring from it (what
// opening the file offers) gives the old file back. A big table file is
// saved over the very file its lines are read from, both ways. The figures
// are printed.
#include "document/files/interrupted_save.h"
#include "document/files/replacing_file.h"
#include "document/formats/table_file.h"
#include "document/formats/typed_file.h"
#include "document/table/value_table.h"
#include "tests/support/interrupted_saves.h"
#include "tests/support/opened_big_file.h"
#include "tests/support/test_support.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <thread>

using namespace vendramo;
using namespace vendramo::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class KilledSave : public TempDirTest {};
using Names = std::vector<std::string>;

constexpr std::size_t kRecords = 20'000;
// Written in place, the new bytes go into the file in pieces as big as the
// writer's buffer: only a file of several pieces can be caught half written.
constexpr std::size_t kBigRecords = 1'250'000;

struct Figures {
    int kills = 0;
    int oldWhole = 0;
    int newWhole = 0;
    int cutShortWithCopy = 0;
    int leftBehind = 0;
    int finished = 0; // saves that ended before the kill came
};

// Ends every child and grandchild (a save's own helper process outlives a
// killed save for a moment and is handed to us).
void reapAll() {
    int status = 0;
    while (::waitpid(-1, &status, 0) > 0) {
    }
}

} // namespace

TEST_F(KilledSave, LeavesTheOldOrTheNewFileWholeAndNothingElse) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct StopReaping {
        ~StopReaping() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } stopReaping;

    // The table is made before the child is forked, so that the child only saves.
    auto tableOf = [](std::size_t records) {
        auto table = std::make_unique<ValueTable>();
        BigBuffer bytes(records * 2);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes.data()[i] = static_cast<unsigned char>(i * 13 + 5);
        table->LoadRecords(std::make_shared<const RecordBlock>(std::move(bytes), 2));
        return table;
    };
    const auto small = tableOf(kRecords);
    const auto big = tableOf(kBigRecords);
    // A big table file opened from the file saved over, with one value
    // changed; opened again before each save.
    const std::string bigTableOld = BigTableText();
    std::optional<OpenedBigFile> opened;
    struct Kind {
        const char* what;
        bool inPlace;
        int killsWanted;
        std::function<void(const std::string&)> save;
        bool openedFromTheFile = false;
    };
    const Kind kinds[] = {
        {"typed file", false, 100, [&](const std::string& name) { WriteRecords(*small, name, 2); }},
        {"table file", false, 100, [&](const std::string& name) { WriteTableFile(*small, name); }},
        {"typed file, in place", true, 100, [&](const std::string& name) { WriteRecords(*big, name, 2); }},
        {"big table, over itself", false, 100, [&](const std::string& name) { WriteTableFile(*opened->table, name); },
         true},
        {"big table, in place", true, 100, [&](const std::string& name) { WriteTableFile(*opened->table, name); },
         true},
    };
    const std::string smallOld(30'000, 'o');
    const std::string bigOld(3u << 19, 'o');
    std::mt19937 random(12345);

    std::printf("%-22s %6s %9s %9s %17s %12s %9s %8s\n", "save", "kills", "old whole", "new whole", "cut, restored",
                "left behind", "not hit", "save ms");
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        const std::string& old = kind.openedFromTheFile ? bigTableOld : kind.inPlace ? bigOld : smallOld;
        const fs::path folder = dir_ / "folder";
        const fs::path target = folder / "data.nkf";
        const fs::path otherLink = dir_ / "other-name.nkf";
        fs::create_directories(folder);

        auto prepare = [&] {
            opened.reset(); // let go of the file before it is written again
            // The records a kill left of saves of an earlier file go with it.
            for (const auto& entry : fs::directory_iterator(StateFolderForTests()))
                fs::remove(entry.path());
            fs::remove_all(folder);
            fs::remove(otherLink);
            fs::create_directories(folder);
            writeBytes(target, old);
            if (kind.inPlace)
                fs::create_hard_link(target, otherLink);
            if (kind.openedFromTheFile) {
                opened = OpenBigFile(target.string(), FileFormat::Table);
                ASSERT_NE(opened->held, nullptr) << "the lines are not read from the file";
                opened->table->SetValue(GridRow(2), "5");
            }
        };

        // One save to time it and to know the new bytes.
        prepare();
        const auto start = Clock::now();
        kind.save(target.string());
        const auto saveTime = Clock::now() - start;
        const std::string fresh = readBytes(target);
        ASSERT_NE(fresh, old);
        // The longest delay starts well past the save timed here and follows
        // how long the children's saves take: it shrinks when a save ends
        // before its kill and grows when the kill comes first, so that the
        // kills spread over the whole save.
        long longest = std::chrono::duration_cast<std::chrono::microseconds>(saveTime * 2).count() + 2000;

        Figures f;
        for (int attempt = 0; f.kills < kind.killsWanted && attempt < 10 * kind.killsWanted; ++attempt) {
            prepare();
            // The delay runs from the moment the child starts saving.
            int started[2];
            ASSERT_EQ(::pipe(started), 0);
            const pid_t child = ::fork();
            ASSERT_NE(child, -1);
            if (child == 0) {
                ::close(started[0]);
                ::close(started[1]);
                try {
                    kind.save(target.string());
                } catch (...) {
                    ::_exit(2);
                }
                ::_exit(0);
            }
            ::close(started[1]);
            char ignored;
            while (::read(started[0], &ignored, 1) < 0 && errno == EINTR) {
            }
            ::close(started[0]);
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<long>(0, longest)(random)));
            ::kill(child, SIGKILL);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            reapAll();
            if (WIFEXITED(status)) { // it ended before the kill
                ASSERT_EQ(WEXITSTATUS(status), 0) << "the save failed on its own";
                EXPECT_TRUE(readBytes(target) == fresh) << "a finished save left other bytes";
                EXPECT_EQ(entriesOf(folder), Names{"data.nkf"}); // no copy is left either
                ++f.finished;
                longest = std::max(200L, longest * 3 / 4);
                continue;
            }
            ++f.kills;
            longest = longest * 21 / 20;

            const std::string now = readBytes(target);
            const fs::path copy = folder / ".data.nkf.old";
            const bool copyLeft = fs::exists(copy);
            std::vector<fs::path> others;
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path() != target && entry.path() != copy)
                    others.push_back(entry.path());
            if (copyLeft || !others.empty())
                ++f.leftBehind;
            if (!others.empty())
                ADD_FAILURE() << "left behind: " << others[0].filename();
            if (copyLeft && !kind.inPlace)
                ADD_FAILURE() << "a copy of the old bytes, though the save was no save in place";
            // Whenever the kill came, a copy under its name is whole.
            if (copyLeft && readBytes(copy) != old)
                ADD_FAILURE() << "the copy under its name is not whole: " << fs::file_size(copy) << " bytes";
            if (now == old) {
                ++f.oldWhole;
            } else if (now == fresh) {
                ++f.newWhole;
            } else if (copyLeft) {
                ++f.cutShortWithCopy;
                // What opening the file offers: its old bytes back, in place,
                // and the copy gone.
                const auto found = FindInterruptedSave(target.string());
                if (!found) {
                    ADD_FAILURE() << "the copy beside the cut file is not found";
                    continue;
                }
                EXPECT_EQ(found->copy, copy.string());
                EXPECT_EQ(RestoreInterruptedSave(*found).error, 0);
                EXPECT_TRUE(readBytes(target) == old) << "the restored file differs from the old one";
                EXPECT_TRUE(readBytes(otherLink) == old) << "the other name does not see the restored bytes";
                EXPECT_FALSE(fs::exists(copy));
            } else {
                ADD_FAILURE() << "the file is neither the old nor the new one (" << now.size()
                              << " bytes), and no copy of the old one is left";
            }
        }
        std::printf("%-22s %6d %9d %9d %17d %12d %9d %8.1f\n", kind.what, f.kills, f.oldWhole, f.newWhole,
                    f.cutShortWithCopy, f.leftBehind, f.finished,
                    std::chrono::duration<double, std::milli>(saveTime).count());
        std::fflush(stdout);
        EXPECT_GE(f.kills, kind.killsWanted);
        if (!kind.inPlace) {
            EXPECT_EQ(f.leftBehind, 0);
        }
        fs::remove(otherLink);
    }
    opened.reset();
}
