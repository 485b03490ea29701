// A save over the name a file was opened by sees any change since the open:
// the file changed in place, another file renamed over the name, the file
// deleted and created anew (often with the same inode number), or deleted.
// Each asks before the save, says which of these it was, and a Cancel
// leaves the disk as the other program left it.
#include "message_boxes.h"
#include "window_files.h"

#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace window_files;

namespace {

class ChangedSinceOpen : public WindowTest {};

const QString kQuestion = QStringLiteral("OverwriteChangedFileQuestion");

// What the question says of another file of the same size (3 bytes) put in
// the place of the one opened. Only Linux's files tell it by its identity;
// the portable ones know a file by its name, size and time alone, and see
// it as the file opened, changed.
#if defined(VENDRAMO_PORTABLE_FILES)
const QString kReplaced = QStringLiteral("размер прежний, 3 байт, но время изменения другое");
#else
const QString kReplaced = QStringLiteral("заменён другим файлом");
#endif

int shell(const std::string& command) { return std::system(command.c_str()); }

// Whether the file system keeps the birth time of `file`: only then can a
// file made anew under the number of the one deleted be told from it.
bool keepsBirthTimes(const fs::path& file) {
    struct statx st {};
    return ::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &st) == 0 && (st.stx_mask & STATX_BTIME) != 0;
}

} // namespace

TEST_F(ChangedSinceOpen, ASaveOverTheNameAsksWhateverHappenedToTheFileAndSaysWhat) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        QString told;         // part of the question
        const char* leftThen; // the file after the Cancel; null: none
    };
    const Case cases[] = {
        {"another file renamed over it",
         [](const fs::path& f) {
             ASSERT_EQ(
                 shell("printf 'NEW' > '" + f.string() + ".new' && mv '" + f.string() + ".new' '" + f.string() + "'"),
                 0);
         },
         kReplaced, "NEW"},
        {"deleted and created anew",
         [](const fs::path& f) {
             // Where no birth time is kept, the old file stays open meanwhile,
             // so that the new one cannot take its number.
             const int held = keepsBirthTimes(f) ? -1 : ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
             fs::remove(f);
             writeBytes(f, "NEW");
             if (held >= 0)
                 ::close(held);
         },
         kReplaced, "NEW"},
        {"changed in place, same size",
         [](const fs::path& f) {
             ASSERT_EQ(shell("printf 'NEW' | dd of='" + f.string() + "' conv=notrunc status=none"), 0);
             // A time the coarse clock of the file system cannot have given at the open.
             fs::last_write_time(f, fs::last_write_time(f) + std::chrono::seconds(5));
         },
         QStringLiteral("размер прежний, 3 байт, но время изменения другое"), "NEW"},
        {"changed in place, longer",
         [](const fs::path& f) { ASSERT_EQ(shell("printf 'XY' >> '" + f.string() + "'"), 0); },
         QStringLiteral("был 3 байт, теперь 5"), "OLDXY"},
        {"deleted", [](const fs::path& f) { fs::remove(f); }, QStringLiteral("больше нет"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "f.nkf";
        fs::remove(file);
        writeBytes(file, "OLD");
        open(file, 1, 2);
        table().SetValue(vendramo::GridRow(1), "9");
        c.change(file);
        {
            Boxes boxes(table(), "CancelButton");
            click("SpeedButton3");
            ASSERT_EQ(boxes.names(), QStringList{kQuestion}) << boxes.names().join(u',').toStdString();
            EXPECT_TRUE(boxes.seen[0].text.contains(q(file))) << boxes.seen[0].text.toStdString();
            EXPECT_TRUE(boxes.seen[0].text.contains(c.told)) << boxes.seen[0].text.toStdString();
            if (c.leftThen)
                EXPECT_EQ(readBytes(file), c.leftThen);
            else
                EXPECT_FALSE(fs::exists(file));
            EXPECT_TRUE(modified());
        }
        {
            Boxes boxes(table(), "SaveButton");
            click("SpeedButton3");
            ASSERT_GE(boxes.names().size(), 1);
            EXPECT_EQ(boxes.names().front(), kQuestion);
            EXPECT_EQ(readBytes(file), "\x09LD");
            EXPECT_FALSE(modified());
        }
        {
            // The file under the name now is the one saved: no question.
            Boxes boxes(table(), "CancelButton");
            table().SetValue(vendramo::GridRow(2), "8");
            click("SpeedButton3");
            EXPECT_FALSE(boxes.names().contains(kQuestion)) << boxes.names().join(u',').toStdString();
            EXPECT_FALSE(modified());
        }
    }
}

TEST_F(ChangedSinceOpen, ASavedFileReplacedAfterTheSaveIsAskedAboutToo) {
    // The record of a file just written is watched as one opened.
    const fs::path file = dir / "f.nkf";
    writeBytes(file, "OLD");
    open(file, 1, 2);
    table().SetValue(vendramo::GridRow(1), "9");
    {
        Boxes boxes(table(), "CancelButton");
        click("SpeedButton3");
        ASSERT_FALSE(modified());
    }
    ASSERT_EQ(
        shell("printf 'NEW' > '" + file.string() + ".new' && mv '" + file.string() + ".new' '" + file.string() + "'"),
        0);
#if defined(VENDRAMO_PORTABLE_FILES)
    // Known by its time alone there: one the file system's coarse clock
    // cannot have given the save just before.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
#endif
    table().SetValue(vendramo::GridRow(1), "8");
    Boxes boxes(table(), "CancelButton");
    click("SpeedButton3");
    ASSERT_EQ(boxes.names(), QStringList{kQuestion}) << boxes.names().join(u',').toStdString();
    EXPECT_TRUE(boxes.seen[0].text.contains(kReplaced)) << boxes.seen[0].text.toStdString();
    EXPECT_EQ(readBytes(file), "NEW");
}
