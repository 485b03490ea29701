// A table file of one line too long for memory several times over, opened,
// shown, copied, refused as a typed file and saved as a table through the
// window. Run by long_line_in_memory_limit.sh, which makes the file, runs
// this in a memory cgroup and compares the copy saved with the file: the
// line must cost no more than a read window and the text shown of it.
#include "views/grid/value_editor.h"
#include "views/grid/value_grid.h"
#include "window_files.h"

#include <QClipboard>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

using namespace window_files;

namespace {

class LongLineInMemoryLimit : public WindowTest {};

// The most memory the process held at once, as the system counted it.
std::string peakResident() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return line;
    return "VmHWM: unknown";
}

} // namespace

TEST_F(LongLineInMemoryLimit, OpensShowsAndSavesTheLine) {
    const char* file = std::getenv("VENDRAMO_LONG_LINE_FILE");
    const char* copy = std::getenv("VENDRAMO_LONG_LINE_COPY");
    ASSERT_TRUE(file && copy) << "run through tests/app/long_line_in_memory_limit.sh, which names the files";
    const auto size = fs::file_size(file);

    open(file, 2);
    QTest::qWait(100); // painted, not only loaded
    ASSERT_EQ(table().Count(), 1);
    auto* grid = form->findChild<ValueGrid*>();
    EXPECT_LT(grid->cellText(vendramo::RowIndex(0), ValueGrid::ValueColumn).size(), 10000);
    ASSERT_NE(grid->editor(), nullptr);
    EXPECT_TRUE(grid->editor()->isReadOnly());

    // Copying the row copies the text shown.
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_LT(QApplication::clipboard()->text().size(), 10000);

    // A typed save finds the value no number, as for any text.
    {
        Box told;
        ModalAnswer<QFileDialog> name(chooseFile(q(fs::path(copy).replace_extension(".nkf")), 1));
        ModalAnswer<QMessageBox> box(told.answer());
        click("SpeedButton4");
        EXPECT_TRUE(told.shown);
        EXPECT_FALSE(fs::exists(fs::path(copy).replace_extension(".nkf")));
    }

    ModalAnswer<QFileDialog> saveAs(chooseFile(q(copy), 2));
    click("SpeedButton4");
    EXPECT_TRUE(saveAs.answered());
    EXPECT_EQ(fs::file_size(copy), size);
    std::cout << "after the open and the saves: " << peakResident() << std::endl;
}
