#include "app/value_grid.h"

#include "app/messages.h"
#include "app/value_editor.h"
#include "app/value_grid_model.h"
#include "document/value_table.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QStyleOption>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

class ValueDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                          const QModelIndex& /*index*/) const override {
        return new ValueEditor(parent);
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        static_cast<ValueEditor*>(editor)->take(index.data(Qt::EditRole).toString());
    }

    // The editor writes each change through as it is made, so there is
    // nothing left to commit when it closes.
    void setModelData(QWidget* /*editor*/, QAbstractItemModel* /*model*/,
                      const QModelIndex& /*index*/) const override {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Key cells are disabled only so that they cannot be chosen; they
        // read like any other cell.
        if (index.column() == ValueGridModel::KeyColumn) {
            option->state |= QStyle::State_Enabled;
            option->palette.setCurrentColorGroup(option->state & QStyle::State_Active ? QPalette::Active
                                                                                       : QPalette::Inactive);
        }
    }

    // Qt's delegates close their editor on Enter, Escape and loss of focus.
    // This one stays open on the current cell, and Escape is the editor's own.
    bool eventFilter(QObject* /*object*/, QEvent* /*event*/) override { return false; }
};

// The title row. Qt's header asks the selection model, for every section it
// paints, whether the columns beside it are selected as a whole; for the key
// column, whose cells cannot be selected, that walks every row of the table,
// on every paint of the title row. No column is ever selected as a whole
// here, so the sections are drawn without asking.
class TitleRow : public QHeaderView {
public:
    explicit TitleRow(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override {
        option->section = logicalIndex;
        option->text = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
        option->textAlignment = defaultAlignment();
        option->iconAlignment = Qt::AlignVCenter;
        option->orientation = orientation();
        if (window()->isActiveWindow())
            option->state |= QStyle::State_Active;
        const int visual = visualIndex(logicalIndex);
        const bool first = visual == 0;
        const bool last = visual == count() - 1;
        const bool reversed = isRightToLeft();
        if (first && last)
            option->position = QStyleOptionHeader::OnlyOneSection;
        else if (first)
            option->position = reversed ? QStyleOptionHeader::End : QStyleOptionHeader::Beginning;
        else if (last)
            option->position = reversed ? QStyleOptionHeader::Beginning : QStyleOptionHeader::End;
        else
            option->position = QStyleOptionHeader::Middle;
        option->selectedPosition = QStyleOptionHeader::NotAdjacent;
    }
};

} // namespace

ValueGrid::ValueGrid(vendramo::ValueTable& table, QWidget* parent)
    : QTableView(parent), table_(table), model_(new ValueGridModel(table, this)) {
    setObjectName(QStringLiteral("ValueList"));
    setItemDelegate(new ValueDelegate(this));
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    setEditTriggers(NoEditTriggers); // the editor is open on the current cell already
    setTabKeyNavigation(false);      // Tab leaves the grid
    setWordWrap(false);
    setCornerButtonEnabled(false);

    // Only the title row is a fixed row. Row heights are set before the
    // model comes: setting the default afterwards visits every row.
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(RowHeight);
    rows->setDefaultSectionSize(RowHeight);

    auto* columns = new TitleRow(this);
    setHorizontalHeader(columns);
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false); // it would fill the last 2 pixels too
    columns->setSectionResizeMode(QHeaderView::Interactive);

    setModel(model_);
    columns->resizeSection(ValueGridModel::KeyColumn, KeyColumnWidth);
    connect(columns, &QHeaderView::sectionResized, this, &ValueGrid::fitValueColumn);

    connect(model_, &ValueGridModel::tableChanged, this, &ValueGrid::tableChanged);
    connect(model_, &ValueGridModel::currentRowChanged, this, [this] {
        if (!leading_)
            followTable();
    });
    // When the current row goes, Qt moves the current cell on its own, not
    // always where the table puts its current row; a reset drops the editor
    // and the current cell altogether.
    connect(model_, &ValueGridModel::rowsSettled, this, [this] {
        if (leading_)
            return;
        followTable();
        placeEditor();
    });
    connect(model_, &ValueGridModel::rowToShow, this, [this](qint64 gridRow) {
        const int row = static_cast<int>(std::clamp<qint64>(gridRow - 1, 0, model_->rowCount() - 1));
        scrollTo(model_->index(row, ValueGridModel::ValueColumn));
    });
    table_.SetObserver(model_);

    followTable();
    placeEditor();
    fitValueColumn();
}

ValueGrid::~ValueGrid() { table_.SetObserver(nullptr); }

void ValueGrid::followTable() {
    const int row = static_cast<int>(std::clamp<qint64>(table_.CurrentRow() - 1, 0, model_->rowCount() - 1));
    const QModelIndex target = model_->index(row, ValueGridModel::ValueColumn);
    const QScopedValueRollback<bool> following(following_, true);
    if (currentIndex() != target)
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    else if (!selectionModel()->isSelected(target))
        selectionModel()->select(target, QItemSelectionModel::ClearAndSelect);
}

void ValueGrid::placeEditor() {
    const QModelIndex current = currentIndex();
    const QModelIndex target = current.isValid() ? current.siblingAtColumn(ValueGridModel::ValueColumn) : QModelIndex();
    if (editorIndex_ == target && (!target.isValid() || isPersistentEditorOpen(target)))
        return;
    const QWidget* focus = QApplication::focusWidget();
    const bool focused = focus && (focus == this || isAncestorOf(focus));
    if (editorIndex_.isValid() && isPersistentEditorOpen(editorIndex_))
        closePersistentEditor(editorIndex_);
    editorIndex_ = target;
    if (!target.isValid())
        return;
    openPersistentEditor(target);
    auto* editor = qobject_cast<ValueEditor*>(indexWidget(target));
    if (!editor)
        return;
    connect(editor, &ValueEditor::written, this, &ValueGrid::writeValue);
    connect(editor, &ValueEditor::escapedUnchanged, this, &ValueGrid::removeRowIfEmpty);
    if (focused)
        editor->setFocus();
}

void ValueGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // While the table is halfway through a change of its rows, Qt may move
    // the current cell; the table is asked nothing then, and the editor
    // follows once the change has ended.
    const bool settled = !model_->changingRows();
    if (settled)
        placeEditor();
    QTableView::currentChanged(current, previous); // scrolls to the cell, focuses its editor
    if (!settled || following_ || leading_ || !current.isValid())
        return;
    const qint64 gridRow = current.row() + 1;
    {
        // Leaving an empty row removes it. That happens while the selection
        // model is still announcing the move; it keeps its indexes right
        // across the removal, and the view settles once the table is done.
        const QScopedValueRollback<bool> leading(leading_, true);
        messages::RunCommand([&] { table_.SetCurrentRow(gridRow); });
    }
    followTable();
    placeEditor();
}

void ValueGrid::mousePressEvent(QMouseEvent* e) {
    // Qt's own press handling makes the cell current and then selects the
    // cell under the mouse; when becoming current removed an empty row above,
    // that is the row below by then. So the press only makes the cell
    // current (and selected). A key cell cannot be chosen.
    e->accept();
    if (e->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(e->position().toPoint());
    if (index.isValid() && (index.flags() & Qt::ItemIsSelectable))
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    if (QWidget* editor = visibleEditor())
        editor->setFocus(Qt::MouseFocusReason);
    else
        setFocus(Qt::MouseFocusReason);
}

void ValueGrid::focusInEvent(QFocusEvent* e) {
    QTableView::focusInEvent(e);
    // The grid takes its keys through the editor of the current cell.
    if (QWidget* editor = visibleEditor())
        editor->setFocus(e->reason());
}

QWidget* ValueGrid::visibleEditor() const {
    // Scrolled out of sight, the editor is hidden, and a hidden widget
    // cannot hold the focus.
    QWidget* editor = editorIndex_.isValid() ? indexWidget(editorIndex_) : nullptr;
    return editor && editor->isVisible() ? editor : nullptr;
}

void ValueGrid::resizeEvent(QResizeEvent* e) {
    // Called for the viewport's resizes too, such as a scroll bar coming or going.
    QTableView::resizeEvent(e);
    fitValueColumn();
}

void ValueGrid::fitValueColumn() {
    QHeaderView* columns = horizontalHeader();
    const int width = viewport()->width() - columns->sectionSize(ValueGridModel::KeyColumn) - 2;
    columns->resizeSection(ValueGridModel::ValueColumn, std::max(width, columns->minimumSectionSize()));
}

void ValueGrid::writeValue(const QString& text) {
    if (editorIndex_.isValid())
        model_->setData(editorIndex_, text, Qt::EditRole);
}

void ValueGrid::removeRowIfEmpty() {
    if (!editorIndex_.isValid())
        return;
    const qint64 gridRow = editorIndex_.row() + 1;
    messages::RunCommand([&] { table_.RemoveRowIfEmpty(gridRow); });
}
