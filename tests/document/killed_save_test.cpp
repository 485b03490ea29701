// Real saves killed at random moments. A child process runs the save over a
// file and is killed with SIGKILL after a random delay; afterwards the file
// must be the old one or the new one, whole, and nothing else may be left in
// its folder. A save written in place (the file has a second hard link) is
// killed the same way: there the file may be cut short, but the copy of its
// old bytes is then left beside it, whole. The figures are printed.
#include "document/replacing_file.h"
#include "document/table_file.h"
#include "document/typed_file.h"
#include "document/value_table.h"
#include "test_support.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>

using namespace vendramo;
using namespace vendramo::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class KilledSave : public TempDirTest {};
using Names = std::vector<std::string>;

Names entriesOf(const fs::path& folder) {
    Names names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

constexpr std::size_t kRecords = 20'000;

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
    ValueTable records;
    {
        BigBuffer bytes(kRecords * 2);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes.data()[i] = static_cast<unsigned char>(i * 13 + 5);
        records.LoadRecords(std::make_shared<const RecordBlock>(std::move(bytes), 2));
    }
    struct Kind {
        const char* what;
        bool inPlace;
        int killsWanted;
        std::function<void(const std::string&)> save;
    };
    const Kind kinds[] = {
        {"typed file", false, 100, [&](const std::string& name) { WriteRecords(records, name, 2); }},
        {"table file", false, 100, [&](const std::string& name) { WriteTableFile(records, name); }},
        {"typed file, in place", true, 40, [&](const std::string& name) { WriteRecords(records, name, 2); }},
    };
    const std::string old(30'000, 'o');
    std::mt19937 random(12345);

    std::printf("%-22s %6s %9s %9s %17s %12s %9s %8s\n", "save", "kills", "old whole", "new whole",
                "cut short + copy", "left behind", "not hit", "save ms");
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        const fs::path folder = dir_ / "folder";
        const fs::path target = folder / "data.nkf";
        const fs::path otherLink = dir_ / "other-name.nkf";
        fs::create_directories(folder);

        auto prepare = [&] {
            fs::remove_all(folder);
            fs::remove(otherLink);
            fs::create_directories(folder);
            writeBytes(target, old);
            if (kind.inPlace)
                fs::create_hard_link(target, otherLink);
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
                EXPECT_EQ(readBytes(target), fresh);
                EXPECT_EQ(entriesOf(folder), Names{"data.nkf"});
                ++f.finished;
                longest = std::max(200L, longest * 3 / 4);
                continue;
            }
            ++f.kills;
            longest = longest * 21 / 20;

            const std::string now = readBytes(target);
            std::vector<fs::path> others;
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path() != target)
                    others.push_back(entry.path());
            if (!others.empty())
                ++f.leftBehind;
            if (now == old) {
                ++f.oldWhole;
            } else if (now == fresh) {
                ++f.newWhole;
            } else if (kind.inPlace && others.size() == 1 && readBytes(others[0]) == old) {
                ++f.cutShortWithCopy; // the copy beside it holds the old bytes
            } else {
                ADD_FAILURE() << "the file is neither the old nor the new one (" << now.size()
                              << " bytes), and no copy of the old one is left";
            }
            if (!kind.inPlace && !others.empty())
                ADD_FAILURE() << "left behind: " << others[0].filename();
            if (kind.inPlace && others.size() > 1)
                ADD_FAILURE() << "more than the copy of the old bytes is left";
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
}
