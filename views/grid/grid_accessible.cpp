/*
 * Presents a two-column grid to assistive technology as a table, through interfaces that Qt
 * requests on demand. An installed factory wraps the grid widget in a table interface, which makes
 * cell interfaces as they are asked for and caches their ids. A cell stores only a pointer to the
 * grid and its position, so its answers are read from the grid at the time of the question. While
 * accessibility is active, a reported row change comes back to the table as a model change and
 * empties that cache; a selection change leaves it alone. Row numbers are clamped where Qt's
 * interface counts in int.
 */
#include "views/grid/grid_accessible.h"

#include "views/grid/value_editor.h"
#include "views/grid/value_grid.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

using vendramo::RowIndex;

namespace {

// GridAccessible::cell() gives the column a single bit of its key, so a third column would need a
// wider shift there.
constexpr int kColumns = 2;

// The row of the column titles, just above the first row.
constexpr RowIndex kTitleRow(-1);

// A cell of the grid, or a column title in the title row.
class GridCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    GridCell(ValueGrid* grid, RowIndex row, int column) : grid_(grid), row_(row), column_(column) {}

    // The title row is -1 and so passes the comparison even when the grid has no rows; a cell
    // whose row has gone becomes invalid.
    bool isValid() const override { return grid_ && row_.value() < grid_->rowCount(); }
    // With no QObject behind it, a cell is not cleaned up by Qt along with some object; the table
    // registers it and deletes it by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (!grid_ || (t != QAccessible::Name && t != QAccessible::Value))
            return {};
        return row_ == kTitleRow ? grid_->columnTitle(column_) : grid_->cellText(row_, column_);
    }
    void setText(QAccessible::Text, const QString&) override {}

    // Titles are measured in the header's coordinates and cells in the viewport's, so each is
    // mapped to the screen by its own widget. An empty cell rectangle is returned unmapped, since
    // mapping would give it a screen position.
    QRect rect() const override {
        if (!grid_)
            return {};
        if (row_ == kTitleRow) {
            const QRect local(grid_->columnX(column_), 0, grid_->header()->sectionSize(column_),
                              grid_->header()->height());
            return QRect(grid_->header()->mapToGlobal(local.topLeft()), local.size());
        }
        const QRect local = grid_->cellRect(row_, column_);
        return local.isEmpty() ? QRect() : QRect(grid_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override {
        return row_ == kTitleRow ? QAccessible::ColumnHeader : QAccessible::Cell;
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!grid_)
            return s;
        if (row_ != kTitleRow && grid_->cellRect(row_, column_).isEmpty())
            s.invisible = s.offscreen = true;
        if (row_ != kTitleRow && column_ == ValueGrid::ValueColumn) {
            s.selectable = s.focusable = s.editable = true;
            // The cell itself never takes the keyboard focus: the grid's editor holds it on behalf
            // of the current row.
            s.focused = row_ == grid_->currentRow() && grid_->editor()->hasFocus();
        } else {
            s.readOnly = true;
        }
        s.selected = isSelected();
        return s;
    }

    // The cast moves the pointer to the second base class; a plain "this" returned as void* would
    // carry the wrong address.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    // The current cell, and both cells of each selected row.
    bool isSelected() const override {
        if (!grid_ || row_ == kTitleRow)
            return false;
        if (column_ == ValueGrid::ValueColumn && row_ == grid_->currentRow())
            return true;
        const auto selected = grid_->selectedRows();
        return selected && selected->contains(row_);
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    // A row past the int range reports INT_MAX, for which indexOfChild() then answers -1.
    int rowIndex() const override { return static_cast<int>(std::min<std::int64_t>(row_.value(), INT_MAX)); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    // Becomes null when the grid is destroyed, which a cell can outlive for a while; hence the
    // null checks in the methods above.
    QPointer<ValueGrid> grid_;
    RowIndex row_;
    int column_;
};

// Owns the cells through their ids in cells_. The Qt queries that return a cell go through cell(),
// so repeated questions about one position get the same interface until the cache is emptied.
class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridAccessible(ValueGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}

    // The cells are registered with Qt separately and would otherwise stay there after the table
    // has gone.
    ~GridAccessible() override { forgetCells(); }

    ValueGrid* grid() const { return static_cast<ValueGrid*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Children: the two column titles, then the cells row by row.
    int childCount() const override {
        return static_cast<int>(std::min<std::int64_t>(kColumns + kColumns * grid()->rowCount(), INT_MAX));
    }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        // The inverse of indexOfChild(). Index 7 gives 7 / 2 = 3 rows below the title row, which
        // is row 2, and column 7 % 2 = 1.
        return cell(kTitleRow + index / kColumns, index % kColumns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child)
            return -1;
        if (const QAccessibleTableCellInterface* c = const_cast<QAccessibleInterface*>(child)->tableCellInterface()) {
            if (child->role() == QAccessible::ColumnHeader)
                return c->columnIndex();
            // Widened before adding, because a clamped row index of INT_MAX plus one would
            // overflow an int. Row 2, column 1 gives (2 + 1) * 2 + 1 = 7.
            const std::int64_t index = (std::int64_t(c->rowIndex()) + 1) * kColumns + c->columnIndex();
            return index < INT_MAX ? static_cast<int>(index) : -1;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = grid()->viewport()->mapFromGlobal(QPoint(x, y));
        const std::optional<RowIndex> row = grid()->rowAt(local.y());
        const int column = grid()->columnAt(local.x());
        // A point outside the viewport finds no child here, even if its row and column could be
        // worked out.
        if (!row || column < 0 || !grid()->viewport()->rect().contains(local))
            return nullptr;
        return cell(*row, column);
    }
    QAccessibleInterface* focusChild() const override {
        return grid()->editor()->hasFocus() ? cell(grid()->currentRow(), ValueGrid::ValueColumn) : nullptr;
    }

    // --- the table interface ---
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // Rows count from 0 at the first row of values, so the titles cannot be reached here, only
    // through child() or a cell's columnHeaderCells().
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || row >= rowCount() || column < 0 || column >= kColumns)
            return nullptr;
        return cell(RowIndex(row), column);
    }
    int selectedCellCount() const override { return 1; }
    QList<QAccessibleInterface*> selectedCells() const override {
        return {cell(grid()->currentRow(), ValueGrid::ValueColumn)};
    }
    QString columnDescription(int column) const override { return grid()->columnTitle(column); }
    QString rowDescription(int row) const override { return grid()->cellText(RowIndex(row), ValueGrid::KeyColumn); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override {
        const auto selected = grid()->selectedRows();
        return selected ? static_cast<int>(std::min<std::int64_t>(selected->size(), INT_MAX)) : 0;
    }
    int columnCount() const override { return kColumns; }
    int rowCount() const override { return static_cast<int>(std::min<std::int64_t>(grid()->rowCount(), INT_MAX)); }
    QList<int> selectedColumns() const override { return {}; }
    // The first kMostListedRows of the selected rows that an int can count.
    QList<int> selectedRows() const override {
        const auto selected = grid()->selectedRows();
        // A selection that begins past the int range has nothing to list. Leaving here also keeps
        // the limit of INT_MAX - 1 below from falling before the first row.
        if (!selected || selected->begin().value() >= INT_MAX)
            return {};
        // The last row is included, hence the - 1: a selection of rows 10 to 9999 stops at 10 +
        // 4096 - 1 = 4105, which makes 4096 rows.
        const RowIndex last =
            std::min({selected->last(), selected->begin() + kMostListedRows - 1, RowIndex(INT_MAX - 1)});
        QList<int> rows;
        rows.reserve(static_cast<qsizetype>(last - selected->begin() + 1));
        for (RowIndex row = selected->begin(); row <= last; ++row)
            rows.append(static_cast<int>(row.value()));
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        const auto selected = grid()->selectedRows();
        return selected && row >= 0 && selected->contains(RowIndex(row));
    }
    // Assistive technology may move the current row, as a click would.
    bool selectRow(int row) override {
        if (row < 0 || row >= rowCount())
            return false;
        grid()->goToRow(RowIndex(row));
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override { forgetCells(); }

    // Returns the cached cell or makes one; the caller must pass a row and column that exist.
    // Making one may first delete the whole cache, so a pointer from an earlier call must not be
    // kept across this one.
    QAccessibleInterface* cell(RowIndex row, int column) const {
        // Keyed by row and column, the title row first.
        const quint64 key = (quint64(row - kTitleRow) << 1) | quint64(column);
        // The id is looked up again with Qt because the interface may have been deleted meanwhile;
        // in that case a new cell replaces the stale entry. Row 3, column 1 has the key (4 << 1) |
        // 1 = 9.
        if (const auto it = cells_.constFind(key); it != cells_.constEnd())
            if (QAccessibleInterface* known = QAccessible::accessibleInterface(*it))
                return known;
        // What assistive technology asked for is kept until the rows change;
        // a reader walking millions of cells does not pile them up.
        if (cells_.size() >= kMostCells)
            forgetCells();
        auto* made = new GridCell(grid(), row, column);
        // Registering hands the cell to Qt, which then deletes it when forgetCells() passes its id
        // back.
        cells_.insert(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }

private:
    static constexpr qsizetype kMostCells = 4096;

    void forgetCells() const {
        for (const QAccessible::Id id : std::as_const(cells_))
            QAccessible::deleteAccessibleInterface(id);
        cells_.clear();
    }

    // Mutable because Qt's query methods are const, yet fill and empty this cache.
    mutable QHash<quint64, QAccessible::Id> cells_;
};

// Defined after GridAccessible because it needs the complete class. The cast relies on
// gridFactory() being what builds the interface for a grid.
QList<QAccessibleInterface*> GridCell::columnHeaderCells() const {
    if (!grid_)
        return {};
    auto* table = static_cast<GridAccessible*>(QAccessible::queryAccessibleInterface(grid_));
    return {table->cell(kTitleRow, column_)};
}

// Qt offers each factory a class name and an object; a null answer lets it go on to other
// factories or to a base class.
QAccessibleInterface* gridFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("ValueGrid") && object && object->isWidgetType())
        if (auto* grid = qobject_cast<ValueGrid*>(object))
            return new GridAccessible(grid);
    return nullptr;
}

} // namespace

void InstallGridAccessibility() {
    // A function-local static is initialised once, so further calls install nothing.
    static const bool installed = [] {
        QAccessible::installFactory(gridFactory);
        return true;
    }();
    (void)installed;
}

void NotifyGridRowsChanged(ValueGrid* grid) {
    if (!QAccessible::isActive())
        return;
    // A reset names no particular rows, so any kind of change fits. Qt passes the event to
    // modelChange(), which drops the cached cells.
    QAccessibleTableModelChangeEvent event(grid, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&event);
}

void NotifyGridSelectionChanged(ValueGrid* grid) {
    if (!QAccessible::isActive())
        return;
    // One event stands for the whole change, however many rows it covers. The cached cells can
    // stay, since they work out their selected state when asked.
    QAccessibleEvent event(grid, QAccessible::SelectionWithin);
    QAccessible::updateAccessibility(&event);
}
