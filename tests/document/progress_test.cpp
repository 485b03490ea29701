// Long work reports its progress and stops when told to: reading, detection,
// checking and writing, each stopped part-way; and files are read to their
// end, whatever size they report.
#include "document/analysis/detect_value_type.h"
#include "document/errors.h"
#include "document/formats/table_file.h"
#include "document/formats/typed_file.h"
#include "document/progress.h"
#include "document/table/text_lines.h"
#include "document/table/value_table.h"
#include "tests/support/test_support.h"

#include <sys/stat.h>

#include <functional>

using namespace vendramo;
using namespace vendramo::test;

namespace {

class ProgressTest : public TempDirTest {
protected:
    // A typed file of n one-byte records, below 100 each.
    std::string records(std::size_t n) {
        std::string bytes(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<char>(i % 100);
        return bytes;
    }
};

// Records every report; says stop at the first one past `stopAt` of the whole.
struct Reports {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    double stopAt = 2.0; // never
    Progress progress() {
        return Progress([this](std::uint64_t done, std::uint64_t total) {
            seen.emplace_back(done, total);
            return !(total > 0 && static_cast<double>(done) >= stopAt * static_cast<double>(total));
        });
    }
    bool rising() const {
        for (std::size_t i = 1; i < seen.size(); ++i)
            if (seen[i].first < seen[i - 1].first)
                return false;
        return true;
    }
};

TEST_F(ProgressTest, EveryLongStepReportsFromNothingToAllAndStopsWhenTold) {
    const std::size_t n = 24u << 20; // several steps of each kind
    writeBytes(path("big.nkf"), records(n));
    ValueTable table;
    table.LoadRecords(ReadRecords(path("big.nkf"), 1));
    writeBytes(path("old.nkf"), "old");
    writeBytes(path("old.nkw"), "old\r\n");
    const auto folder = folderEntries();

    using Step = std::function<void(const Progress&)>;
    struct Case {
        const char* name;
        Step step;
        const char* target;   // the file it would replace, or none
        bool oneStep = false; // a big typed file opens at once: nothing is read
    };
    const Case cases[] = {
        {"ReadRecords", [&](const Progress& p) { ReadRecords(path("big.nkf"), 1, p); }, nullptr, true},
        {"ReadTableFile", [&](const Progress& p) { ReadTableFile(path("big.nkf"), p); }, nullptr},
        {"DetectValueType", [&](const Progress& p) { DetectValueType(table, '.', p); }, nullptr},
        {"CheckRecordValues", [&](const Progress& p) { CheckRecordValues(table, 1, p); }, nullptr},
        {"WriteRecords", [&](const Progress& p) { WriteRecords(table, path("old.nkf"), 2, p); }, "old.nkf"},
        {"WriteTableFile", [&](const Progress& p) { WriteTableFile(table, path("old.nkw"), p); }, "old.nkw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (double stopAt : {0.0, 0.5, 1.0}) {
            SCOPED_TRACE(stopAt);
            Reports reports;
            reports.stopAt = stopAt;
            EXPECT_THROW(c.step(reports.progress()), Cancelled);
            if (c.target) {
                EXPECT_EQ(readBytes(path(c.target)), std::string(c.target) == "old.nkf" ? "old" : "old\r\n");
            }
            EXPECT_EQ(folderEntries(), folder);
        }
        Reports whole;
        c.step(whole.progress());
        ASSERT_GE(whole.seen.size(), c.oneStep ? 2u : 3u); // a start, some steps between, an end
        EXPECT_EQ(whole.seen.front().first, 0u);
        EXPECT_EQ(whole.seen.back().first, whole.seen.back().second);
        EXPECT_TRUE(whole.rising());
    }
}

TEST_F(ProgressTest, APartOfTheWorkMovesItsShareOfTheWhole) {
    Reports reports;
    const Progress whole = reports.progress();
    whole.Part(2, 1, 3).Report(50, 100);
    whole.Part(2, 1, 3).Part(0, 1, 2).Report(10, 10); // the first half of the last third
    whole.Part(1, 1, 3).Report(7, 0);                 // a step that cannot know its size
    ASSERT_EQ(reports.seen.size(), 3u);
    const auto share = [&](std::size_t i) {
        return static_cast<double>(reports.seen[i].first) / static_cast<double>(reports.seen[i].second);
    };
    EXPECT_DOUBLE_EQ(share(0), 2.5 / 3);
    EXPECT_DOUBLE_EQ(share(1), 2.5 / 3);
    EXPECT_DOUBLE_EQ(share(2), 1.0 / 3);
    EXPECT_NO_THROW(Progress().Part(0, 1, 2).Report(1, 1)); // nobody to tell
}

TEST_F(ProgressTest, FilesAreReadToTheirEndWhateverSizeTheyReport) {
    // /proc files report a size of 0 and hold text all the same.
    const auto lines = ReadTableFile("/proc/self/status");
    ASSERT_GT(lines->count(), 5u);
    EXPECT_EQ(lines->line(0).substr(0, 5), "Name:");
    const auto records = ReadRecords("/proc/self/status", 2);
    EXPECT_GT(records->count(), 10u);

    // A typed file keeps what follows its last whole record, for whoever
    // wants to tell of it.
    writeBytes(path("ragged.nkf"), "12345");
    EXPECT_EQ(ReadRecords(path("ragged.nkf"), 2)->count(), 2u);
    EXPECT_EQ(ReadRecords(path("ragged.nkf"), 2)->tailBytes(), 1u);
    EXPECT_EQ(ReadRecords(path("ragged.nkf"), 1)->tailBytes(), 0u);
}

TEST_F(ProgressTest, AFifoIsRefusedAtOnceInsteadOfWaitedOn) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    EXPECT_THROW(ReadTableFile(path("pipe")), FileOpenError);
    try {
        ReadRecords(path("pipe"), 1);
        ADD_FAILURE() << "a FIFO was read";
    } catch (const InOutError& e) {
        EXPECT_EQ(e.code(), 5);
    }
}

} // namespace
