// Ctrl+G in the real window: the grid asks, the window puts the question for
// a row number and moves there, or tells that the table has no such row.
#include "window_files.h"

#include "document/files/big_buffer.h"
#include "document/table/record_block.h"
#include "views/grid/value_editor.h"
#include "views/grid/value_grid.h"

#include <QDialog>
#include <QLabel>

using namespace window_files;

namespace {

constexpr std::int64_t k2To32 = std::int64_t(1) << 32;

class GoToRowWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    ValueGrid* grid() { return form->findChild<ValueGrid*>(QStringLiteral("ValueList")); }

    // The grid's current row, the table's and the editor's agree, and the
    // editor, on the row's value cell, has the keyboard.
    void expectCurrentRow(std::int64_t row) {
        EXPECT_EQ(grid()->currentRow(), vendramo::RowIndex(row));
        EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(row + 1));
        EXPECT_EQ(QApplication::focusWidget(), grid()->editor());
        const QRect cell = grid()->cellRect(vendramo::RowIndex(row), ValueGrid::ValueColumn);
        ASSERT_FALSE(cell.isEmpty()) << "the current row is out of view";
        EXPECT_TRUE(cell.contains(grid()->editor()->geometry())) << "the editor is not on the row's value cell";
    }
};

TEST_F(GoToRowWindowTest, ControlGAsksForARowAndGoesThere) {
    // Rows of one zero byte each, keyed 1 to 2^32 + 3, in an untouched mapping.
    table().LoadRecords(
        std::make_shared<const vendramo::RecordBlock>(vendramo::BigBuffer(static_cast<std::size_t>(k2To32 + 3)), 1));
    grid()->setFocus();
    const auto answer = [](const QString& text) {
        return [text](QDialog* dialog) {
            EXPECT_EQ(dialog->objectName(), "RowNumberDialog");
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Переход к строке"));
            EXPECT_TRUE(dialog->findChild<QLabel*>()->text().contains(QStringLiteral("4294967299")));
            auto* number = dialog->findChild<QLineEdit*>();
            number->selectAll();
            QTest::keyClicks(number, text);
            QTest::keyClick(number, text.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
        };
    };
    // Ctrl+G, and the window active again once the questions have closed.
    const auto controlG = [&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    };

    {
        ModalAnswer<QDialog> dialog(answer("3000000000"));
        controlG();
        EXPECT_TRUE(dialog.answered());
    }
    expectCurrentRow(2'999'999'999);
    EXPECT_EQ(grid()->cellText(vendramo::RowIndex(2'999'999'999), 0), "3000000000");
    // Far away, the row comes to the middle of the view.
    EXPECT_EQ(grid()->topRow(), vendramo::RowIndex(2'999'999'999 - grid()->pageRows() / 2));

    {
        ModalAnswer<QDialog> dialog(answer("4294967299"));
        controlG();
    }
    expectCurrentRow(k2To32 + 2);
    EXPECT_EQ(grid()->cellText(vendramo::RowIndex(k2To32 + 2), 0), "4294967299");

    // Cancel changes nothing; a number outside the table is told.
    {
        ModalAnswer<QDialog> dialog(answer(""));
        controlG();
    }
    expectCurrentRow(k2To32 + 2);
    for (const char* outside : {"0", "4294967300"}) {
        SCOPED_TRACE(outside);
        QString told;
        ModalAnswer<QMessageBox> message([&](QMessageBox* box) {
            told = box->text();
            box->accept();
        });
        ModalAnswer<QDialog> dialog(answer(outside));
        controlG();
        EXPECT_EQ(told, QStringLiteral("Строки с номером %1 нет: в таблице строки с 1 по 4294967299.").arg(outside));
        expectCurrentRow(k2To32 + 2);
    }
}

} // namespace
