// Odd files opened through the window: what the grid and its editor make of
// them, that opening leaves the file as it was, and that a save writes back
// what was read.
#include "document/table/text_lines.h"
#include "message_boxes.h"
#include "views/grid/value_editor.h"
#include "views/grid/value_grid.h"
#include "window_files.h"

#include <functional>
#include <vector>

using namespace window_files;

namespace {

class HostileInputWindow : public WindowTest {
protected:
    // The editor open on the current row's value cell.
    ValueEditor* editor() { return form->findChild<ValueGrid*>()->editor(); }
};

} // namespace

TEST_F(HostileInputWindow, OddFilesOpenAsTheirFormatsSay) {
    struct Case {
        const char* what;
        const char* name;
        std::string bytes;
        int filterIndex;
        int typeCode;
        Lines rows;
        bool told; // that a part of the file is not shown
    };
    const Case cases[] = {
        {"an empty table file", "empty.nkw", "", 2, 0, {}, false},
        {"NUL ends the text",
         "nul.nkw",
         std::string("1=a\0"
                     "2=b\r\n",
                     9),
         2,
         0,
         {"1=a"},
         true},
        {"a typed file cut in a record", "cut.nkf", std::string("\x01\x00\x02\x00\x03", 5), 1, 3, {"1=1", "2=2"}, true},
        {"NUL bytes in a typed file", "zeros.nkf", std::string(3, '\0'), 3, 2, {"1=0", "2=0", "3=0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / c.name;
        writeBytes(file, c.bytes);
        table().SetValue(vendramo::GridRow(1), "9"); // something to replace
        form->setModified(false);
        Boxes boxes(table(), "CancelButton");
        open(file, c.filterIndex, c.typeCode);
        EXPECT_EQ(boxes.names().contains(QStringLiteral("UnshownDataBox")), c.told);
        EXPECT_EQ(lines(), c.rows);
        EXPECT_FALSE(modified());
        EXPECT_EQ(form->panelText(0), q(file));
        EXPECT_EQ(readBytes(file), c.bytes);
    }
    EXPECT_EQ(entriesOf(dir), (Lines{"cut.nkf", "empty.nkw", "nul.nkw", "zeros.nkf"}));
}

TEST_F(HostileInputWindow, ATypedFileCutInARecordSavesWholeRecords) {
    const fs::path file = dir / "cut.nkf";
    writeBytes(file, std::string("\x01\x00\x02\x00\x03\x00\x04", 7));
    Boxes boxes(table(), "SaveButton"); // the last byte is not shown; the save drops it
    open(file, 1, 3);
    ASSERT_EQ(lines(), (Lines{"1=1", "2=2", "3=3"}));
    table().SetValue(vendramo::GridRow(3), "300");
    click("SpeedButton3");
    ASSERT_EQ(boxes.names(), (QStringList{QStringLiteral("UnshownDataBox"), QStringLiteral("DropUnshownDataQuestion"),
                                          QStringLiteral("InfoBox")}));
    EXPECT_EQ(boxes.seen[2].text, QStringLiteral("Файл был сохранен под типом SmallInt"));
    EXPECT_EQ(readBytes(file), std::string("\x01\x00\x02\x00\x2C\x01", 6));
}

TEST_F(HostileInputWindow, TheUndefinedByteSurvivesTheGridTheEditorAndASave) {
    const fs::path file = dir / "odd.nkw";
    writeBytes(file, "1=\x98\r\n2=a\x98z\r\n");
    open(file, 2);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), QString(QChar(0x98)));
    // Walking over the rows with the editor open on each changes nothing.
    table().SetCurrentRow(vendramo::GridRow(2));
    QCoreApplication::processEvents();
    EXPECT_EQ(editor()->text(), QStringLiteral("a\u0098z"));
    table().SetCurrentRow(vendramo::GridRow(1));
    QCoreApplication::processEvents();
    EXPECT_FALSE(modified());
    EXPECT_EQ(lines(), (Lines{"1=\x98", "2=a\x98z"}));

    editor()->setFocus();
    QTest::keyClick(editor(), Qt::Key_End);
    QTest::keyClicks(editor(), "5");
    EXPECT_EQ(lines(), (Lines{"1=\x98"
                              "5",
                              "2=a\x98z"}));
    EXPECT_TRUE(modified());
    click("SpeedButton3");
    EXPECT_EQ(readBytes(file), "1=\x98"
                               "5\r\n2=a\x98z\r\n");
}

TEST_F(HostileInputWindow, AValueTooLongToEditIsShownInPartAndKeptWhole) {
    const int longest = static_cast<int>(ValueEditor::kLongestEditable);
    table().SetValue(vendramo::GridRow(1), std::string(longest - 1, 'a'));
    table().InsertRow("2", std::string(longest + 1, 'b'), true);
    QCoreApplication::processEvents();
    ASSERT_NE(editor(), nullptr);
    EXPECT_FALSE(editor()->isReadOnly());
    editor()->setFocus();
    QTest::keyClick(editor(), Qt::Key_End);
    QTest::keyClicks(editor(), "z");
    EXPECT_EQ(table().ValueAt(vendramo::RowIndex(0)), std::string(longest - 1, 'a') + "z");

    table().SetCurrentRow(vendramo::GridRow(2));
    QCoreApplication::processEvents();
    EXPECT_TRUE(editor()->isReadOnly());
    EXPECT_EQ(editor()->text(), QString(longest, QLatin1Char('b')));
    editor()->setFocus();
    QTest::keyClick(editor(), Qt::Key_End);
    // Each try to change it is told why it cannot be.
    for (const auto& edit : std::vector<std::function<void()>>{[&] { QTest::keyClicks(editor(), "z"); },
                                                               [&] { QTest::keyClick(editor(), Qt::Key_Backspace); }}) {
        Box told;
        ModalAnswer<QMessageBox> box(told.answer());
        edit();
        EXPECT_TRUE(told.shown);
        EXPECT_EQ(told.text, QStringLiteral("Row 2 is too long to edit in the grid: its text is %1 bytes, and the "
                                            "grid shows only its start. Saving writes it back whole.")
                                 .arg(longest + 1));
    }
    EXPECT_EQ(table().ValueAt(vendramo::RowIndex(1)), std::string(longest + 1, 'b'));
    // The cell under the editor is drawn from only the start of its text.
    EXPECT_LT(form->findChild<ValueGrid*>()->cellText(vendramo::RowIndex(1), ValueGrid::ValueColumn).size(), longest);
    EXPECT_EQ(table().ValueAt(vendramo::RowIndex(1)).size(), std::size_t(longest) + 1);

    // Back on a value it can hold whole, the editor takes typing again.
    table().SetCurrentRow(vendramo::GridRow(1));
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor()->isReadOnly());
    EXPECT_EQ(editor()->text().size(), longest);
}

TEST_F(HostileInputWindow, AFiftyMegabyteLineShowsItsStartAndLengthAndSavesWhole) {
    std::string line = "7=";
    line.reserve(50'000'002);
    for (int i = 0; i < 50'000'000; ++i)
        line += static_cast<char>('a' + i % 26);
    const fs::path file = dir / "huge.nkw";
    writeBytes(file, line);

    open(file, 2);
    QTest::qWait(50); // painted, not only loaded
    ASSERT_EQ(table().Count(), 1);
    EXPECT_FALSE(modified());
    EXPECT_EQ(readBytes(file), line);
    // The cell and the editor show its start, then "…" and its length.
    const QString shown = QString::fromStdString(line.substr(2, vendramo::TextLines::kCutHead)) +
                          QStringLiteral("\u2026 (50000000 bytes)");
    auto* grid = form->findChild<ValueGrid*>();
    EXPECT_EQ(grid->cellText(vendramo::RowIndex(0), ValueGrid::ValueColumn), shown);
    EXPECT_EQ(grid->cellText(vendramo::RowIndex(0), ValueGrid::KeyColumn), QStringLiteral("7"));
    ASSERT_NE(editor(), nullptr);
    EXPECT_TRUE(editor()->isReadOnly());
    EXPECT_EQ(editor()->text(), shown);
    // Typing into it is refused, and told why.
    {
        Box told;
        ModalAnswer<QMessageBox> box(told.answer());
        editor()->setFocus();
        QTest::keyClicks(editor(), "z");
        EXPECT_TRUE(told.shown);
        EXPECT_EQ(told.text, QStringLiteral("Row 1 is too long to edit in the grid: its text is 50000002 bytes, and "
                                            "the grid shows only its start. Saving writes it back whole."));
    }
    EXPECT_FALSE(modified());

    click("SpeedButton5"); // add a row, then save the table file again
    {
        UnheldSaveQuestion unheld; // a big file: asked about where it is not held
        click("SpeedButton3");
        EXPECT_EQ(unheld.asked(), UnheldSaveQuestion::kAsked) << unheld.text.toStdString();
    }
    EXPECT_EQ(readBytes(file), line + "\r\n2=\r\n");
    EXPECT_FALSE(modified());
}
