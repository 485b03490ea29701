// A value grid over a table, shown on its own and driven by keys and clicks
// as the user would: the base of the grid's tests.
#pragma once

#include "document/table/value_table.h"
#include "views/grid/value_editor.h"
#include "views/grid/value_grid.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

// Hears the table's change event, as the window does, while it lives.
class ChangeEvents : private vendramo::TableObserver {
public:
    explicit ChangeEvents(vendramo::ValueTable& table, std::function<void()> onChange = {})
        : table_(table), onChange_(std::move(onChange)) {
        table_.Subscribe(*this);
    }
    ~ChangeEvents() override { table_.Unsubscribe(*this); }
    ChangeEvents(const ChangeEvents&) = delete;
    ChangeEvents& operator=(const ChangeEvents&) = delete;

    int count() const noexcept { return count_; }
    bool isEmpty() const noexcept { return count_ == 0; }
    void clear() noexcept { count_ = 0; }

private:
    void Changed() override {
        ++count_;
        if (onChange_)
            onChange_();
    }

    vendramo::ValueTable& table_;
    std::function<void()> onChange_;
    int count_ = 0;
};

class ShownGrid : public ::testing::Test {
protected:
    void TearDown() override { grid.reset(); }

    // Builds the grid over the table as it stands and shows it.
    void show(int width = 300, int height = 200) {
        grid = std::make_unique<ValueGrid>(table);
        grid->resize(width, height);
        grid->show();
        grid->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(grid.get()));
    }

    ValueEditor* editor() const { return grid->editor(); }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    void click(std::int64_t row, int column = ValueGrid::ValueColumn,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QRect cell = grid->cellRect(vendramo::RowIndex(row), column);
        ASSERT_FALSE(cell.isEmpty()) << "row " << row << " is out of view";
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, cell.center());
    }

    vendramo::ValueTable table; // outlives the grid
    std::unique_ptr<ValueGrid> grid;
};
