// The window and the file a document was opened from: a file changed by
// another program since it was opened is asked about before a save over it
// drops those changes; a big file that cannot be held as opened is told of
// at once, with the rows that may change; a disk that fails after the open
// gives a message naming the file, and the window goes on.
#include "document/typed_file.h"
#include "message_boxes.h"
#include "window_files.h"

#include "../document/small_disk.h"

#include <fcntl.h>

using namespace window_files;

namespace {

class HeldFileWindow : public WindowTest {
protected:
    QWidget* grid() { return form->findChild<QWidget*>(QStringLiteral("ValueList")); }

    // Waits for the boxes that news from other threads bring.
    static void settle() {
        for (int i = 0; i < 20; ++i)
            QTest::qWait(25);
    }
};

std::string bigBytes() {
    std::string bytes(static_cast<std::size_t>(vendramo::kReadWholeBelow) + 10, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 100);
    return bytes;
}

const QString kQuestion = QStringLiteral("OverwriteChangedFileQuestion");

} // namespace

TEST_F(HeldFileWindow, BytesAnotherProgramAddedAfterTheOpenAreAskedAboutBeforeASaveDropsThem) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {{"a small file, read whole", "\x01\x02\x03"}, {"a big file, held", bigBytes()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "data.nkf";
        writeBytes(file, c.bytes);
        open(file, 1, 2);
        ASSERT_EQ(std::system(("printf 'XYZ' >> '" + file.string() + "'").c_str()), 0);
        table().SetValue(vendramo::GridRow(1), "9");
        {
            Boxes boxes(table(), "CancelButton");
            click("SpeedButton3");
            ASSERT_EQ(boxes.names(), QStringList{kQuestion});
            EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("изменён другой программой")))
                << boxes.seen[0].text.toStdString();
            EXPECT_EQ(readBytes(file), c.bytes + "XYZ");
            EXPECT_TRUE(modified());
        }
        {
            Boxes boxes(table(), "SaveButton");
            click("SpeedButton3");
            ASSERT_GE(boxes.names().size(), 1);
            EXPECT_EQ(boxes.names().front(), kQuestion);
            std::string saved = c.bytes;
            saved[0] = '\x09';
            EXPECT_TRUE(readBytes(file) == saved);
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

TEST_F(HeldFileWindow, ABigFileThatCannotBeHeldIsToldAtOnceAndAskedAboutBeforeASave) {
    // Another program has it open for writing: its changes would come unheard.
    const fs::path file = dir / "data.nkf";
    const std::string bytes = bigBytes();
    writeBytes(file, bytes);
    const int writer = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    {
        Boxes boxes(table(), "CancelButton");
        open(file, 1, 2);
        ASSERT_EQ(boxes.names(), QStringList{QStringLiteral("UnheldFileBox")});
        EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("открыт на запись другой программой")))
            << boxes.seen[0].text.toStdString();
        EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("Строки с 1 по %1").arg(bytes.size())))
            << boxes.seen[0].text.toStdString();
    }
    ::close(writer);
    table().SetValue(vendramo::GridRow(1), "9");
    {
        Boxes boxes(table(), "CancelButton");
        click("SpeedButton3");
        ASSERT_EQ(boxes.names(), QStringList{kQuestion});
        EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("не удерживался"))) << boxes.seen[0].text.toStdString();
        EXPECT_EQ(readBytes(file), bytes);
    }
}

TEST_F(HeldFileWindow, AChangeNoticedInAnUnheldFileIsToldWithItsRows) {
    const fs::path file = dir / "data.nkf";
    writeBytes(file, bigBytes());
    const int writer = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    {
        Boxes boxes(table(), "CancelButton");
        open(file, 1, 2);
    }
    ASSERT_EQ(::pwrite(writer, "ZZ", 2, 0), 2);
    ::close(writer);
    Boxes boxes(table(), "CancelButton");
    QTest::keyClick(grid(), Qt::Key_End, Qt::ControlModifier); // rows not read yet
    settle();
    ASSERT_EQ(boxes.names(), QStringList{QStringLiteral("FileChangedBox")});
    EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("Строки с 1 по"))) << boxes.seen[0].text.toStdString();
}

TEST_F(HeldFileWindow, ADiskThatFailsAfterTheOpenIsToldAndTheWindowGoesOn) {
    vendramo::test::FailingReadDisk disk(dir);
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    const fs::path file = disk.path("f.nkf");
    writeBytes(file, bigBytes());
    open(file, 1, 2);
    const std::int64_t rows = table().Count();
    ASSERT_TRUE(disk.CutOff(file.string()));
    Boxes boxes(table(), "CancelButton");
    QTest::keyClick(grid(), Qt::Key_End, Qt::ControlModifier);
    settle();
    ASSERT_EQ(boxes.names(), QStringList{QStringLiteral("ErrorBox")});
    EXPECT_TRUE(boxes.seen[0].text.startsWith(QStringLiteral("Cannot read file \"%1\". Input/output error").arg(q(file))))
        << boxes.seen[0].text.toStdString();
    EXPECT_EQ(table().Count(), rows);
    EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(rows));
    EXPECT_TRUE(form->isVisible());
}
