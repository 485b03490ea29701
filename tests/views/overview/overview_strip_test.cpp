// The value overview on its own, over tables of known shapes: what it
// draws, what hovering tells and what assistive technology reads.
#include "views/overview/overview_strip.h"

#include "document/files/big_buffer.h"
#include "document/formats/typed_file.h"
#include "document/table/record_block.h"
#include "document/table/value_table.h"
#include "tests/support/test_support.h"
#include "tests/views/overview/overview_picture.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <filesystem>

using overview_picture::bandLines;
using overview_picture::greatestColumn;
using overview_picture::leastColumn;
using overview_picture::Line;

namespace {

constexpr int kRowsPerLine = 600;
constexpr int kLines = 300;

// A ramp from 0 to 199, then zeros, then a square wave of 0 and 200 whose
// halves are ten pixel lines long: a third of the strip each.
std::shared_ptr<const vendramo::RecordBlock> knownShape() {
    constexpr int third = kRowsPerLine * kLines / 3;
    std::string bytes;
    for (int i = 0; i < third; ++i)
        bytes += static_cast<char>(i * 200 / third);
    bytes += std::string(third, '\0');
    for (int i = 0; i < third; ++i)
        bytes += static_cast<char>((i / (10 * kRowsPerLine)) % 2 ? 200 : 0);
    return vendramo::test::recordsOf(bytes, 1);
}

class OverviewStripTest : public ::testing::Test {
protected:
    void show(int lines = kLines) {
        strip = std::make_unique<OverviewStrip>(table);
        strip->resize(OverviewStrip::StripWidth, lines + 2); // a pixel of frame above and below
        strip->setView(vendramo::RowIndex(0), 20, vendramo::RowIndex(0));
        strip->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(strip.get()));
    }

    QString tipAt(int y) {
        QHelpEvent help(QEvent::ToolTip, QPoint(10, y), strip->mapToGlobal(QPoint(10, y)));
        QApplication::sendEvent(strip.get(), &help);
        return QToolTip::text();
    }

    vendramo::ValueTable table;
    std::unique_ptr<OverviewStrip> strip;
};

TEST_F(OverviewStripTest, DrawsTheLeastAndGreatestValueOfEachPixelsRows) {
    table.LoadRecords(knownShape());
    show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->isFilled(); }, 10000));
    const std::vector<Line> lines = bandLines(strip.get());
    ASSERT_EQ(lines.size(), std::size_t(kLines));
    const int least = leastColumn(), greatest = greatestColumn(strip.get());
    // The ramp rises from the left edge to the right one.
    EXPECT_LE(lines[0].right, least + 1);
    EXPECT_GE(lines[99].right, greatest - 2);
    for (int y = 1; y < 100; ++y)
        EXPECT_GE(lines[y].right, lines[y - 1].right) << "line " << y;
    // The zeros lie flat on the left edge.
    for (int y = 100; y < 200; ++y) {
        EXPECT_EQ(lines[y].left, least) << "line " << y;
        EXPECT_EQ(lines[y].right, least) << "line " << y;
    }
    // The square wave: ten lines on the left, ten on the right, by turns.
    for (int y = 200; y < 300; ++y) {
        const bool high = ((y - 200) / 10) % 2 == 1;
        if (high)
            EXPECT_EQ(lines[y].left, greatest) << "line " << y;
        else
            EXPECT_EQ(lines[y].right, least) << "line " << y;
    }
}

TEST_F(OverviewStripTest, HoveringTellsTheRowsUnderThePointerAndTheirValues) {
    table.LoadRecords(knownShape());
    show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->isFilled(); }, 10000));
    // Pixel line 150 (y 151 inside the frame) holds rows 90001 to 90600, all zeros.
    EXPECT_EQ(tipAt(151), QStringLiteral("Строки 90001–90600\nЗначение: 0"));
    EXPECT_EQ(tipAt(1), QStringLiteral("Строки 1–600\nНаименьшее значение: 0\nНаибольшее значение: 1"));
}

TEST_F(OverviewStripTest, RowsWithoutANumberLeaveAGap) {
    std::vector<std::string> rows;
    for (int i = 1; i <= 100; ++i)
        rows.push_back(std::to_string(i) + "=" + (i <= 50 ? std::to_string(i) : "текст"));
    vendramo::test::fill(table, rows);
    show(100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->isFilled(); }, 10000));
    const std::vector<Line> lines = bandLines(strip.get());
    for (int y = 0; y < 50; ++y)
        EXPECT_FALSE(lines[y].empty()) << "line " << y;
    for (int y = 50; y < 100; ++y)
        EXPECT_TRUE(lines[y].empty()) << "line " << y;
    EXPECT_EQ(tipAt(80), QStringLiteral("Строка 80\nЗначение — не число"));
}

// 2^32 rows of a file with nothing written in it (a sparse file, read as it
// is wanted): the strip shows their shape from samples at once, pale,
// before the summary of 4 GiB is done, and it can go meanwhile.
TEST_F(OverviewStripTest, ShowsAHugeTableAtOnceFromSamples) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("huge.nkf")).toStdString();
    vendramo::test::writeBytes(path, "");
    std::filesystem::resize_file(path, std::uintmax_t(1) << 32);
    table.LoadRecords(vendramo::ReadRecords(path, 1));
    show();
    // Every value is 0: the band is a pale line down the middle.
    auto paleMiddle = [&] {
        const int grey = qGray(strip->grab().toImage().pixel(OverviewStrip::StripWidth / 2, 151));
        return grey > 120 && grey < 220;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return paleMiddle(); }, 5000));
    EXPECT_FALSE(strip->isFilled());
    EXPECT_TRUE(tipAt(151).endsWith(QStringLiteral("(по выборке строк: обзор ещё строится)")))
        << tipAt(151).toStdString();
    strip.reset(); // stops its thread in the middle of the summary
}

// The box of the rows in view stays inside the frame, three lines high, at
// both ends of the table.
TEST_F(OverviewStripTest, MarksTheRowsInViewInsideItsFrame) {
    table.LoadRecords(vendramo::test::recordsOf(std::string(30000, '\0'), 1));
    show(100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->isFilled(); }, 10000));
    const int x = 8; // left of the band, which lies down the middle
    auto boxed = [&](const QImage& image, int y) { return image.pixel(x, y) != image.pixel(x, 50); };
    auto marked = [&](const QImage& image, int y) {
        return image.pixel(2, y) != image.pixel(2, 50) && image.pixel(2, y) == image.pixel(37, y);
    };
    for (const std::int64_t top : {std::int64_t(0), std::int64_t(30000 - 20)}) {
        SCOPED_TRACE(top);
        strip->setView(vendramo::RowIndex(top), 20, vendramo::RowIndex(top));
        const QImage image = strip->grab().toImage();
        int first = -1, last = -1;
        for (int y = 1; y <= 100; ++y) {
            if (boxed(image, y)) {
                first = first < 0 ? y : first;
                last = y;
            }
        }
        EXPECT_EQ(last - first, 2);
        EXPECT_EQ(top == 0 ? first : last, top == 0 ? 1 : 100);
        for (int y = first; y <= last; ++y) // solid in the margins either side of the band
            EXPECT_TRUE(marked(image, y)) << y;
        EXPECT_EQ(image.pixel(x, 0), image.pixel(x, 101)); // the frame, above and below
    }
}

TEST_F(OverviewStripTest, IsASliderOverTheRowsToAssistiveTechnology) {
    table.LoadRecords(knownShape());
    show();
    strip->setView(vendramo::RowIndex(100), 20, vendramo::RowIndex(41));
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(strip.get());
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    EXPECT_EQ(slider->text(QAccessible::Name), QStringLiteral("Обзор значений"));
    EXPECT_FALSE(slider->text(QAccessible::Description).isEmpty());
    QAccessibleValueInterface* value = slider->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toLongLong(), 42);
    EXPECT_EQ(value->minimumValue().toLongLong(), 1);
    EXPECT_EQ(value->maximumValue().toLongLong(), kRowsPerLine * kLines);
    QSignalSpy chosen(strip.get(), &OverviewStrip::rowChosen);
    value->setCurrentValue(7);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.front().front().value<vendramo::RowIndex>(), vendramo::RowIndex(6));
}

} // namespace
