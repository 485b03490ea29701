// Files that hold more than Open shows: a table file whose text ends at a
// NUL byte, a typed file whose size is no whole number of records. Open
// says so once, after the rows are shown; saving over the same file asks
// first, and the file on disk is checked after each answer. Save As to
// another name does not ask.
#include "message_boxes.h"
#include "window_files.h"

using namespace window_files;

namespace {

class UnshownDataWindow : public WindowTest {};

const std::string kTableFile("1=1\r\n2=2\0junk\r\n3=3\r\n4=4\r\n", 25);
const std::string kFiveBytes("\x01\x02\x03\x04\x05", 5);

} // namespace

TEST_F(UnshownDataWindow, OpenSaysOnceWhatItDoesNotShowAndSavingOverTheFileAsksFirst) {
    struct Case {
        const char* what;
        const char* name;
        std::string bytes;
        int filterIndex;
        int typeCode;
        std::int64_t rows;
        QStringList told;  // parts of the message after Open
        std::string saved; // the file after the second value is set to 9 and the save goes on
    };
    const Case cases[] = {
        {"table file with a NUL",
         "t.nkw",
         kTableFile,
         2,
         0,
         2,
         {QStringLiteral("нулевым байтом на смещении 8"), QStringLiteral("(17 байт)")},
         "1=1\r\n2=9\r\n"},
        {"five bytes as Word",
         "w.nkf",
         kFiveBytes,
         1,
         4,
         2,
         {QStringLiteral("типа Word (2 байта)"), QStringLiteral("последние байты (1 байт)"),
          QStringLiteral("тип выбран неверно")},
         std::string("\x01\x02\x09\x00", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / c.name;
        writeBytes(file, c.bytes);
        {
            Boxes boxes(table(), "CancelButton");
            open(file, c.filterIndex, c.typeCode);
            ASSERT_EQ(boxes.names(), QStringList{QStringLiteral("UnshownDataBox")});
            EXPECT_EQ(boxes.seen[0].rowsShown, c.rows); // the rows are there when it is said
            for (const QString& part : c.told)
                EXPECT_TRUE(boxes.seen[0].text.contains(part)) << boxes.seen[0].text.toStdString();
        }
        table().SetValue(vendramo::GridRow(2), "9");
        {
            // Stop: nothing is written, the document stays modified.
            Boxes boxes(table(), "CancelButton");
            click("SpeedButton3");
            ASSERT_EQ(boxes.names(), QStringList{QStringLiteral("DropUnshownDataQuestion")});
            EXPECT_TRUE(boxes.seen[0].text.contains(q(file))) << boxes.seen[0].text.toStdString();
            EXPECT_EQ(readBytes(file), c.bytes);
            EXPECT_TRUE(modified());
        }
        {
            // Go on: the part not shown is dropped.
            Boxes boxes(table(), "SaveButton");
            click("SpeedButton3");
            ASSERT_GE(boxes.names().size(), 1);
            EXPECT_EQ(boxes.names().front(), QStringLiteral("DropUnshownDataQuestion"));
            EXPECT_EQ(readBytes(file), c.saved);
            EXPECT_FALSE(modified());
        }
        {
            // The file now holds all there is: no further question.
            Boxes boxes(table(), "CancelButton");
            table().SetValue(vendramo::GridRow(1), "1");
            click("SpeedButton3");
            EXPECT_FALSE(boxes.names().contains(QStringLiteral("DropUnshownDataQuestion")));
            EXPECT_FALSE(modified());
        }
    }
}

TEST_F(UnshownDataWindow, SaveAsToAnotherNameDoesNotAskAndLeavesTheFileAsItWas) {
    const fs::path file = dir / "t.nkw";
    writeBytes(file, kTableFile);
    {
        Boxes boxes(table(), "CancelButton");
        open(file, 2);
        ASSERT_EQ(boxes.names(), QStringList{QStringLiteral("UnshownDataBox")});
    }
    table().SetValue(vendramo::GridRow(2), "9");
    Boxes boxes(table(), "CancelButton");
    ModalAnswer<QFileDialog> name(chooseFile(q(dir / "other.nkw"), 2));
    click("SpeedButton4");
    ASSERT_TRUE(name.answered());
    EXPECT_TRUE(boxes.names().isEmpty());
    EXPECT_EQ(readBytes(dir / "other.nkw"), "1=1\r\n2=9\r\n");
    EXPECT_EQ(readBytes(file), kTableFile);
}

TEST_F(UnshownDataWindow, AFileShownWholeBringsNoMessage) {
    const struct {
        const char* name;
        std::string bytes;
        int filterIndex, typeCode;
    } cases[] = {
        {"t.nkw", "1=1\r\n2=2\r\n", 2, 0},
        {"w.nkf", std::string("\x01\x02\x03\x04", 4), 1, 4},
        {"b.nkf", "\x01\x02\x03", 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir / c.name, c.bytes);
        Boxes boxes(table(), "CancelButton");
        open(dir / c.name, c.filterIndex, c.typeCode);
        table().SetValue(vendramo::GridRow(1), "7");
        click("SpeedButton3");
        EXPECT_FALSE(boxes.names().contains(QStringLiteral("UnshownDataBox")));
        EXPECT_FALSE(boxes.names().contains(QStringLiteral("DropUnshownDataQuestion")));
        EXPECT_FALSE(modified());
    }
}
