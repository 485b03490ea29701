// Opening a file whose last save into the file itself was killed: the file
// is found cut, with the copy of its old bytes beside it, and Open asks
// whether to restore it. Driven through the real toolbar, open dialog, type
// chooser and message boxes; the file, the copy and the rows shown are
// checked after each answer.
#include "../document/small_disk.h"
#include "message_boxes.h"
#include "tests/support/unprivileged_user.h"
#include "window_files.h"

#include <sys/stat.h>

using namespace window_files;
using vendramo::test::SmallDisk;
using vendramo::test::UnprivilegedUser;

namespace {

class InterruptedSaveWindow : public WindowTest {
protected:
    // Opens a cut file in the folder, with its copy beside, once `lock` has
    // made it one that may not be written now, and answers Restore: an error
    // box gives the reason, and nothing changes.
    void expectRestoreFails(const fs::path& folder, const std::function<void(const fs::path& file)>& lock,
                            const char* reason);
};

// Two-byte records 1, 2, 3 before the save; the save, widening them, was
// killed after its first bytes.
const std::string kOld("\x01\x00\x02\x00\x03\x00", 6);
const std::string kCut("\x01\x00\x00\x00\x02\x00\x00\x00", 8);

void InterruptedSaveWindow::expectRestoreFails(const fs::path& folder,
                                               const std::function<void(const fs::path& file)>& lock,
                                               const char* reason) {
    const fs::path file = folder / "data.nkf";
    const fs::path copy = folder / ".data.nkf.old";
    writeBytes(file, kCut);
    writeBytes(copy, kOld);
    lock(file);
    table().SetValue(vendramo::GridRow(1), "9");
    form->setPanelText(0, QStringLiteral("before"));
    form->setModified(false);
    const Lines before = lines();

    Boxes answers(table(), "RestoreButton");
    open(file, 1, 3);
    ASSERT_EQ(answers.names(), (QStringList{QStringLiteral("InterruptedSaveQuestion"), QStringLiteral("ErrorBox")}));
    EXPECT_EQ(answers.seen[1].text, QStringLiteral("Восстановить файл «%1» не удалось: %2. Копия осталась в «%3».")
                                    .arg(q(file), QString::fromLatin1(reason), q(copy)));
    EXPECT_EQ(readBytes(file), kCut);
    EXPECT_EQ(readBytes(copy), kOld);
    EXPECT_EQ(lines(), before); // nothing opened
    EXPECT_EQ(form->panelText(0), QStringLiteral("before"));
}

} // namespace

TEST_F(InterruptedSaveWindow, OpenAsksWhetherToRestoreTheFileFromItsCopy) {
    struct Case {
        const char* button;
        bool opened;
        std::string file; // on disk afterwards
        Lines rows; // none: those shown before
        bool copyLeft;
    };
    const Case cases[] = {
        {"RestoreButton", true, kOld, {"1=1", "2=2", "3=3"}, false},
        {"KeepFileButton", true, kCut, {"1=1", "2=0", "3=2", "4=0"}, false},
        {"CancelButton", false, kCut, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const fs::path file = dir / "data.nkf";
        const fs::path copy = dir / ".data.nkf.old";
        writeBytes(file, kCut);
        writeBytes(copy, kOld);
        table().SetValue(vendramo::GridRow(1), "9"); // the document open before
        form->setPanelText(0, QStringLiteral("before"));
        form->setModified(false);
        const Lines before = lines();

        Boxes answers(table(), c.button);
        open(file, 1, 3);
        ASSERT_EQ(answers.names(), QStringList{QStringLiteral("InterruptedSaveQuestion")});
        EXPECT_TRUE(answers.seen[0].text.contains(q(file))) << answers.seen[0].text.toStdString();
        EXPECT_TRUE(answers.seen[0].text.contains(q(copy))) << answers.seen[0].text.toStdString();
        EXPECT_EQ(readBytes(file), c.file);
        EXPECT_EQ(fs::exists(copy), c.copyLeft);
        if (c.copyLeft) {
            EXPECT_EQ(readBytes(copy), kOld);
        }
        EXPECT_EQ(lines(), c.opened ? c.rows : before);
        EXPECT_EQ(form->panelText(0), c.opened ? q(file) : QStringLiteral("before"));
        EXPECT_FALSE(modified());
    }
    EXPECT_EQ(entriesOf(dir), (Lines{".data.nkf.old", "data.nkf"})); // the copy Cancel left
}

TEST_F(InterruptedSaveWindow, ARestoreOfAReadOnlyFileFailsAndChangesNothing) {
    // As a user: root, who writes through permission bits, becomes one.
    const UnprivilegedUser user({dir});
    if (!user.ok())
        GTEST_SKIP() << user.why();
    expectRestoreFails(dir, [](const fs::path& file) { ASSERT_EQ(::chmod(file.c_str(), 0444), 0); },
                       "Permission denied");
}

TEST_F(InterruptedSaveWindow, ARestoreOnAReadOnlyMediumFailsAndChangesNothing) {
    SmallDisk disk(dir / "disk", "size=64k");
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    expectRestoreFails(disk.folder(), [&](const fs::path&) { ASSERT_TRUE(disk.SetReadOnly(true)); },
                       "Read-only file system");
}
