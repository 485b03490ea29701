// The figures of the selection in the real window: shown under the grid
// while two or more rows are selected, hidden otherwise, following edits
// and Undo, and worked out in the background where the rows must be read.
#include "grid_window.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QStatusBar>

#include <fstream>

using namespace window_files;

namespace {

const QChar kSpace(0x00A0); // groups digits in the figures

class SelectionFiguresWindowTest : public GridWindowTest {
protected:
    QLabel* figures() { return form->findChild<QLabel*>(QStringLiteral("SelectionFigures")); }

    // Lets the label catch up with the selection and the table.
    void settle() {
        QTest::qWait(10);
        QCoreApplication::processEvents();
    }
    // The label's text once it is no longer at work.
    QString settledText() {
        QElapsedTimer limit;
        limit.start();
        settle();
        while (figures()->text().contains(QStringLiteral("считается")) && limit.elapsed() < 20000)
            QTest::qWait(10);
        return figures()->text();
    }
};

TEST_F(SelectionFiguresWindowTest, ShowWhileRowsAreSelectedAndTakeNoRoomOtherwise) {
    setRows({"1=5", "2=abc", "3=-3", "4=200", "5=3"}, 1);
    ASSERT_NE(figures(), nullptr);
    EXPECT_EQ(form->statusBar()->findChild<QLabel*>(QStringLiteral("SelectionFigures")), nullptr);
    settle();
    EXPECT_FALSE(figures()->isVisible());
    const int gridHeight = grid()->height();

    press(Qt::Key_Down, Qt::ShiftModifier);
    settle();
    ASSERT_TRUE(figures()->isVisible());
    const QString two = QStringLiteral("Строк: 2 · чисел: 1 · мин: 5 · макс: 5 · среднее: 5 · сумма: 5 · без числа: 1");
    EXPECT_EQ(figures()->text(), two);
    EXPECT_EQ(figures()->toolTip(), two);
    EXPECT_EQ(figures()->accessibleName(), two);
    EXPECT_LT(grid()->height(), gridHeight);

    press(Qt::Key_A, Qt::ControlModifier);
    settle();
    EXPECT_EQ(figures()->text(),
              QStringLiteral("Строк: 5 · чисел: 4 · мин: -3 · макс: 200 · среднее: 51,25 · сумма: 205 · без числа: 1"));

    // A single row is no selection to measure: the label goes, and its room with it.
    press(Qt::Key_Down);
    settle();
    EXPECT_FALSE(figures()->isVisible());
    EXPECT_EQ(grid()->height(), gridHeight);
}

// Digits grouped by threes, sums past 64 bits, a mean rounded to six places.
TEST_F(SelectionFiguresWindowTest, GroupDigitsAndKeepBigSumsExact) {
    setRows({"1=9223372036854775807", "2=9223372036854775807", "3=9223372036854775807", "4=-1000"}, 1);
    press(Qt::Key_A, Qt::ControlModifier);
    settle();
    const QString text = figures()->text();
    EXPECT_TRUE(text.contains(QStringLiteral("сумма: 27") + kSpace + QStringLiteral("670") + kSpace +
                              QStringLiteral("116") + kSpace + QStringLiteral("110") + kSpace + QStringLiteral("564") +
                              kSpace + QStringLiteral("326") + kSpace + QStringLiteral("421")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("мин: -1") + kSpace + QStringLiteral("000 ·"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("среднее: 6") + kSpace + QStringLiteral("917") + kSpace +
                              QStringLiteral("529") + kSpace + QStringLiteral("027") + kSpace + QStringLiteral("641") +
                              kSpace + QStringLiteral("081") + kSpace + QStringLiteral("605,25")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("без числа")));
}

TEST_F(SelectionFiguresWindowTest, FollowAnEditAndItsUndo) {
    setRows({"1=1", "2=2", "3=3"}, 1);
    // The first row typed over, then every row selected.
    press(Qt::Key_Backspace);
    QTest::keyClicks(QApplication::focusWidget(), "x");
    ASSERT_EQ(table().Line(vendramo::RowIndex(0)), "1=x");
    focusGrid();
    press(Qt::Key_A, Qt::ControlModifier);
    settle();
    EXPECT_EQ(figures()->text().toStdString(),
              QStringLiteral("Строк: 3 · чисел: 2 · мин: 2 · макс: 3 · среднее: 2,5 · сумма: 5 · без числа: 1")
                  .toStdString());
    // A change of a selected row while the selection stands (as a command
    // over the selection makes one) shows at once.
    table().SetValue(vendramo::GridRow(3), "-7");
    settle();
    EXPECT_EQ(figures()->text().toStdString(),
              QStringLiteral("Строк: 3 · чисел: 2 · мин: -7 · макс: 2 · среднее: -2,5 · сумма: -5 · без числа: 1")
                  .toStdString());
    // Undo ends the selection, and the label goes; selected again, the
    // figures are the table's as the undo left it.
    click("SpeedButton11");
    click("SpeedButton11");
    settle();
    ASSERT_EQ(table().Line(vendramo::RowIndex(0)), "1=1");
    EXPECT_FALSE(figures()->isVisible());
    focusGrid();
    press(Qt::Key_A, Qt::ControlModifier);
    settle();
    EXPECT_EQ(figures()->text().toStdString(),
              QStringLiteral("Строк: 3 · чисел: 3 · мин: 1 · макс: 3 · среднее: 2 · сумма: 6").toStdString());
}

// With the overview hidden nothing is summarised: the figures of many rows
// are worked out in the background while the label says so.
TEST_F(SelectionFiguresWindowTest, ReadManyRowsInTheBackground) {
    auto* overviewItem = form->findChild<QAction*>(QStringLiteral("OverviewItem"));
    if (overviewItem->isChecked())
        overviewItem->trigger();
    std::string bytes(3'000'000, '\x02');
    bytes[1234] = '\xFF';
    writeBytes(dir / "many.nkf", bytes);
    open(dir / "many.nkf", 1, 2);
    focusGrid();
    press(Qt::Key_A, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(figures()->isVisible());
    EXPECT_EQ(settledText(), QStringLiteral("Строк: 3") + kSpace + QStringLiteral("000") + kSpace +
                                 QStringLiteral("000 · чисел: 3") + kSpace + QStringLiteral("000") + kSpace +
                                 QStringLiteral("000 · мин: 2 · макс: 255 · среднее: 2,000084 · сумма: 6") + kSpace +
                                 QStringLiteral("000") + kSpace + QStringLiteral("253"));
}

// A long read can be stopped from the line itself: its link "отменить".
TEST_F(SelectionFiguresWindowTest, ALongReadIsCancelledFromTheLine) {
    auto* overviewItem = form->findChild<QAction*>(QStringLiteral("OverviewItem"));
    if (overviewItem->isChecked())
        overviewItem->trigger();
    // Two GiB of zeros, sparse: nothing summarised, a read of a second or more.
    const auto path = dir / "long.nkf";
    { std::ofstream(path, std::ios::binary).put('\x07'); }
    fs::resize_file(path, std::uintmax_t(1) << 31);
    open(path, 1, 2);
    focusGrid();
    press(Qt::Key_A, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(figures()->isVisible());
    ASSERT_TRUE(figures()->accessibleName().endsWith(QStringLiteral("отменить")))
        << figures()->accessibleName().toStdString();
    // A click on the link, at the end of the line as it is drawn.
    const QString shown = figures()->accessibleName();
    const int linkX =
        figures()->contentsMargins().left() + figures()->fontMetrics().horizontalAdvance(shown.left(shown.size() - 4));
    QTest::mouseClick(figures(), Qt::LeftButton, Qt::NoModifier, QPoint(linkX, figures()->height() / 2));
    settle();
    EXPECT_EQ(figures()->text(), QStringLiteral("Строк: 2") + kSpace + QStringLiteral("147") + kSpace +
                                     QStringLiteral("483") + kSpace + QStringLiteral("648 · не посчитано"));
    QTest::qWait(50);
    EXPECT_TRUE(figures()->text().endsWith(QStringLiteral("не посчитано"))) << "a late result took its place";
}

} // namespace
