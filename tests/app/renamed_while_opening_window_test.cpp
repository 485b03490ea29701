// A file renamed over the name while Open is reading: the document is the
// file that was read, and both questions before a save (its part not
// shown, a change by another program) are about that file; a save over the
// name asks only that another file is under it now.
#include "app/long_work.h"
#include "message_boxes.h"
#include "window_files.h"

#include <atomic>

using namespace window_files;

namespace {

class RenamedWhileOpening : public WindowTest {
protected:
    // At the read's first report, with the file already open, `other` takes
    // the place of `name`; once.
    void renameAtFirstReport(const fs::path& other, const fs::path& name) {
        long_work::SetWatcherForTests([this, other, name](std::uint64_t, std::uint64_t) {
            if (!renamed_.exchange(true))
                fs::rename(other, name);
        });
    }
    void TearDown() override {
        long_work::SetWatcherForTests({});
        WindowTest::TearDown();
    }

    // The message boxes a Save As to `path` showed, each question answered
    // by `answer`.
    struct Seen {
        QStringList names;
        QStringList texts;
    };
    Seen saveAs(const fs::path& path, int filterIndex, const char* answer) {
        Boxes boxes(table(), answer);
        ModalAnswer<QFileDialog> dialog(chooseFile(q(path), filterIndex));
        click("SpeedButton4");
        EXPECT_TRUE(dialog.answered());
        Seen seen;
        for (const Boxes::Seen& box : boxes.seen) {
            seen.names << box.name;
            seen.texts << box.text;
        }
        return seen;
    }

    std::atomic<bool> renamed_{false};
};

const QString kUnshown = QStringLiteral("DropUnshownDataQuestion");
const QString kChanged = QStringLiteral("OverwriteChangedFileQuestion");

} // namespace

TEST_F(RenamedWhileOpening, TheQuestionsBeforeASaveAreAboutTheFileRead) {
    struct Case {
        const char* what;
        const char* name;
        std::string bytes; // the file read: it holds more than is shown
        int filterIndex;
        int typeCode;
        bool toFileRead; // Save As to the file read (by its other name), or to the name it was opened by
    };
    const std::string tableFile("1=1\r\n2=2\0junk\r\n", 15);
    const std::string typed("\x01\x02\x03\x04\x05", 5);
    const Case cases[] = {
        {"typed, saved to the file read", "t.nkf", typed, 1, 4, true},
        {"table, saved to the file read", "t.nkw", tableFile, 2, 0, true},
        {"typed, saved over the name", "t.nkf", typed, 1, 4, false},
        {"table, saved over the name", "t.nkw", tableFile, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path name = dir / c.name;
        const fs::path read = dir / ("read-" + std::string(c.name)); // another name of the file read
        const fs::path other = dir / ("other-" + std::string(c.name));
        fs::remove(read);
        writeBytes(name, c.bytes);
        fs::create_hard_link(name, read);
        writeBytes(other, c.filterIndex == 2 ? std::string("7=7\r\n") : std::string("\x07\x00", 2));
        renamed_ = false;
        renameAtFirstReport(other, name);
        {
            Boxes boxes(table(), "CancelButton");
            open(name, c.filterIndex, c.typeCode);
            ASSERT_TRUE(renamed_);
            ASSERT_EQ(boxes.names(), QStringList{QStringLiteral("UnshownDataBox")})
                << boxes.names().join(u',').toStdString();
        }
        long_work::SetWatcherForTests({});
        EXPECT_EQ(table().Count(), 2); // the rows of the file read
        // Another program adds to the file read.
        writeBytes(read, c.bytes + "XY");
        table().SetValue(vendramo::GridRow(2), "9");

        const fs::path target = c.toFileRead ? read : name;
        const std::string before = readBytes(target);
#if defined(VENDRAMO_PORTABLE_FILES)
        // Only Linux's files tell the file read from the one now under its
        // name, by identity; the portable ones know names alone, and ask of
        // a save over the name as of the file opened, changed since.
        const Seen seen = saveAs(target, c.filterIndex, "SaveButton");
        if (!c.toFileRead) {
            EXPECT_TRUE(seen.names.contains(kChanged)) << seen.names.join(u',').toStdString();
        }
        EXPECT_FALSE(modified());
#else
        if (c.toFileRead) {
            // The first question is answered Cancel: nothing is written.
            const Seen first = saveAs(target, c.filterIndex, "CancelButton");
            ASSERT_EQ(first.names, QStringList{kUnshown}) << first.names.join(u',').toStdString();
            EXPECT_TRUE(first.texts[0].contains(q(read))) << first.texts[0].toStdString();
            EXPECT_EQ(readBytes(target), before);
            EXPECT_TRUE(modified());
            // Past it, the file read is found changed since the open.
            const Seen past = saveAs(target, c.filterIndex, "SaveButton");
            ASSERT_GE(past.names.size(), 2) << past.names.join(u',').toStdString();
            EXPECT_EQ(past.names.mid(0, 2), (QStringList{kUnshown, kChanged})) << past.names.join(u',').toStdString();
            EXPECT_TRUE(past.texts[1].contains(
                QStringLiteral("был %1 байт, теперь %2").arg(c.bytes.size()).arg(c.bytes.size() + 2)))
                << past.texts[1].toStdString();
            EXPECT_FALSE(modified());
        } else {
            // Another file is under the name now: the part not shown is
            // not its, but the save would drop it, and that is asked.
            const Seen seen = saveAs(target, c.filterIndex, "SaveButton");
            ASSERT_GE(seen.names.size(), 1);
            EXPECT_EQ(seen.names.front(), kChanged) << seen.names.join(u',').toStdString();
            EXPECT_TRUE(seen.texts[0].contains(QStringLiteral("заменён другим файлом"))) << seen.texts[0].toStdString();
            EXPECT_FALSE(seen.names.contains(kUnshown)) << seen.names.join(u',').toStdString();
            ASSERT_FALSE(modified()); // saved: the next open asks nothing
        }
#endif
        // The next case starts from a document without changes.
        fs::remove(read);
    }
}
