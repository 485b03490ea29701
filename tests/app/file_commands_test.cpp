// Open, Save, Save As and the save-changes question, driven through the real
// toolbar, file dialogs, type chooser and message boxes; the files on disk
// are checked after each step.
#include "dialogs/exit_confirm.h"
#include "tests/support/unprivileged_user.h"
#include "window_files.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace window_files;
using vendramo::test::UnprivilegedUser;

namespace {

// An answer for ModalAnswer that rejects the dialog. Tests also use it for a dialog that must not
// appear, and then check that answered() is false.
auto cancelDialog() {
    return [](QFileDialog* dialog) { dialog->reject(); };
}

// Finds the button by object name, OKBtn, NoBtn or CancelBtn, and clicks it with the mouse, so the
// form's own button handling runs. The lambda keeps the pointer and not the text, so pass a string
// literal.
auto answerQuestion(const char* button) {
    return [=](TExitConfirmForm* question) {
        QTest::mouseClick(question->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
    };
}

class FileCommandsTest : public WindowTest {
protected:
    // Fills the table directly, without a file, so the document keeps its name. Rows are numbered
    // from 1: {"1.5", "2"} becomes 1=1.5 and 2=2.
    void setValues(const Lines& values) {
        table().Clear();
        for (std::size_t i = 0; i < values.size(); ++i)
            table().InsertRow(std::to_string(i + 1), values[i], true);
    }

    // The arguments are in another order than those of open, which takes the filter before the
    // type.
    void openTyped(const fs::path& path, int typeCode, int filterIndex = 1) { open(path, filterIndex, typeCode); }
};

} // namespace

// The type chosen at opening sets how the bytes are split into records; the type used for saving
// comes from the values, as the narrowest that holds them all. The two can therefore differ within
// one case.
TEST_F(FileCommandsTest, TypedFilesOfEveryWidthOpenEditAndSaveBack) {
    struct Case {
        std::string bytes;
        int typeCode;
        Lines shown;
        std::int64_t editRow;
        std::string edit;
        std::string saved;
        const char* typeName;
    };
    // Codes 5 and 6 read 3-byte records and code 7 reads 4-byte ones: 70 11 01 is 0x011170, or
    // 70000. Replacing that value with 7 lets the file shrink to one ShortInt byte, while 300 (2C
    // 01) still needs SmallInt and 40000 (40 9C) needs Word. In the first case -5 is stored as FB,
    // the byte that was shown as 251, so the file's bytes stay the same and the report and the
    // cleared modified mark are what show the save.
    const Case cases[] = {
        {"\xFB\x03", 1, {"1=251", "2=3"}, 1, "-5", "\xFB\x03", "ShortInt"},
        {"\x01\x02\x03\x04\x05", 2, {"1=1", "2=2", "3=3", "4=4", "5=5"}, 5, "200", "\x01\x02\x03\x04\xC8", "Byte"},
        {std::string("\x05\x00\xC8\x00", 4),
         3,
         {"1=5", "2=200"},
         1,
         "300",
         std::string("\x2C\x01\xC8\x00", 4),
         "SmallInt"},
        {std::string("\x01\x00\x02\x00", 4), 4, {"1=1", "2=2"}, 2, "40000", std::string("\x01\x00\x40\x9C", 4), "Word"},
        {std::string("\xA0\x86\x01\x01\x00\x00", 6),
         5,
         {"1=100000", "2=1"},
         2,
         "-1",
         std::string("\xA0\x86\x01\xFF\xFF\xFF", 6),
         "Integer"},
        {std::string("\x70\x11\x01", 3), 6, {"1=70000"}, 1, "7", "\x07", "ShortInt"},
        {std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8), 7, {"1=1", "2=2"}, 1, "2", "\x02\x02", "ShortInt"},
    };
    // Each round ends with a saved document, so the next open is not held up by the save-changes
    // question.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeCode);
        const fs::path file = dir / ("data" + std::to_string(c.typeCode) + ".nkf");
        writeBytes(file, c.bytes);
        openTyped(file, c.typeCode);
        EXPECT_EQ(lines(), c.shown);
        EXPECT_EQ(form->panelText(0), q(file));
        EXPECT_FALSE(modified());
        EXPECT_EQ(form->CurrentFileName(), q(file));

        click("SpeedButton3"); // nothing changed yet: nothing to save
        EXPECT_EQ(readBytes(file), c.bytes);

        // The edit marks the document modified, without which the next click on Save would do
        // nothing.
        table().SetValue(vendramo::GridRow(c.editRow), c.edit);
        EXPECT_TRUE(modified());
        Box report;
        // The answer has to be set up before the click, because the click does not return while
        // the modal box is open.
        ModalAnswer<QMessageBox> box(report.answer());
        click("SpeedButton3"); // the name is known: no dialog
        EXPECT_EQ(report.text, QStringLiteral("Файл был сохранен под типом ") + QString::fromLatin1(c.typeName));
        EXPECT_EQ(report.icon, QMessageBox::NoIcon);
        EXPECT_EQ(readBytes(file), c.saved);
        EXPECT_FALSE(modified());
    }
}

TEST_F(FileCommandsTest, TableFilesOpenWithoutTheChooserAndSaveToTheSameBytes) {
    const fs::path file = dir / "table.nkw";
    // The rows cover a value, an empty value, a text and a line without "=", which has to come
    // back as it was rather than gain a row number.
    const std::string bytes = "1=5\r\n2=\r\n3=x\r\nabc\r\n";
    writeBytes(file, bytes);
    ModalAnswer<QFileDialog> open(chooseFile(q(file), 2));
    ModalAnswer<TChooseType> never(chooseType(1));
    click("SpeedButton2");
    EXPECT_TRUE(open.answered());
    EXPECT_FALSE(never.answered());
    EXPECT_EQ(lines(), (Lines{"1=5", "2=", "3=x", "abc"}));
    // Opening hands its filter to the save side; that is why the Save below writes a table again
    // without a dialog.
    EXPECT_EQ(form->SaveDialog.FilterIndex, 2);

    // Row 2 had no value, so the line "2=" becomes "2=7" and the other lines keep their bytes.
    table().SetValue(vendramo::GridRow(2), "7");
    click("SpeedButton3"); // a table file again, and no report
    EXPECT_EQ(readBytes(file), "1=5\r\n2=7\r\n3=x\r\nabc\r\n");
    EXPECT_FALSE(modified());

    // Save As to a new name, with the extension added.
    ModalAnswer<QFileDialog> saveAs(chooseFile(q(dir / "copy"), 2));
    click("SpeedButton4");
    EXPECT_EQ(readBytes(dir / "copy.nkw"), "1=5\r\n2=7\r\n3=x\r\nabc\r\n");
    EXPECT_EQ(form->panelText(0), q(dir / "copy.nkw"));
}

TEST_F(FileCommandsTest, SaveAddsTheExtensionOnlyWhereTheNameHasNone) {
    struct Case {
        std::string typed;
        int filter;
        std::string written;
    };
    // The folder has to exist before the dialog is given a name inside it.
    fs::create_directories(dir / "v1.0");
    // The filter decides the extension: 1 and 3 add .nkf, 2 adds .nkw. A name with an extension of
    // its own, data.txt, is written as typed.
    const Case cases[] = {
        {"data", 1, "data.nkf"},
        {"data.txt", 1, "data.txt"},
        {"data", 2, "data.nkw"},
        {"v1.0/data", 3, "v1.0/data.nkf"}, // the only dot is in a folder name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        setValues({"1", "2", "3"});
        ModalAnswer<QFileDialog> save(chooseFile(q(dir / c.typed), c.filter));
        // Saving as a table shows no report, so this answer may go unused and is not checked.
        ModalAnswer<QMessageBox> report([](QMessageBox* box) { box->accept(); });
        click("SpeedButton4");
        EXPECT_TRUE(fs::exists(dir / c.written));
        EXPECT_EQ(form->panelText(0), q(dir / c.written));
        EXPECT_EQ(form->SaveDialog.FileName, q(dir / c.written));
    }
    // The first case wrote this file, and the later ones went to other names: three small values
    // give one byte each.
    EXPECT_EQ(readBytes(dir / "data.nkf"), "\x01\x02\x03");
}

TEST_F(FileCommandsTest, SaveAsksForANameOnlyForAnUntitledDocument) {
    click("SpeedButton3"); // not modified: does nothing, asks nothing
    table().SetValue(vendramo::GridRow(1), "5");
    {
        // The block ends the answer with the step it belongs to. A cancelled dialog must leave the
        // changes, the suggested name and the folder as they were.
        ModalAnswer<QFileDialog> cancel(cancelDialog());
        click("SpeedButton3");
        EXPECT_TRUE(cancel.answered());
    }
    EXPECT_TRUE(modified());
    EXPECT_EQ(form->SaveDialog.FileName, QStringLiteral("noname"));
    EXPECT_EQ(form->panelText(0), QStringLiteral("noname.nkf"));
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(FileCommandsTest, ARefusedSaveKeepsTheChosenNameForTheNextSave) {
    // 1.5 is not a whole number, so a typed file cannot hold it; the refusal comes after the name
    // has been chosen.
    setValues({"1.5", "2"});
    Box refusal;
    {
        ModalAnswer<QFileDialog> save(chooseFile(q(dir / "data"), 1));
        ModalAnswer<QMessageBox> box(refusal.answer());
        click("SpeedButton4");
    }
    EXPECT_EQ(refusal.text,
              QStringLiteral("Critical error #0E1: данная функция недоступна в бета версии. Process stoped"));
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_TRUE(modified());
    // The name is kept as typed, without .nkf; the extension is added when the next save writes
    // data.nkf.
    EXPECT_EQ(form->SaveDialog.FileName, q(dir / "data"));

    table().SetValue(vendramo::GridRow(1), "1");
    // This answer is there to show that Save goes straight to the remembered name once the value
    // is corrected.
    ModalAnswer<QFileDialog> never(cancelDialog());
    ModalAnswer<QMessageBox> report([](QMessageBox* box) { box->accept(); });
    click("SpeedButton3");
    EXPECT_FALSE(never.answered());
    EXPECT_EQ(readBytes(dir / "data.nkf"), "\x01\x02");
}

TEST_F(FileCommandsTest, RefusedAndFailedSavesLeaveTheOldFileAsItWas) {
    const fs::path file = dir / "keep.nkf";
    writeBytes(file, "old");
    struct Case {
        Lines values;
        QString message;
        QMessageBox::Icon icon;
    };
    // A text and an empty row are refused with different messages, and the empty one names its
    // row. 20000000 is above 16777215, which is 2^24 - 1, the largest unsigned value in three
    // bytes; the lower bound is -2^23.
    const Case cases[] = {
        {{"1", "abc"},
         QStringLiteral("Critical error #0E1: данная функция недоступна в бета версии. Process stoped"),
         QMessageBox::NoIcon},
        {{"1", ""},
         QStringLiteral("Row 2 has no value, and a typed file needs a number in every row."),
         QMessageBox::Critical},
        {{"1", "20000000"},
         QStringLiteral("The value 20000000 in row 2 does not fit in 3-byte records, which hold values from "
                        "-8388608 to 16777215."),
         QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        setValues(c.values);
        Box seen;
        ModalAnswer<QFileDialog> save(chooseFile(q(file), 1));
        ModalAnswer<QMessageBox> box(seen.answer());
        click("SpeedButton4");
        EXPECT_EQ(seen.text, c.message);
        EXPECT_EQ(seen.icon, c.icon);
        // The file has to survive a refusal whole, so the values must be checked before it is
        // emptied or replaced.
        EXPECT_EQ(readBytes(file), "old");
        EXPECT_TRUE(modified());
        EXPECT_EQ(form->panelText(0), QStringLiteral("noname.nkf"));
    }
    // A name that is a folder, and a folder that does not exist (the file
    // dialog lets neither through, but a remembered name can be either).
    fs::create_directories(dir / "folder.nkf");
    for (const fs::path& target : {dir / "folder.nkf", dir / "missing" / "x.nkf"}) {
        setValues({"1"});
        // Setting the remembered name directly gets past the file dialog and makes Save try the
        // bad path at once.
        form->SaveDialog = {q(target), 1};
        // Save ignores an unmodified document, so an edit is made to be sure that the write is
        // attempted.
        table().SetValue(vendramo::GridRow(1), "2");
        Box failure;
        ModalAnswer<QMessageBox> box(failure.answer());
        click("SpeedButton3");
        EXPECT_EQ(failure.icon, QMessageBox::Critical);
        // The same failed write gives two messages: a folder in the file's place is an access
        // error, a missing parent folder an invalid name.
        EXPECT_EQ(failure.text, target == dir / "folder.nkf" ? QStringLiteral("File access denied.")
                                                             : QStringLiteral("Invalid filename."));
        EXPECT_TRUE(modified());
        EXPECT_EQ(form->panelText(0), QStringLiteral("noname.nkf"));
    }
    EXPECT_EQ(readBytes(file), "old");
}

TEST_F(FileCommandsTest, OpenFailuresLeaveTheDocumentAsItWas) {
    setValues({"7"});
    table().SetValue(vendramo::GridRow(1), "8");
    // Clearing the mark keeps the save-changes question from coming up before the file dialog, as
    // no answer to it is set up here.
    form->setModified(false);

    Box missing;
    {
        ModalAnswer<QFileDialog> open(chooseFile(q(dir / "typed-but-missing.nkf"), 1));
        ModalAnswer<TChooseType> never(chooseType(1));
        ModalAnswer<QMessageBox> box(missing.answer());
        click("SpeedButton2");
        EXPECT_FALSE(never.answered()); // the type is asked only of a file that exists
    }
    EXPECT_EQ(missing.text, QStringLiteral("Critical error #01: невозможно найти файл ввода. Process stoped"));
    // The row still holds 8, so the file was found missing before the table was cleared.
    EXPECT_EQ(lines(), Lines{"1=8"});
    EXPECT_EQ(form->panelText(0), QStringLiteral("noname.nkf"));
    EXPECT_TRUE(form->TrackChanges);

    // A table file that cannot be read, opened by a user: root, who reads
    // through permission bits, becomes one for it.
    writeBytes(dir / "locked.nkw", "1=1\r\n");
    fs::permissions(dir / "locked.nkw", fs::perms::none);
    const UnprivilegedUser user;
    // The missing-file checks above have already run; just the unreadable file is skipped.
    if (!user.ok())
        GTEST_SKIP() << "the unreadable file: " << user.why();
    Box failure;
    ModalAnswer<QFileDialog> open(chooseFile(q(dir / "locked.nkw"), 2));
    ModalAnswer<QMessageBox> box(failure.answer());
    click("SpeedButton2");
    EXPECT_EQ(failure.text, QStringLiteral("Cannot open file \"%1\". Permission denied.").arg(q(dir / "locked.nkw")));
    EXPECT_EQ(lines(), Lines{"1=8"});
    EXPECT_TRUE(form->TrackChanges);
}

// An ordinary user can open this file for reading but not for reading and writing, so the open
// must not ask for write access.
TEST_F(FileCommandsTest, AReadOnlyTypedFileOpens) {
    const fs::path file = dir / "ro.nkf";
    writeBytes(file, "\x09");
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    openTyped(file, 2);
    EXPECT_EQ(lines(), Lines{"1=9"});
}

TEST_F(FileCommandsTest, AnEmptyTypedFileGivesAnEmptyTable) {
    writeBytes(dir / "empty.nkf", "");
    // The old value makes the result telling: if the load did nothing for zero bytes, this row
    // would still be there.
    table().SetValue(vendramo::GridRow(1), "5");
    form->setModified(false);
    openTyped(dir / "empty.nkf", 4);
    // No bytes mean no records, so the table has no rows at all, unlike a new document, which
    // starts with one empty row.
    EXPECT_EQ(table().Count(), 0);
    EXPECT_FALSE(modified());
}

// --- the save-changes question ----------------------------------------------

TEST_F(FileCommandsTest, ClosingWithChangesAsksAndHonoursTheAnswer) {
    // Unchanged: closes at once.
    EXPECT_TRUE(form->close());

    // The window was closed by the step above and is shown again, so that the next close starts
    // from an open window.
    form->show();
    table().SetValue(vendramo::GridRow(1), "5");
    {
        // Cancel has to refuse the close itself: close() returns false and the changes stay.
        ModalAnswer<TExitConfirmForm> cancel(answerQuestion("CancelBtn"));
        EXPECT_FALSE(form->close());
        EXPECT_TRUE(cancel.answered());
    }
    EXPECT_EQ(form->CurrentFileName(), QStringLiteral("Noname.nkf"));
    EXPECT_TRUE(modified());
    {
        // "Да" on an untitled document shows the save dialog; cancelling it
        // keeps the window open with the changes.
        ModalAnswer<TExitConfirmForm> yes(answerQuestion("OKBtn"));
        // Two dialogs come up inside one close(), so both answers have to be waiting before it is
        // called.
        ModalAnswer<QFileDialog> cancel(cancelDialog());
        EXPECT_FALSE(form->close());
        EXPECT_TRUE(cancel.answered());
        EXPECT_TRUE(modified());
    }
    {
        // The same path with a name chosen: the save succeeds, its report is accepted, and then
        // the close goes through.
        ModalAnswer<TExitConfirmForm> yes(answerQuestion("OKBtn"));
        ModalAnswer<QFileDialog> save(chooseFile(q(dir / "closing"), 1));
        ModalAnswer<QMessageBox> report([](QMessageBox* box) { box->accept(); });
        EXPECT_TRUE(form->close());
    }
    EXPECT_EQ(readBytes(dir / "closing.nkf"), "\x05");

    form->show();
    // The document now has a name, yet "No" must not write to it: the file keeps 05 and does not
    // become 06.
    table().SetValue(vendramo::GridRow(1), "6");
    ModalAnswer<TExitConfirmForm> no(answerQuestion("NoBtn"));
    EXPECT_TRUE(form->close());
    EXPECT_EQ(readBytes(dir / "closing.nkf"), "\x05");
}

TEST_F(FileCommandsTest, AFailedSaveKeepsTheQuestionOpenForANewAnswer) {
    // Saving to a name inside a folder that is gone fails.
    setValues({"1"});
    // Just the name is replaced; the edit below then makes closing ask about the changes.
    form->SaveDialog.FileName = q(dir / "gone" / "x.nkf");
    table().SetValue(vendramo::GridRow(1), "2");
    Box failure;
    bool stillOpen = false;
    // One answer presses two buttons on the same question. The error box opens during the first
    // click, so its answer is set up inside this one. Visibility is read between the clicks, since
    // the second click closes the question whatever the save did.
    ModalAnswer<TExitConfirmForm> twice([&](TExitConfirmForm* question) {
        ModalAnswer<QMessageBox> box(failure.answer());
        QTest::mouseClick(question->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
        stillOpen = question->isVisible();
        QTest::mouseClick(question->findChild<QPushButton*>(QStringLiteral("NoBtn")), Qt::LeftButton);
    });
    // The close succeeds because of the second answer, "No", not because of the failed save.
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(failure.text, QStringLiteral("Invalid filename."));
    EXPECT_EQ(failure.icon, QMessageBox::Critical);
}

TEST_F(FileCommandsTest, OpenAsksAboutUnsavedChangesFirst) {
    writeBytes(dir / "next.nkf", "\x01");
    table().SetValue(vendramo::GridRow(1), "5");
    {
        // The question comes before the file dialog: Cancel ends the command there, so the dialog
        // must not appear and the row keeps its 5.
        ModalAnswer<TExitConfirmForm> cancel(answerQuestion("CancelBtn"));
        ModalAnswer<QFileDialog> never(cancelDialog());
        click("SpeedButton2");
        EXPECT_TRUE(cancel.answered());
        EXPECT_FALSE(never.answered());
    }
    EXPECT_EQ(lines(), Lines{"1=5"});
    // With "No" the command goes on to the file dialog and the type chooser, which openTyped
    // answers, and the edit is dropped for the file's single byte 01.
    ModalAnswer<TExitConfirmForm> no(answerQuestion("NoBtn"));
    openTyped(dir / "next.nkf", 2);
    EXPECT_EQ(lines(), Lines{"1=1"});
}

// The open and save dialogs are the window's own, each one dialog that comes
// back on every use, starting from the folder, filter and name it was left
// with.
TEST_F(FileCommandsTest, EachFileDialogIsOneDialogThatComesBackAsItWasLeft) {
    writeBytes(dir / "a.nkw", "1=4\r\n");
    // A copy of what the dialog showed on opening. QPointer turns null when the dialog is
    // destroyed, which tells a kept dialog from a new one made for each use.
    struct Seen {
        QPointer<QFileDialog> dialog; // null once the dialog is gone
        QString name, folder, filter, typed;
    };
    // Notes what the dialog shows, then does what `then` does with it.
    auto look = [](Seen& seen, std::function<void(QFileDialog*)> then) {
        // The record is taken before `then` runs, because choosing a file changes the folder,
        // filter and name. seen is held by reference and must outlive the answer; `then` is
        // copied.
        return [&seen, then](QFileDialog* dialog) {
            // fileNameEdit is the name field inside Qt's own file dialog, so this relies on Qt
            // drawing the dialog rather than the platform.
            seen = {dialog, dialog->objectName(), dialog->directory().absolutePath(), dialog->selectedNameFilter(),
                    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text()};
            then(dialog);
        };
    };

    Seen open1, open2, save1, save2;
    {
        ModalAnswer<QFileDialog> open(look(open1, chooseFile(q(dir / "a.nkw"), 2)));
        click("SpeedButton2");
        ASSERT_TRUE(open.answered());
    }
    {
        // The second use is cancelled, so it records the state left by the first without changing
        // it.
        ModalAnswer<QFileDialog> open(look(open2, cancelDialog()));
        click("SpeedButton2");
        ASSERT_TRUE(open.answered());
    }
    EXPECT_EQ(open1.name, QStringLiteral("OpenDialog"));
    // This check comes before the comparison, because two pointers to destroyed dialogs would both
    // be null and compare equal.
    ASSERT_FALSE(open1.dialog.isNull());
    EXPECT_EQ(open2.dialog, open1.dialog);
    EXPECT_EQ(open2.folder, q(dir));
    EXPECT_EQ(open2.filter, QStringLiteral("Vendramo Tables (*.nkw)"));
    EXPECT_EQ(open2.typed, QStringLiteral("a.nkw"));

    // The first round leaves b.nkw and filter 2 behind, and the second records whether they are
    // offered again.
    for (Seen* seen : {&save1, &save2}) {
        ModalAnswer<QFileDialog> save(look(*seen, chooseFile(q(dir / "b.nkw"), 2)));
        click("SpeedButton4");
        ASSERT_TRUE(save.answered());
    }
    EXPECT_EQ(save1.name, QStringLiteral("SaveDialog"));
    ASSERT_FALSE(save1.dialog.isNull());
    EXPECT_NE(save1.dialog, open1.dialog);
    EXPECT_EQ(save2.dialog, save1.dialog);
    EXPECT_EQ(save2.typed, QStringLiteral("b.nkw"));
    EXPECT_EQ(save2.filter, QStringLiteral("Vendramo Tables (*.nkw)"));
    // The opened table passes through Save As unchanged, byte for byte.
    EXPECT_EQ(readBytes(dir / "b.nkw"), "1=4\r\n");
}

// The document the window shows: its file, format, element type and whether
// it is modified, through Open, an edit, Save As and New.
TEST_F(FileCommandsTest, TheDocumentFollowsOpenSaveAndNew) {
    using vendramo::FileFormat;
    // file is empty for an untitled document, and typeCode is 0 when no element type applies.
    struct Expected {
        std::optional<fs::path> file;
        FileFormat format;
        int typeCode;
        bool modified;
    };
    // Compares the whole state after each step, so a field that changes when it should not is
    // caught too. The modified mark is checked both in the document and through the window.
    auto expect = [this](const Expected& e) {
        const vendramo::DocumentState& document = form->document();
        EXPECT_EQ(document.file, e.file);
        EXPECT_EQ(document.format, e.format);
        EXPECT_EQ(document.typeCode, e.typeCode);
        EXPECT_EQ(document.modified, e.modified);
        EXPECT_EQ(modified(), e.modified);
    };
    expect({std::nullopt, FileFormat::Typed, 0, false});

    // The two bytes 05 00 are one SmallInt record, so the file opens as the single value 5 with
    // type 3.
    writeBytes(dir / "a.nkf", std::string("\x05\x00", 2));
    openTyped(dir / "a.nkf", 3);
    expect({dir / "a.nkf", FileFormat::Typed, 3, false});

    table().SetValue(vendramo::GridRow(1), "300");
    // An edit changes nothing but the mark; the type is worked out again at the next save, not
    // while typing.
    expect({dir / "a.nkf", FileFormat::Typed, 3, true});
    {
        ModalAnswer<QFileDialog> save(chooseFile(q(dir / "b"), 1));
        ModalAnswer<QMessageBox> report([](QMessageBox* box) { box->accept(); });
        click("SpeedButton4");
    }
    expect({dir / "b.nkf", FileFormat::Typed, 3, false}); // 300 needs SmallInt
    {
        ModalAnswer<QFileDialog> save(chooseFile(q(dir / "c"), 2));
        click("SpeedButton4");
    }
    // A table file stores text, so saving as one resets the type to 0 along with the new format.
    expect({dir / "c.nkw", FileFormat::Table, 0, false});

    // Without this edit the document would be unmodified and New would have no reason to ask.
    table().SetValue(vendramo::GridRow(1), "1");
    {
        ModalAnswer<TExitConfirmForm> no(answerQuestion("NoBtn"));
        click("SpeedButton1");
        EXPECT_TRUE(no.answered());
    }
    expect({std::nullopt, FileFormat::Table, 0, false}); // the format stays for the next save to offer
}
