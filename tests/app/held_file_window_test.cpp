// The window and the file a document was opened from: a file changed by
// another program since it was opened is asked about before a save over it
// drops those changes; a big file that cannot be held as opened is told of
// at once, with the rows that may change; a disk that fails after the open
// gives a message naming the file, and the window goes on. What needs no
// answer is told in the notice bar above the grid, never in a box. Big
// typed and table files alike.
#include "dialogs/exit_confirm.h"
#include "document/formats/typed_file.h"
#include "message_boxes.h"
#include "window_files.h"

#include <QLabel>

#include "tests/support/opened_big_file.h"
#include "tests/support/small_disk.h"

#include <fcntl.h>

using namespace window_files;
using vendramo::FileFormat;
using vendramo::test::kBothFormats;
using vendramo::test::nameOf;

namespace {

class HeldFileWindow : public WindowTest {
protected:
    QWidget* grid() { return form->findChild<QWidget*>(QStringLiteral("ValueList")); }

    // Waits for the news that other threads bring.
    static void settle() {
        for (int i = 0; i < 20; ++i)
            QTest::qWait(25);
    }

    // The notice bar above the grid, as the user sees it.
    QWidget* bar() { return form->findChild<QWidget*>(QStringLiteral("FileNoticeBar")); }
    bool barShown() { return bar()->isVisible(); }
    QString barText() { return form->findChild<QLabel*>(QStringLiteral("FileNoticeText"))->text(); }
    QAbstractButton* barButton(const char* name) {
        return form->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }

    // Opens a file of the format through the open dialog, a typed file as
    // bytes (Byte).
    void openAs(FileFormat format, const fs::path& file) {
        if (format == FileFormat::Table)
            open(file, 2);
        else
            open(file, 1, 2);
    }
};

std::string bigBytes() {
    std::string bytes(static_cast<std::size_t>(vendramo::kReadWholeBelow) + 10, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 100);
    return bytes;
}

// A big file of the format, and the rows it shows.
std::string bigBytes(FileFormat format) {
    return format == FileFormat::Table ? vendramo::test::BigTableText() : bigBytes();
}
std::int64_t rowsOf(FileFormat format, const std::string& bytes) {
    return format == FileFormat::Table ? std::count(bytes.begin(), bytes.end(), '\n')
                                       : static_cast<std::int64_t>(bytes.size());
}
fs::path fileFor(const fs::path& folder, FileFormat format) {
    return folder / vendramo::test::fileNameOf(format, "data");
}

const QString kQuestion = QStringLiteral("OverwriteChangedFileQuestion");

// Only Linux's files hold a big file as opened, and say why one cannot be
// held: the portable ones hold none, and say that the system does not
// allow it.
#if defined(VENDRAMO_PORTABLE_FILES)
constexpr bool kBigFilesHeld = false;
const QString kWhyUnheldWhileWritten = QStringLiteral("система не позволяет этого");
#else
constexpr bool kBigFilesHeld = true;
const QString kWhyUnheldWhileWritten = QStringLiteral("открыт на запись другой программой");
#endif
const QString kUnheldNotice = QStringLiteral("нельзя удержать");

} // namespace

TEST_F(HeldFileWindow, BytesAnotherProgramAddedAfterTheOpenAreAskedAboutBeforeASaveDropsThem) {
    const std::string bigTable = vendramo::test::BigTableText();
    const struct {
        const char* what;
        FileFormat format;
        std::string bytes;
        std::string saved; // with the first row's value made 9
    } cases[] = {
        {"a small file, read whole", FileFormat::Typed, "\x01\x02\x03", "\x09\x02\x03"},
        {"a big file, held", FileFormat::Typed, bigBytes(), "\x09" + bigBytes().substr(1)},
        {"a small table file, read whole", FileFormat::Table, "1=1\r\n2=2\r\n", "1=9\r\n2=2\r\n"},
        {"a big table file, held", FileFormat::Table, bigTable, vendramo::test::WithLine(bigTable, 0, "1=9")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = fileFor(dir, c.format);
        writeBytes(file, c.bytes);
        openAs(c.format, file);
        ASSERT_EQ(std::system(("printf 'XYZ' >> '" + file.string() + "'").c_str()), 0);
        table().SetValue(vendramo::GridRow(1), "9");
        {
            Boxes boxes(table(), "CancelButton");
            click("SpeedButton3");
            ASSERT_EQ(boxes.names(), QStringList{kQuestion});
            // A big file not held is asked about as such, changed or not.
            const bool big = c.bytes.size() >= vendramo::kReadWholeBelow;
            EXPECT_TRUE(boxes.seen[0].text.contains(
                big && !kBigFilesHeld ? QStringLiteral("не удерживался") : QStringLiteral("изменён другой программой")))
                << boxes.seen[0].text.toStdString();
            EXPECT_EQ(readBytes(file), c.bytes + "XYZ");
            EXPECT_TRUE(modified());
        }
        {
            Boxes boxes(table(), "SaveButton");
            click("SpeedButton3");
            ASSERT_GE(boxes.names().size(), 1);
            EXPECT_EQ(boxes.names().front(), kQuestion);
            EXPECT_TRUE(readBytes(file) == c.saved);
            EXPECT_FALSE(modified());
        }
        {
            // The file now holds what is shown: no further question.
            Boxes boxes(table(), "CancelButton");
            table().SetValue(vendramo::GridRow(1), "8");
            click("SpeedButton3");
            EXPECT_FALSE(boxes.names().contains(kQuestion));
            EXPECT_FALSE(modified());
        }
    }
}

TEST_F(HeldFileWindow, RowsReadAfterASaveOverTheBigFileOpenedAreNotToldAsChanged) {
    // The save puts a new file under the name; rows not read yet still come
    // from the file opened, as it was. The save is this program's own: no
    // other program changed anything.
    for (const FileFormat format : kBothFormats) {
        SCOPED_TRACE(nameOf(format));
        const fs::path file = fileFor(dir, format);
        const std::string bytes = bigBytes(format);
        const std::string shown = vendramo::test::ShownText(format, bytes);
        writeBytes(file, bytes);
        openAs(format, file);
        const std::int64_t rows = table().Count();
        table().SetValue(vendramo::GridRow(1), "9");
        {
            Boxes saving(table(), "SaveButton"); // asked where big files are not held
            click("SpeedButton3");
            EXPECT_EQ(saving.names().contains(kQuestion), !kBigFilesHeld) << saving.names().join(u',').toStdString();
            ASSERT_FALSE(modified());
        }
        Boxes boxes(table(), "CancelButton");
        QTest::keyClick(grid(), Qt::Key_End, Qt::ControlModifier); // rows not read yet
        settle();
        EXPECT_TRUE(boxes.names().isEmpty()) << boxes.names().join(u',').toStdString();
        EXPECT_FALSE(barText().contains(QStringLiteral("изменён другой программой"))) << barText().toStdString();
        EXPECT_EQ(table().Line(vendramo::RowIndex(rows - 1)), vendramo::test::LineOf(shown, rows - 1));
        // The file under the name holds what is shown: a save asks nothing.
        table().SetValue(vendramo::GridRow(2), "8");
        click("SpeedButton3");
        EXPECT_FALSE(boxes.names().contains(kQuestion)) << boxes.names().join(u',').toStdString();
        EXPECT_FALSE(modified());
        ModalAnswer<TExitConfirmForm> never([](TExitConfirmForm* question) { question->reject(); });
        click("SpeedButton1");
    }
}

TEST_F(HeldFileWindow, ABigFileThatCannotBeHeldIsToldAtOnceAndAskedAboutBeforeASave) {
    // Another program has it open for writing: its changes would come unheard.
    for (const FileFormat format : kBothFormats) {
        SCOPED_TRACE(nameOf(format));
        const fs::path file = fileFor(dir, format);
        const std::string bytes = bigBytes(format);
        writeBytes(file, bytes);
        const int writer = ::open(file.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        {
            Boxes boxes(table(), "CancelButton");
            openAs(format, file);
            EXPECT_TRUE(boxes.names().isEmpty()) << boxes.names().join(u',').toStdString();
            ASSERT_TRUE(barShown());
            EXPECT_TRUE(barText().contains(kWhyUnheldWhileWritten)) << barText().toStdString();
            EXPECT_TRUE(barText().contains(QStringLiteral("Строки с 1 по %1").arg(rowsOf(format, bytes))))
                << barText().toStdString();
            EXPECT_FALSE(barButton("FileNoticeAction")->isVisible()); // nothing has changed yet
            // Above the grid, inside the window.
            EXPECT_LE(bar()->mapTo(form.get(), QPoint(0, bar()->height())).y(),
                      grid()->mapTo(form.get(), QPoint()).y());
        }
        ::close(writer);
        table().SetValue(vendramo::GridRow(1), "9");
        {
            Boxes boxes(table(), "CancelButton");
            click("SpeedButton3");
            ASSERT_EQ(boxes.names(), QStringList{kQuestion});
            EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("не удерживался")))
                << boxes.seen[0].text.toStdString();
            EXPECT_TRUE(readBytes(file) == bytes);
        }
        // New, dropping the change, for the next file.
        ModalAnswer<TExitConfirmForm> drop([](TExitConfirmForm* question) {
            QTest::mouseClick(question->findChild<QAbstractButton*>(QStringLiteral("NoBtn")), Qt::LeftButton);
        });
        click("SpeedButton1");
        ASSERT_TRUE(drop.answered());
    }
}

TEST_F(HeldFileWindow, AChangeNoticedInAnUnheldFileIsToldInTheBarWhichOpensTheFileAgain) {
    for (const FileFormat format : kBothFormats) {
        SCOPED_TRACE(nameOf(format));
        const fs::path file = fileFor(dir, format);
        const std::string bytes = bigBytes(format);
        writeBytes(file, bytes);
        // The first row's value changed: a typed file's first two records,
        // the first two digits of a table file's first value.
        const std::size_t at = format == FileFormat::Table ? bytes.find('=') + 1 : 0;
        std::string changed = bytes;
        changed.replace(at, 2, "ZZ");
        const std::string shown = vendramo::test::ShownText(format, changed);
        const int writer = ::open(file.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        openAs(format, file);
        ASSERT_EQ(::pwrite(writer, "ZZ", 2, static_cast<off_t>(at)), 2);
        ::close(writer);
        {
            Boxes boxes(table(), "CancelButton");
            QTest::keyClick(grid(), Qt::Key_End, Qt::ControlModifier); // rows not read yet
            settle();
            EXPECT_TRUE(boxes.names().isEmpty()) << boxes.names().join(u',').toStdString();
        }
        ASSERT_TRUE(barShown());
        EXPECT_TRUE(barText().contains(QStringLiteral("изменён другой программой"))) << barText().toStdString();
        EXPECT_TRUE(barText().contains(QStringLiteral("Строки с 1 по"))) << barText().toStdString();
        QAbstractButton* again = barButton("FileNoticeAction");
        ASSERT_TRUE(again->isVisible());
        EXPECT_EQ(again->accessibleName(), again->text());
        EXPECT_FALSE(barButton("FileNoticeClose")->accessibleName().isEmpty());

        // With unsaved changes, opening again asks first; Cancel keeps all.
        table().SetValue(vendramo::GridRow(2), "7");
        {
            ModalAnswer<TExitConfirmForm> cancel([](TExitConfirmForm* question) {
                QTest::mouseClick(question->findChild<QAbstractButton*>(QStringLiteral("CancelBtn")), Qt::LeftButton);
            });
            QTest::mouseClick(again, Qt::LeftButton);
            ASSERT_TRUE(cancel.answered());
        }
        EXPECT_TRUE(modified());
        EXPECT_EQ(table().Line(vendramo::RowIndex(1)), "2=7");
        EXPECT_TRUE(barShown());
        // "Нет": the file is read again, in the same format and type, with no dialog.
        {
            ModalAnswer<TExitConfirmForm> drop([](TExitConfirmForm* question) {
                QTest::mouseClick(question->findChild<QAbstractButton*>(QStringLiteral("NoBtn")), Qt::LeftButton);
            });
            ModalAnswer<QFileDialog> noFileDialog([](QFileDialog* dialog) {
                ADD_FAILURE() << "a file dialog came";
                dialog->reject();
            });
            ModalAnswer<TChooseType> noChooser([](TChooseType* chooser) {
                ADD_FAILURE() << "the type chooser came";
                chooser->reject();
            });
            QTest::mouseClick(again, Qt::LeftButton);
            ASSERT_TRUE(drop.answered());
        }
        EXPECT_FALSE(modified());
        EXPECT_EQ(table().Line(vendramo::RowIndex(0)), vendramo::test::LineOf(shown, 0));
        EXPECT_EQ(table().Line(vendramo::RowIndex(1)), vendramo::test::LineOf(shown, 1));
        EXPECT_EQ(table().Count(), rowsOf(format, bytes));
        if (kBigFilesHeld) {
            EXPECT_FALSE(barShown()); // held now: nothing to tell
        } else {
            // Never held: that alone is told again, not the change.
            ASSERT_TRUE(barShown());
            EXPECT_TRUE(barText().contains(kUnheldNotice)) << barText().toStdString();
            EXPECT_FALSE(barText().contains(QStringLiteral("изменён другой программой"))) << barText().toStdString();
        }
    }
}

TEST_F(HeldFileWindow, TheBarClosesAndGoesWithTheFile) {
    writeBytes(dir / "small.nkf", "\x01\x02");
    for (const FileFormat format : kBothFormats) {
        const fs::path file = fileFor(dir, format);
        writeBytes(file, bigBytes(format));
        const int writer = ::open(file.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        const struct {
            const char* what;
            std::function<void()> step;
        } cases[] = {
            {"the close button", [&] { QTest::mouseClick(barButton("FileNoticeClose"), Qt::LeftButton); }},
            {"New", [&] { click("SpeedButton1"); }},
            {"Open of another file", [&] { open(dir / "small.nkf", 1, 2); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(nameOf(format)) + ", " + c.what);
            openAs(format, file);
            ASSERT_TRUE(barShown());
            c.step();
            EXPECT_FALSE(barShown());
        }
        ::close(writer);
    }
}

TEST_F(HeldFileWindow, ADiskThatFailsAfterTheOpenIsToldAndTheWindowGoesOn) {
    for (const FileFormat format : kBothFormats) {
        SCOPED_TRACE(nameOf(format));
        vendramo::test::FailingReadDisk disk(dir / nameOf(format)); // a whole disk for each file
        if (!disk.ok())
            GTEST_SKIP() << disk.why();
        const fs::path file = disk.path(vendramo::test::fileNameOf(format, "f"));
        writeBytes(file, bigBytes(format));
        openAs(format, file);
        const std::int64_t rows = table().Count();
        ASSERT_TRUE(disk.CutOff(file.string()));
        Boxes boxes(table(), "CancelButton");
        QTest::keyClick(grid(), Qt::Key_End, Qt::ControlModifier);
        settle();
        EXPECT_TRUE(boxes.names().isEmpty()) << boxes.names().join(u',').toStdString();
        ASSERT_TRUE(barShown());
        // Where big files are not held, the bar told that first, at the
        // open: the failure is the notice below it.
        const QString told = kBigFilesHeld ? barText() : barText().section(QStringLiteral("\n\n"), -1);
        if (!kBigFilesHeld) {
            EXPECT_TRUE(barText().contains(kUnheldNotice)) << barText().toStdString();
        }
        EXPECT_TRUE(told.startsWith(QStringLiteral("Cannot read file \"%1\". Input/output error").arg(q(file))))
            << barText().toStdString();
        EXPECT_EQ(table().Count(), rows);
        EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(rows));
        EXPECT_TRUE(form->isVisible());
    }
}
