// Opening a file whose last save into the file itself was killed: the file
// is found cut, with the copy of its old bytes beside it, and Open asks
// whether to restore it. Driven through the real toolbar, open dialog, type
// chooser and message boxes; the file, the copy and the rows shown are
// checked after each answer.
#include "document/files/interrupted_save.h"
#include "message_boxes.h"
#include "tests/support/interrupted_saves.h"
#include "tests/support/small_disk.h"
#include "tests/support/unprivileged_user.h"
#include "window_files.h"

#include <QLabel>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace window_files;
using vendramo::test::MakeInterruptedSave;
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
    MakeInterruptedSave(file, kCut, kOld, copy);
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
        Lines rows;       // none: those shown before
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
        MakeInterruptedSave(file, kCut, kOld, copy);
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
    expectRestoreFails(
        dir, [](const fs::path& file) { ASSERT_EQ(::chmod(file.c_str(), 0444), 0); }, "Permission denied");
}

TEST_F(InterruptedSaveWindow, ARestoreOnAReadOnlyMediumFailsAndChangesNothing) {
    SmallDisk disk(dir / "disk", "size=64k");
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    expectRestoreFails(
        disk.folder(), [&](const fs::path&) { ASSERT_TRUE(disk.SetReadOnly(true)); }, "Read-only file system");
}

TEST_F(InterruptedSaveWindow, OpenTellsWhatBecameOfTheFileSinceTheSaveWasInterrupted) {
    // The file written to since (its newer bytes are not written over; its
    // old ones may be kept beside it), or its copy gone (nothing to restore).
    struct Case {
        const char* what;
        bool changed;
        bool copyGone;
        const char* button;
        const char* said;
        std::string kept; // in data.old.nkf afterwards; empty: no such file
    };
    const std::string newer("\x05\x00\x06\x00", 4);
    const Case cases[] = {
        {"changed since, the old bytes kept", true, false, "KeepCopyButton", "после этого файл был изменён", kOld},
        {"changed since, opened as it is", true, false, "KeepFileButton", "после этого файл был изменён", ""},
        {"copy gone", false, true, "KeepFileButton", "не осталось", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "data.nkf";
        const fs::path copy = dir / ".data.nkf.old";
        fs::remove(dir / "data.old.nkf");
        MakeInterruptedSave(file, kCut, kOld, copy);
        if (c.changed) {
            writeBytes(file, newer); // the same file, written by another program
            const struct timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
        }
        if (c.copyGone)
            fs::remove(copy);
        const std::string now = readBytes(file);

        Boxes answers(table(), c.button);
        open(file, 1, 3);
        ASSERT_EQ(answers.names(), QStringList{QStringLiteral("InterruptedSaveQuestion")});
        const QString& text = answers.seen[0].text;
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.said))) << text.toStdString();
        if (c.changed) {
            EXPECT_TRUE(text.contains(q(dir / "data.old.nkf"))) << text.toStdString();
        }
        EXPECT_EQ(readBytes(file), now); // never written over
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_EQ(fs::exists(dir / "data.old.nkf"), !c.kept.empty());
        if (!c.kept.empty()) {
            EXPECT_EQ(readBytes(dir / "data.old.nkf"), c.kept);
        }
        EXPECT_EQ(form->panelText(0), q(file));                     // opened as it is
        EXPECT_FALSE(vendramo::FindInterruptedSave(file.string())); // and asked no more
    }
}

TEST_F(InterruptedSaveWindow, ARestoreWhoseCopyCannotBeRemovedSaysSoAndOpensTheFile) {
    const UnprivilegedUser user({dir});
    if (!user.ok())
        GTEST_SKIP() << user.why();
    const fs::path folder = dir / "folder";
    fs::create_directories(folder);
    const fs::path file = folder / "data.nkf";
    const fs::path copy = folder / ".data.nkf.old";
    MakeInterruptedSave(file, kCut, kOld, copy);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0); // the copy cannot go

    Boxes answers(table(), "RestoreButton");
    open(file, 1, 3);
    ASSERT_EQ(answers.names(), (QStringList{QStringLiteral("InterruptedSaveQuestion"), QStringLiteral("ErrorBox")}));
    EXPECT_EQ(answers.seen[1].text,
              QStringLiteral("Файл «%1» восстановлен из копии, но саму копию «%2» удалить не удалось: "
                             "Permission denied. Она больше не нужна, её можно удалить.")
                  .arg(q(file), q(copy)));
    EXPECT_EQ(readBytes(file), kOld);
    EXPECT_EQ(lines(), (Lines{"1=1", "2=2", "3=3"}));
    EXPECT_EQ(form->panelText(0), q(file));
    EXPECT_FALSE(vendramo::FindInterruptedSave(file.string())); // not offered again
    ::chmod(folder.c_str(), 0755);
}

TEST_F(InterruptedSaveWindow, ARecordThatDoesNotProveItselfOpensTheFileAndIsToldInTheNoticeBar) {
    // A record cut short, garbled, or naming as its copy a file that is not
    // where the program puts copies: nothing is asked, the file opens as it
    // is, and the bar says what was found, where, and where the copy is.
    const fs::path file = dir / "data.nkf";
    const fs::path copy = dir / ".data.nkf.old";
    const fs::path precious = dir / "precious.txt";
    auto recordOf = [&] {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        const std::string key = vendramo::SaveRecordKey(fd);
        ::close(fd);
        return vendramo::test::StateFolderForTests() / (key + ".save");
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path& record)> spoil;
        fs::path copyTold; // the copy the bar names
    };
    const Case cases[] = {
        {"cut short", [](const fs::path& record) { fs::resize_file(record, fs::file_size(record) / 2); }, copy},
        {"garbled",
         [](const fs::path& record) {
             std::string bytes = readBytes(record);
             bytes[bytes.size() / 2] ^= 0x21;
             bytes[bytes.size() / 2 + 1] ^= 0x12;
             writeBytes(record, bytes);
         },
         copy},
        {"naming a file elsewhere as its copy", nullptr, precious},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(copy);
        if (c.spoil) {
            MakeInterruptedSave(file, kCut, kOld, copy);
        } else {
            writeBytes(precious, "precious");
            MakeInterruptedSave(file, kCut, "precious", precious);
        }
        const fs::path record = recordOf();
        if (c.spoil)
            c.spoil(record);

        Boxes answers(table(), "RestoreButton");
        open(file, 1, 3);
        EXPECT_EQ(answers.names(), QStringList{});
        EXPECT_EQ(form->panelText(0), q(file)); // opened as it is
        EXPECT_EQ(readBytes(file), kCut);
        auto* bar = form->findChild<QWidget*>(QStringLiteral("FileNoticeBar"));
        const QString told = form->findChild<QLabel*>(QStringLiteral("FileNoticeText"))->text();
        EXPECT_TRUE(bar->isVisible());
        EXPECT_TRUE(told.contains(q(record))) << told.toStdString();
        EXPECT_TRUE(told.contains(q(c.copyTold))) << told.toStdString();
        if (c.spoil) {
            EXPECT_EQ(readBytes(copy), kOld);
        } else {
            EXPECT_EQ(readBytes(precious), "precious");
        }
        fs::remove(record);
    }
}

TEST_F(InterruptedSaveWindow, ARecordThatCannotBeReadOpensTheFileAndIsToldInTheNoticeBar) {
    const UnprivilegedUser user({dir});
    if (!user.ok())
        GTEST_SKIP() << user.why();
    const fs::path file = dir / "data.nkf";
    MakeInterruptedSave(file, kCut, kOld, dir / ".data.nkf.old");
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const fs::path record = vendramo::test::StateFolderForTests() / (vendramo::SaveRecordKey(fd) + ".save");
    ::close(fd);
    ASSERT_EQ(::chmod(record.c_str(), 0), 0);

    Boxes answers(table(), "RestoreButton");
    open(file, 1, 3);
    EXPECT_EQ(answers.names(), QStringList{});
    EXPECT_EQ(form->panelText(0), q(file));
    const QString told = form->findChild<QLabel*>(QStringLiteral("FileNoticeText"))->text();
    EXPECT_TRUE(told.contains(q(record))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Permission denied"))) << told.toStdString();
    ::chmod(record.c_str(), 0600);
}
