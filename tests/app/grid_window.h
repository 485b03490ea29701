// The real window with its keys going to the grid: a fixture for the tests
// that drive the table's commands as a user presses them.
#pragma once

#include "window_files.h"

#include "tests/support/test_support.h"
#include "views/grid/value_grid.h"

#include <QApplication>
#include <QTest>

namespace window_files {

class GridWindowTest : public WindowTest {
protected:
    // These lines (a table file's), the current row, nothing to undo, the
    // keys going to the grid's editor.
    void setRows(const Lines& rows, std::int64_t current) {
        vendramo::test::fill(table(), rows);
        table().SetCurrentRow(vendramo::GridRow(current));
        table().ClearHistory();
        form->setModified(false);
        focusGrid();
    }

    void focusGrid() {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        grid()->setFocus();
        QCoreApplication::processEvents();
    }

    ValueGrid* grid() { return form->findChild<ValueGrid*>(QStringLiteral("ValueList")); }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    }
};

} // namespace window_files
