// The overview of the values in the real window: shown and hidden from the
// Table menu, remembered between runs, drawn from the opened file, following
// edits, and moving the current row where it is clicked.
#include "window_files.h"

#include "dialogs/exit_confirm.h"
#include "tests/views/overview/overview_picture.h"
#include "views/grid/value_editor.h"
#include "views/grid/value_grid.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>

using namespace window_files;
using overview_picture::bandLines;
using overview_picture::greatestColumn;
using overview_picture::leastColumn;
using overview_picture::Line;

namespace {

class OverviewWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        form->resize(420, 520);
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    QWidget* overview() { return form->findChild<QWidget*>(QStringLiteral("ValueOverview")); }
    QAction* overviewItem() { return form->findChild<QAction*>(QStringLiteral("OverviewItem")); }
    ValueGrid* grid() { return form->findChild<ValueGrid*>(QStringLiteral("ValueList")); }

    // The grid's current row, from 0, and whether it is in view.
    vendramo::RowIndex currentRow() { return vendramo::ToRowIndex(table().CurrentRow()); }
    bool inView(vendramo::RowIndex row) {
        return grid()->topRow() <= row && row < grid()->topRow() + grid()->pageRows();
    }

    void clickAt(int y) {
        QTest::mouseClick(overview(), Qt::LeftButton, Qt::NoModifier, QPoint(overview()->width() / 2, y));
    }

    // Opens the bytes as a file of Byte records; the keys then go to the grid.
    void openBytes(const std::string& bytes) {
        writeBytes(dir / "shape.nkf", bytes);
        open(dir / "shape.nkf", 1, 2);
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        grid()->setFocus();
    }

    // A line at the table's least value only, or at its greatest only, or
    // spanning both.
    bool onLeft(const Line& line) { return !line.empty() && line.right <= leastColumn() + 1; }
    bool onRight(const Line& line) { return !line.empty() && line.left >= greatestColumn(overview()) - 1; }
    bool spanning(const Line& line) {
        return line.left <= leastColumn() + 1 && line.right >= greatestColumn(overview()) - 1;
    }
};

TEST_F(OverviewWindowTest, TheTableMenuShowsAndHidesItAndTheChoiceOutlivesTheWindow) {
    ASSERT_NE(overview(), nullptr);
    ASSERT_NE(overviewItem(), nullptr);
    EXPECT_EQ(overviewItem()->text(), QStringLiteral("Обзор значений"));
    EXPECT_TRUE(overviewItem()->isCheckable());
    auto* tableMenu = form->findChild<QMenu*>(QStringLiteral("TableMenu"));
    EXPECT_TRUE(tableMenu->actions().contains(overviewItem()));
    // Shown on a machine where it was never hidden.
    EXPECT_TRUE(overviewItem()->isChecked());
    EXPECT_TRUE(overview()->isVisible());
    EXPECT_GT(overview()->height(), grid()->height() / 2); // along the grid

    overviewItem()->trigger();
    EXPECT_FALSE(overviewItem()->isChecked());
    EXPECT_FALSE(overview()->isVisible());

    // The next run starts as this one was left.
    form = std::make_unique<TMainForm>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_FALSE(overviewItem()->isChecked());
    EXPECT_FALSE(overview()->isVisible());
    overviewItem()->trigger();
    EXPECT_TRUE(overview()->isVisible());
    form = std::make_unique<TMainForm>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_TRUE(overviewItem()->isChecked());
    EXPECT_TRUE(overview()->isVisible());
}

TEST_F(OverviewWindowTest, AnOpenedFileIsDrawnByItsValuesAndClicksGoToItsRows) {
    // A ramp, zeros, then a square wave with ten halves.
    constexpr int third = 30000;
    std::string bytes;
    for (int i = 0; i < third; ++i)
        bytes += static_cast<char>(i * 250 / third);
    bytes += std::string(third, '\0');
    for (int i = 0; i < third; ++i)
        bytes += static_cast<char>((i / (third / 10)) % 2 ? 250 : 0);
    openBytes(bytes);

    std::vector<Line> lines;
    auto shapeDrawn = [&] {
        lines = bandLines(overview());
        const int n = static_cast<int>(lines.size());
        for (int y = 2; y < n / 3 - 2; ++y)
            if (lines[y].empty() || lines[y].right < lines[y - 1].right)
                return false;
        if (lines[n / 3 - 3].right < greatestColumn(overview()) - 3)
            return false;
        for (int y = n / 3 + 2; y < 2 * n / 3 - 2; ++y)
            if (!onLeft(lines[y]))
                return false;
        // The wave: lines on one edge or the other, changing sides ten times.
        int turns = 0;
        for (int y = 2 * n / 3 + 2; y < n; ++y) {
            if (!onLeft(lines[y]) && !onRight(lines[y]) && onLeft(lines[y - 1]) == onLeft(lines[y + 1 < n ? y + 1 : y]))
                return false;
            turns += onRight(lines[y]) != onRight(lines[y - 1]);
        }
        return turns >= 8;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shapeDrawn(); }, 10000));

    const std::int64_t rows = 3 * third;
    clickAt(overview()->height() - 2);
    EXPECT_EQ(currentRow(), vendramo::RowIndex(rows - 1));
    EXPECT_TRUE(inView(vendramo::RowIndex(rows - 1)));
    clickAt(1);
    EXPECT_EQ(currentRow(), vendramo::RowIndex(0));
    EXPECT_TRUE(inView(vendramo::RowIndex(0)));
    clickAt(overview()->height() / 2);
    const std::int64_t perLine = rows / static_cast<std::int64_t>(lines.size());
    EXPECT_NEAR(static_cast<double>(currentRow().value()), rows / 2.0, static_cast<double>(2 * perLine));
    EXPECT_TRUE(inView(currentRow()));

    // A drag takes the current row along.
    const QPoint from(overview()->width() / 2, 10), to(overview()->width() / 2, overview()->height() / 4);
    QTest::mousePress(overview(), Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), overview()->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(overview(), &move);
    QTest::mouseRelease(overview(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_NEAR(static_cast<double>(currentRow().value()), rows / 4.0, static_cast<double>(2 * perLine));
    EXPECT_TRUE(inView(currentRow()));
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(grid()->editor())); // the keys stay with the grid
}

TEST_F(OverviewWindowTest, EditsUndoAndNewRedrawWhatTheyTouch) {
    openBytes(std::string(20000, '\0'));
    const int middle = overview()->height() / 2;
    // Every value alike: a line down the middle.
    auto flat = [&] {
        const std::vector<Line> lines = bandLines(overview());
        return std::all_of(lines.begin(), lines.end(), [&](const Line& l) {
            return !l.empty() && std::abs((l.left + l.right) / 2 - overview()->width() / 2) <= 1;
        });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return flat(); }, 10000));

    // 100 typed into a row in the middle: its line spans the strip, the
    // others now lie at the least value, on the left.
    clickAt(middle);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("100"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    auto spikeAt = [&](int y) {
        const std::vector<Line> lines = bandLines(overview());
        int spiking = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (spanning(lines[i]))
                ++spiking;
            else if (!onLeft(lines[i]))
                return false;
        }
        return spiking == 1 && spanning(lines[static_cast<std::size_t>(y - 1)]);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return spikeAt(middle); }, 10000));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return flat(); }, 10000));

    // New, the changes dropped: one empty row, no number at all.
    ModalAnswer<TExitConfirmForm> no([](TExitConfirmForm* question) {
        QTest::mouseClick(question->findChild<QPushButton*>(QStringLiteral("NoBtn")), Qt::LeftButton);
    });
    click("SpeedButton1");
    EXPECT_TRUE(no.answered());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::vector<Line> lines = bandLines(overview());
            return std::all_of(lines.begin(), lines.end(), [](const Line& l) { return l.empty(); });
        },
        10000));
}

} // namespace
