// The plot of the values in the real window: shown and hidden from the
// Table menu in its splitter pane, kept with its height between runs, fed by
// the overview's summaries even while the overview is hidden, moving the
// grid's current row and selection, and saved as PNG and SVG.
#include "tests/support/small_disk.h"
#include "window_files.h"

#include "views/grid/value_grid.h"
#include "views/plot/value_plot.h"

#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QSplitter>
#include <QTimer>

using namespace window_files;
using vendramo::RowIndex;
using vendramo::test::SmallDisk;

namespace {

class PlotWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        form->resize(520, 560);
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    ValuePlot* plot() { return form->findChild<ValuePlot*>(QStringLiteral("ValuePlot")); }
    QSplitter* splitter() { return form->findChild<QSplitter*>(QStringLiteral("PlotSplitter")); }
    QAction* action(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }
    ValueGrid* grid() { return form->findChild<ValueGrid*>(QStringLiteral("ValueList")); }

    void reopenWindow() {
        form = std::make_unique<TMainForm>();
        form->FileDialogOptions = QFileDialog::DontUseNativeDialog;
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->resize(520, 560);
        QTest::qWait(20);
    }

    void openBytes(const std::string& bytes) {
        writeBytes(dir / "plot.nkf", bytes);
        open(dir / "plot.nkf", 1, 2);
    }

    // Settings outlive each test's window, as they outlive a run: an item is
    // set to a state rather than toggled.
    void setItem(const char* name, bool checked) {
        if (action(name)->isChecked() != checked)
            action(name)->trigger();
        ASSERT_EQ(action(name)->isChecked(), checked);
    }

    // The middle of a row's pixels in the plot.
    QPoint at(RowIndex row) {
        const QRect area = plot()->plotArea();
        const double x = area.left() + (static_cast<double>(row - plot()->firstRow()) + 0.5) * area.width() /
                                           static_cast<double>(plot()->spanRows());
        return {static_cast<int>(x), area.center().y()};
    }
};

TEST_F(PlotWindowTest, TheTableMenuShowsItBelowTheGridAndTheChoiceAndHeightOutliveTheWindow) {
    setItem("PlotItem", false);
    reopenWindow();
    ASSERT_NE(plot(), nullptr);
    ASSERT_NE(splitter(), nullptr);
    EXPECT_EQ(splitter()->orientation(), Qt::Vertical);
    EXPECT_EQ(splitter()->widget(1), plot());
    EXPECT_TRUE(splitter()->widget(0)->isAncestorOf(grid()));
    // Hidden at first; the overview's item stays the menu's last.
    EXPECT_TRUE(action("PlotItem")->isCheckable());
    EXPECT_FALSE(action("PlotItem")->isChecked());
    EXPECT_FALSE(plot()->isVisible());
    EXPECT_EQ(form->findChild<QMenu*>(QStringLiteral("TableMenu"))->actions().back(), action("OverviewItem"));

    action("PlotItem")->trigger();
    EXPECT_TRUE(plot()->isVisible());
    EXPECT_GT(plot()->height(), 40);
    EXPECT_GT(plot()->mapTo(form.get(), QPoint(0, 0)).y(),
              grid()->mapTo(form.get(), QPoint(0, grid()->height())).y() - 1);

    // The user drags the splitter's handle up: the plot grows, and keeps that height.
    QSplitterHandle* handle = splitter()->handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    const int before = plot()->height();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip - QPoint(0, 30));
    QTest::mouseMove(handle, grip - QPoint(0, 60));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, 60));
    const int dragged = plot()->height();
    EXPECT_GT(dragged, before + 40);

    reopenWindow();
    EXPECT_TRUE(action("PlotItem")->isChecked());
    EXPECT_TRUE(plot()->isVisible());
    EXPECT_NEAR(plot()->height(), dragged, 2);
    action("PlotItem")->trigger();
    EXPECT_FALSE(plot()->isVisible());
    reopenWindow();
    EXPECT_FALSE(action("PlotItem")->isChecked());
    EXPECT_FALSE(plot()->isVisible());
}

TEST_F(PlotWindowTest, ItIsDrawnExactlyWhileTheOverviewIsHiddenAndMovesTheGrid) {
    setItem("OverviewItem", false); // the overview hidden: its thread works for the plot alone
    setItem("PlotItem", true);
    std::string bytes(300000, '\x03');
    bytes[123456] = 77;
    openBytes(bytes);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(plot());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return access->text(QAccessible::Description)
                .endsWith(QStringLiteral("наименьшее значение 3, наибольшее 77"));
        },
        10000))
        << access->text(QAccessible::Description).toStdString();

    // A click makes its row current in the grid; the plot draws it there.
    plot()->setFocus();
    QTest::keyClick(plot(), Qt::Key_Plus);
    QTest::keyClick(plot(), Qt::Key_Plus);
    const RowIndex target = plot()->firstRow() + plot()->spanRows() / 3;
    QTest::mouseClick(plot(), Qt::LeftButton, {}, at(target));
    EXPECT_NEAR(static_cast<double>(grid()->currentRow().value()), static_cast<double>(target.value()),
                static_cast<double>(plot()->spanRows()) / plot()->plotArea().width() + 1);
    // Shift+drag selects the rows it covers.
    const RowIndex from = plot()->firstRow() + 100, to = plot()->firstRow() + plot()->spanRows() / 2;
    QTest::mousePress(plot(), Qt::LeftButton, Qt::ShiftModifier, at(from));
    QTest::mouseMove(plot(), at(to));
    QTest::mouseRelease(plot(), Qt::LeftButton, Qt::ShiftModifier, at(to));
    const auto selected = grid()->selectedRows();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->begin(), plot()->rowAt(at(from).x()));
    EXPECT_EQ(selected->last(), plot()->rowAt(at(to).x()));
    // The grid's current row sent to the table's end: the plot follows, as wide as it was.
    const std::int64_t span = plot()->spanRows();
    grid()->goToRow(RowIndex(299990));
    EXPECT_EQ(plot()->spanRows(), span);
    EXPECT_EQ(plot()->firstRow() + span, RowIndex(300000));
}

TEST_F(PlotWindowTest, SaveWritesThePlotAsPngOrSvgByTheChosenFilter) {
    setItem("PlotItem", true);
    openBytes(std::string(5000, '\x09'));
    {
        ModalAnswer<QFileDialog> save(chooseFile(q(dir / "plot"), 1));
        action("PlotSaveItem")->trigger();
        ASSERT_TRUE(save.answered());
    }
    QImage png(q(dir / "plot.png"), "PNG");
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), plot()->size());
    {
        ModalAnswer<QFileDialog> save(chooseFile(q(dir / "plot.svg"), 2));
        action("PlotSaveItem")->trigger();
        ASSERT_TRUE(save.answered());
    }
    QFile svg(q(dir / "plot.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    EXPECT_TRUE(text.contains("<svg"));
    EXPECT_TRUE(text.contains("<path") || text.contains("<rect") || text.contains("<polyline"));
}

// A picture that does not fit on the disk is told with its file's name and
// the system's reason, and leaves the old picture whole and nothing else.
TEST_F(PlotWindowTest, APictureThatCannotBeWrittenLeavesTheOldOneAndSaysWhy) {
    setItem("PlotItem", true);
    openBytes(std::string(5000, '\x09'));
    struct Case {
        const char* what;
        const char* name;
        int filterIndex;
        const char* old; // the picture there before, if any
    };
    const Case cases[] = {
        {"a new PNG", "plot.png", 1, nullptr},
        {"a new SVG", "plot.svg", 2, nullptr},
        {"a PNG over an old one", "plot.png", 1, "old png"},
        {"an SVG over an old one", "plot.svg", 2, "<svg>old</svg>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallDisk disk(dir / "disk", "size=64k");
        if (!disk.ok())
            GTEST_SKIP() << disk.why();
        const fs::path name = disk.folder() / c.name;
        if (c.old)
            writeBytes(name, c.old);
        disk.FillUp();
        ASSERT_TRUE(fs::exists(disk.folder() / "filler"));
        const Lines entries = entriesOf(disk.folder());
        // The file dialog's question whether to replace the old picture is
        // answered Yes; the box after it is kept.
        Box seen;
        QTimer boxes;
        QObject::connect(&boxes, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                return yes->click();
            seen.answer()(box);
        });
        boxes.start(10);
        {
            ModalAnswer<QFileDialog> save(chooseFile(q(name), c.filterIndex));
            action("PlotSaveItem")->trigger();
            ASSERT_TRUE(save.answered());
        }
        boxes.stop();
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_TRUE(seen.text.contains(q(name))) << seen.text.toStdString();
        EXPECT_TRUE(seen.text.contains(QStringLiteral("No space left on device"))) << seen.text.toStdString();
        if (c.old) {
            EXPECT_EQ(readBytes(name), c.old);
        }
        EXPECT_EQ(entriesOf(disk.folder()), entries);
    }
}

} // namespace
