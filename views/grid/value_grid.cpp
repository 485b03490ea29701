#include "views/grid/value_grid.h"

#include "document/errors.h"
#include "document/table/text_lines.h"

#include "views/grid/grid_accessible.h"
#include "views/grid/table_text.h"
#include "views/grid/value_editor.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QWheelEvent>

#include <algorithm>
#include <exception>

using vendramo::GridRow;
using vendramo::RowIndex;
using vendramo::RowRange;
using vendramo::ToGridRow;
using vendramo::ToRowIndex;

namespace {

// A cell shows at most this many characters of its text. No cell is wider,
// and the style lays out the whole of a text to draw it: for a table file
// line of tens of megabytes that took minutes on every paint.
constexpr std::size_t kShownLength = 4096;

// The title row's model: the two column titles and no rows at all.
class TitleModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& = QModelIndex()) const override { return 0; }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        switch (section) {
        case ValueGrid::KeyColumn:
            return QStringLiteral("№ of value");
        case ValueGrid::ValueColumn:
            return QStringLiteral("Value");
        default:
            return {};
        }
    }
};

// Until the window installs its own: a failure ends the change, unseen.
bool runQuietly(const std::function<void()>& command) {
    try {
        command();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

ValueGrid::ValueGrid(vendramo::ValueTable& table, QWidget* parent)
    : QAbstractScrollArea(parent), table_(table), run_(runQuietly) {
    setObjectName(QStringLiteral("ValueList"));
    InstallGridAccessibility();
    setFocusPolicy(Qt::StrongFocus);

    header_ = new QHeaderView(Qt::Horizontal, this);
    header_->setObjectName(QStringLiteral("TitleRow"));
    header_->setModel(new TitleModel(header_));
    header_->setSectionsClickable(false);
    header_->setHighlightSections(false);
    header_->setStretchLastSection(false); // it would fill the last 2 pixels too
    header_->setSectionResizeMode(QHeaderView::Interactive);
    resizeKeyColumn(KeyColumnWidth);
    connect(header_, &QHeaderView::sectionResized, this, [this](int section) {
        if (section == KeyColumn) {
            if (!sizingKeyColumn_) {
                userKeyWidth_ = true; // the user dragged the border
                keyLength_ = std::nullopt;
            }
            fitValueColumn();
        }
        updateScrollBars();
        placeEditor();
        viewport()->update();
    });
    // A double click on the border gives the key column back its own width.
    connect(header_, &QHeaderView::sectionHandleDoubleClicked, this, [this](int section) {
        if (section != KeyColumn)
            return;
        userKeyWidth_ = false;
        fitKeyColumn();
    });

    // The editor is the grid's keyboard: it holds the focus for the grid,
    // and the grid takes the keys that move between rows before it does.
    editor_ = new ValueEditor(viewport());
    editor_->setObjectName(QStringLiteral("ValueEditor"));
    editor_->installEventFilter(this);
    setFocusProxy(editor_);
    connect(editor_, &ValueEditor::written, this, &ValueGrid::writeValue);
    connect(editor_, &ValueEditor::escapedUnchanged, this, &ValueGrid::removeRowIfEmpty);
    connect(editor_, &ValueEditor::editRefused, this, &ValueGrid::refuseEdit);

    QScrollBar* rows = verticalScrollBar();
    rows->setSingleStep(1);
    rows->installEventFilter(this); // its wheel turns scroll by lines, as the grid's do
    connect(rows, &QAbstractSlider::actionTriggered, this, &ValueGrid::scrollBarAction);

    table_.Subscribe(*this);
    layoutParts();
    fitKeyColumn();
    fitValueColumn();
    updateScrollBars();
    followTable(true);
}

ValueGrid::~ValueGrid() { table_.Unsubscribe(*this); }

void ValueGrid::setCommandRunner(CommandRunner run) { run_ = run ? std::move(run) : CommandRunner(runQuietly); }

// --- what is shown -----------------------------------------------------------

std::int64_t ValueGrid::rowCount() const noexcept { return std::max<std::int64_t>(table_.Count(), 1); }

RowIndex ValueGrid::currentRow() const noexcept {
    return std::clamp(ToRowIndex(table_.CurrentRow()), RowIndex(0), RowIndex(rowCount() - 1));
}

int ValueGrid::pageRows() const noexcept { return std::max(1, viewport()->height() / RowHeight); }

QString ValueGrid::cellText(RowIndex row, int column) const {
    if (row.value() < 0 || row.value() >= table_.Count())
        return {}; // the blank row of an empty table
    // Painting asks for cells; an error box from inside a paint event would
    // re-enter it, so a cell that cannot be read shows blank instead.
    try {
        std::string bytes = column == KeyColumn ? table_.KeyAt(row) : table_.ValueAt(row);
        if (bytes.size() > kShownLength)
            bytes.resize(kShownLength);
        return TableTextToQString(bytes);
    } catch (const std::exception&) {
        return {};
    }
}

QString ValueGrid::columnTitle(int column) const {
    return header_->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

int ValueGrid::columnX(int column) const { return header_->sectionViewportPosition(column); }

QRect ValueGrid::cellRect(RowIndex row, int column) const {
    const int inView = (viewport()->height() + RowHeight - 1) / RowHeight;
    if (row < top_ || row >= top_ + inView || row.value() >= rowCount() || column < 0 || column > ValueColumn)
        return {};
    // As a table draws them: the grid line takes the last pixel of each side.
    return {columnX(column), static_cast<int>(row - top_) * RowHeight, header_->sectionSize(column) - 1, RowHeight - 1};
}

std::optional<RowIndex> ValueGrid::rowAt(int y) const noexcept {
    if (y < 0)
        return std::nullopt;
    const RowIndex row = top_ + y / RowHeight;
    if (row.value() >= rowCount())
        return std::nullopt;
    return row;
}

int ValueGrid::columnAt(int x) const noexcept { return header_->logicalIndexAt(x); }

// --- layout ----------------------------------------------------------------------

bool ValueGrid::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutRequest: {
        const bool handled = QAbstractScrollArea::event(e);
        if (e->type() != QEvent::LayoutRequest) {
            keyLength_ = std::nullopt; // the same key takes another width
            fitKeyColumn();
        }
        layoutParts();
        updateScrollBars();
        placeEditor();
        return handled;
    }
    default:
        return QAbstractScrollArea::event(e);
    }
}

void ValueGrid::layoutParts() {
    const int height = std::max(header_->minimumHeight(), header_->sizeHint().height());
    if (viewportMargins().top() != height)
        setViewportMargins(0, height, 0, 0);
    const QRect area = viewport()->geometry();
    header_->setGeometry(area.left(), area.top() - height, area.width(), height);
}

void ValueGrid::resizeEvent(QResizeEvent* e) {
    // Called for the viewport's resizes too, such as a scroll bar coming or going.
    QAbstractScrollArea::resizeEvent(e);
    layoutParts();
    fitValueColumn();
    updateScrollBars();
    placeEditor();
}

// The width that shows a key of keyLength digits whole: the text's width
// and the margins the style draws a cell's text within, as an item view
// sizes a column to its contents, and the grid line.
int ValueGrid::keyColumnWidthFor(std::size_t keyLength) const {
    if (keyLength == 0)
        return KeyColumnWidth;
    const QFontMetrics metrics = fontMetrics();
    QChar widest = u'0';
    for (char16_t digit = u'1'; digit <= u'9'; ++digit)
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest))
            widest = QChar(digit);
    QStyleOptionViewItem option;
    option.initFrom(this);
    option.font = font();
    option.fontMetrics = metrics;
    option.text = QString(static_cast<qsizetype>(std::min(keyLength, kShownLength)), widest);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.widget = this;
    const QSize size = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this);
    return std::max(KeyColumnWidth, size.width() + 1);
}

void ValueGrid::resizeKeyColumn(int width) {
    if (header_->sectionSize(KeyColumn) == width)
        return;
    const QScopedValueRollback<bool> sizing(sizingKeyColumn_, true);
    header_->resizeSection(KeyColumn, width);
}

// The key column follows the longest key, unless the user set its width.
// Only a new length of the longest key is measured.
void ValueGrid::fitKeyColumn() {
    if (userKeyWidth_)
        return;
    const std::size_t length = std::min(table_.LongestKeyLength(), kShownLength);
    if (keyLength_ == length)
        return;
    keyLength_ = length;
    resizeKeyColumn(keyColumnWidthFor(length));
}

void ValueGrid::fitValueColumn() {
    const int width = viewport()->width() - header_->sectionSize(KeyColumn) - 2;
    header_->resizeSection(ValueColumn, std::max(width, header_->minimumSectionSize()));
}

void ValueGrid::updateScrollBars() {
    const QScopedValueRollback<bool> setting(settingBars_, true);
    const RowScrollMap map = scrollMap();
    top_ = RowIndex(map.clampTop(top_.value()));
    QScrollBar* rows = verticalScrollBar();
    rows->setRange(0, map.maximum());
    rows->setPageStep(map.pageStep());
    rows->setValue(map.valueFor(top_.value()));

    QScrollBar* columns = horizontalScrollBar();
    const int width = viewport()->width();
    columns->setRange(0, std::max(0, header_->length() - width));
    columns->setPageStep(std::max(1, width));
    columns->setSingleStep(20);
    header_->setOffset(columns->value());
}

// --- scrolling --------------------------------------------------------------------

void ValueGrid::setTop(RowIndex top) {
    const RowScrollMap map = scrollMap();
    top_ = RowIndex(map.clampTop(top.value()));
    {
        const QScopedValueRollback<bool> setting(settingBars_, true);
        verticalScrollBar()->setValue(map.valueFor(top_.value()));
    }
    placeEditor();
    viewport()->update();
}

void ValueGrid::setTopRow(RowIndex row) { setTop(row); }

void ValueGrid::scrollContentsBy(int dx, int dy) {
    // The scroll bar moved: its value stands for a top row unless it already
    // shows this one (a scaled value stands for several).
    if (dy != 0 && !settingBars_) {
        const RowScrollMap map = scrollMap();
        const int value = verticalScrollBar()->value();
        if (map.valueFor(top_.value()) != value)
            top_ = RowIndex(map.topFor(value));
    }
    if (dx != 0)
        header_->setOffset(horizontalScrollBar()->value());
    placeEditor();
    viewport()->update();
}

void ValueGrid::scrollBarAction(int action) {
    // Steps and pages move the top row itself, so that they stay exact when
    // the bar's value is scaled; the bar then shows where the top row went.
    const RowScrollMap map = scrollMap();
    std::int64_t top = top_.value();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        top += 1;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        top -= 1;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        top += pageRows();
        break;
    case QAbstractSlider::SliderPageStepSub:
        top -= pageRows();
        break;
    case QAbstractSlider::SliderToMinimum:
        top = 0;
        break;
    case QAbstractSlider::SliderToMaximum:
        top = map.maxTop();
        break;
    default:
        return; // the thumb: its value stands for its row
    }
    top_ = RowIndex(map.clampTop(top));
    verticalScrollBar()->setSliderPosition(map.valueFor(top_.value()));
    placeEditor();
    viewport()->update();
}

void ValueGrid::ensureVisible(RowIndex row, bool centre) {
    const std::int64_t page = pageRows();
    if (row >= top_ && row < top_ + page)
        return;
    if (centre)
        setTop(row - page / 2);
    else if (row < top_)
        setTop(row);
    else
        setTop(row - page + 1);
}

void ValueGrid::wheelEvent(QWheelEvent* e) {
    const QPoint delta = e->angleDelta();
    if (delta.y() == 0 || (e->modifiers() & Qt::ShiftModifier)) {
        // Sideways: the columns, in pixels.
        QApplication::sendEvent(horizontalScrollBar(), e);
        return;
    }
    e->accept();
    // A notch (120) scrolls the system's number of wheel lines; finer
    // wheels and touch pads add up until they make a row.
    wheelRest_ += delta.y() * QApplication::wheelScrollLines();
    const int rows = wheelRest_ / 120;
    if (rows == 0)
        return;
    wheelRest_ -= rows * 120;
    setTop(top_ - rows);
}

// --- painting ---------------------------------------------------------------------

void ValueGrid::initCellOption(QStyleOptionViewItem* option, RowIndex row, int column, bool selected) const {
    option->rect = cellRect(row, column);
    option->text = cellText(row, column);
    option->features |= QStyleOptionViewItem::HasDisplay;
    option->index = QModelIndex();
    if (selected || (column == ValueColumn && row == currentRow()))
        option->state |= QStyle::State_Selected;
    if (column == ValueColumn || selected) {
        // Chosen cells keep their colours when the focus is elsewhere, and
        // a selected row is one colour across.
        option->palette.setCurrentColorGroup(QPalette::Normal);
    } else {
        // Key cells cannot be chosen, yet read like any other cell.
        option->palette.setCurrentColorGroup(option->state & QStyle::State_Active ? QPalette::Active
                                                                                  : QPalette::Inactive);
    }
}

void ValueGrid::paintEvent(QPaintEvent* e) {
    QPainter painter(viewport());
    QStyleOptionViewItem base;
    base.initFrom(this);
    base.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus);
    if (!hasFocus())
        base.state &= ~QStyle::State_Active;
    base.font = font();
    base.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    base.textElideMode = Qt::ElideRight;
    base.decorationPosition = QStyleOptionViewItem::Left;
    base.decorationAlignment = Qt::AlignCenter;
    base.showDecorationSelected = true;
    base.locale = locale();
    base.widget = this;

    const RowIndex last = std::min(RowIndex(rowCount() - 1), top_ + (viewport()->height() - 1) / RowHeight);
    if (last < top_)
        return;
    const int rowsBottom = static_cast<int>(last - top_ + 1) * RowHeight - 1;
    const int columnsRight = columnX(ValueColumn) + header_->sectionSize(ValueColumn) - 1;
    QRect area = e->rect();
    area.setBottom(std::min(area.bottom(), rowsBottom));
    area.setRight(std::min(area.right(), columnsRight));
    if (area.isEmpty())
        return;

    const RowIndex first = top_ + std::max(0, area.top()) / RowHeight;
    const RowIndex to = top_ + area.bottom() / RowHeight;
    const auto selected = selectedRows();
    for (RowIndex row = first; row <= to; ++row) {
        const bool inSelection = selected && selected->contains(row);
        for (const int column : {KeyColumn, ValueColumn}) {
            QStyleOptionViewItem option = base;
            initCellOption(&option, row, column, inSelection);
            style()->drawControl(QStyle::CE_ItemViewItem, &option, &painter, this);
        }
    }

    const auto gridHint = static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &base, this));
    painter.setPen(QPen(QColor::fromRgba(gridHint), 0));
    for (RowIndex row = first; row <= to; ++row) {
        const int y = static_cast<int>(row - top_) * RowHeight + RowHeight - 1;
        painter.drawLine(area.left(), y, area.right(), y);
    }
    for (const int column : {KeyColumn, ValueColumn}) {
        const int x = columnX(column) + header_->sectionSize(column) - 1;
        painter.drawLine(x, area.top(), x, area.bottom());
    }
}

// --- the editor --------------------------------------------------------------------

void ValueGrid::placeEditor() {
    const RowIndex row = currentRow();
    QRect cell = cellRect(row, ValueColumn);
    if (cell.isEmpty()) {
        // Out of view the editor stays open and keeps the keyboard, just
        // outside the viewport, where nothing of it shows.
        const int y = row < top_ ? -2 * RowHeight : viewport()->height() + RowHeight;
        cell = QRect(columnX(ValueColumn), y, header_->sectionSize(ValueColumn) - 1, RowHeight - 1);
    }
    // Where the style puts a cell's text, as an item view places its editor;
    // the place does not depend on the text, which may be long. The style
    // draws a cell's text within that place, a focus frame's margin and a
    // pixel in from its sides; the editor's text starts there too.
    QStyleOptionViewItem option;
    option.initFrom(this);
    option.rect = cell;
    option.text = QStringLiteral(" ");
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.showDecorationSelected = true;
    option.widget = this;
    editor_->setGeometry(style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this));
    editor_->setCellTextIndent(style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, this) + 1);
    if (!editor_->isVisible() && isVisible())
        editor_->show();
    emit viewMoved(); // the editor follows the current row and the rows in view
}

void ValueGrid::followTable(bool fresh) {
    const RowIndex row = currentRow();
    QString text;
    bool whole = true;
    if (row.value() < table_.Count()) {
        try {
            whole = !table_.LongLineOf(row);
            text = TableTextToQString(table_.ValueAt(row));
        } catch (const std::exception&) {
            // shown blank, as in the cell
        }
    }
    if (fresh || row != editorRow_)
        editor_->open(text, whole);
    else
        editor_->take(text, whole);
    if (row != editorRow_) {
        editorRow_ = row;
        editor_->setAccessibleName(QStringLiteral("Value of № %1").arg(ToGridRow(row).value()));
        if (editor_->hasFocus()) {
            QAccessibleEvent focus(editor_, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    }
    placeEditor();
}

void ValueGrid::writeValue(const QString& text) {
    const std::optional<std::string> bytes = QStringToTableText(text);
    if (!bytes)
        return;
    endSelection(); // typing ends a selection of rows
    const RowIndex row = currentRow();
    run_([&] { table_.SetValue(ToGridRow(row), *bytes); });
    ensureVisible(currentRow(), false); // typing shows the row it goes to
}

void ValueGrid::refuseEdit() {
    const RowIndex row = currentRow();
    run_([&] {
        const auto line = table_.LongLineOf(row);
        throw vendramo::LongRowError(ToGridRow(row).value(), line ? line->length : table_.ValueAt(row).size());
    });
}

void ValueGrid::removeRowIfEmpty() {
    const RowIndex row = currentRow();
    run_([&] { table_.RemoveRowIfEmpty(ToGridRow(row)); });
}

// --- moving between rows ------------------------------------------------------------

void ValueGrid::moveCurrent(RowIndex row, std::optional<RowIndex> top, bool centre) {
    row = std::clamp(row, RowIndex(0), RowIndex(rowCount() - 1));
    if (top)
        setTop(*top);
    // Leaving an empty row removes it; the table then keeps the row aimed
    // at, which may have moved up by one. The grid scrolls once the table
    // is done, not on its way.
    {
        const QScopedValueRollback<bool> leading(leading_, true);
        run_([&] { table_.SetCurrentRow(ToGridRow(row)); });
    }
    followTable(false);
    ensureVisible(currentRow(), centre);
}

void ValueGrid::goToRow(RowIndex row, bool centre) {
    endSelection();
    moveCurrent(row, std::nullopt, centre);
}

// --- the selection of rows --------------------------------------------------------

std::optional<RowRange> ValueGrid::selectedRows() const noexcept {
    if (!selecting_)
        return std::nullopt;
    if (wholeTable_)
        return RowRange::Counted(RowIndex(0), rowCount());
    const RowIndex current = currentRow();
    return RowRange::Through(std::min(anchor_, current), std::max(anchor_, current));
}

void ValueGrid::selectAll() {
    selecting_ = true;
    wholeTable_ = true;
    anchor_ = RowIndex(0);
    tellSelection();
}

void ValueGrid::clearSelection() { endSelection(); }

void ValueGrid::selectRows(RowIndex anchor, RowIndex current) {
    const std::int64_t last = rowCount() - 1;
    selecting_ = true;
    wholeTable_ = false;
    anchor_ = RowIndex(std::clamp<std::int64_t>(anchor.value(), 0, last));
    moveCurrent(RowIndex(std::clamp<std::int64_t>(current.value(), 0, last)), std::nullopt, false);
    tellSelection();
}

void ValueGrid::endSelection() {
    selecting_ = false;
    wholeTable_ = false;
    tellSelection();
}

// Redraws and tells of the selection when it is not the one last told of.
void ValueGrid::tellSelection() {
    const auto now = selectedRows();
    if (now == toldSelection_)
        return;
    toldSelection_ = now;
    viewport()->update();
    NotifyGridSelectionChanged(this);
    emit selectionChanged();
}

void ValueGrid::moveOrExtend(bool extend, RowIndex row, std::optional<RowIndex> top) {
    if (!extend) {
        selecting_ = false;
    } else if (!selecting_) {
        selecting_ = true;
        anchor_ = currentRow();
    }
    wholeTable_ = false;
    // Leaving an empty row removes it, which ends the selection: rows changed.
    moveCurrent(row, top, false);
    tellSelection();
}

bool ValueGrid::handleKey(QKeyEvent* e) {
    const RowIndex row = currentRow();
    const std::int64_t page = pageRows();
    // Each move, plain (ending the selection) and with Shift (stretching it).
    const struct {
        QKeySequence::StandardKey move, select;
        RowIndex row;
        std::optional<RowIndex> top;
    } moves[] = {
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, row + 1, std::nullopt},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, row - 1, std::nullopt},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, row + page, top_ + page},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, row - page, top_ - page},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, RowIndex(0), RowIndex(0)},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, RowIndex(rowCount() - 1),
         RowIndex(scrollMap().maxTop())},
    };
    for (const auto& m : moves) {
        const bool select = e->matches(m.select);
        if (select || e->matches(m.move)) {
            moveOrExtend(select, m.row, m.top);
            e->accept();
            return true;
        }
    }
    if (e->key() == Qt::Key_G && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier)
        emit goToRowAsked();
    else if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
             (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
        ; // Enter does nothing here
    else
        return false;
    e->accept();
    return true;
}

// Shortcuts the line editor would take for its own text but the window's
// commands on rows get instead: select all always; copy while rows are
// selected; paste while rows are selected or the clipboard holds rows (a
// line break or a tab, which a value cannot hold).
bool ValueGrid::passesShortcut(const QKeyEvent* e) const {
    if (e->matches(QKeySequence::SelectAll))
        return true;
    if (e->matches(QKeySequence::Copy))
        return selecting_;
    if (e->matches(QKeySequence::Paste)) {
        if (selecting_)
            return true;
        const QString text = QApplication::clipboard()->text();
        return text.contains(u'\n') || text.contains(u'\r') || text.contains(u'\t');
    }
    return false;
}

bool ValueGrid::eventFilter(QObject* watched, QEvent* e) {
    if (watched == editor_ && e->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent*>(e));
    if (watched == editor_ && e->type() == QEvent::ShortcutOverride && passesShortcut(static_cast<QKeyEvent*>(e))) {
        e->ignore(); // the editor does not claim it, so the window's shortcut fires
        return true;
    }
    if (watched == verticalScrollBar() && e->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(e));
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, e);
}

void ValueGrid::keyPressEvent(QKeyEvent* e) {
    // Keys the editor passes on. The scroll area's own arrows and pages would
    // scroll without moving the current row.
    if (!handleKey(e))
        e->ignore();
}

void ValueGrid::mousePressEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() == Qt::LeftButton) {
        const QPoint at = e->position().toPoint();
        const std::optional<RowIndex> row = rowAt(at.y());
        const bool extend = e->modifiers() & Qt::ShiftModifier;
        // A key cell cannot be chosen; a click below the last row chooses
        // nothing. A plain click on a row ends the selection.
        if (row && columnAt(at.x()) == ValueColumn)
            moveOrExtend(extend, *row, std::nullopt);
        else if (row && !extend)
            endSelection();
    }
    editor_->setFocus(Qt::MouseFocusReason);
}

void ValueGrid::mouseReleaseEvent(QMouseEvent* e) { e->accept(); } // the press did it all

// --- the table's notifications ----------------------------------------------------------

void ValueGrid::BeginInsertRows(RowRange rows) {
    changing_ = true;
    changeFirst_ = rows.begin();
}

void ValueGrid::EndInsertRows() {
    const RowIndex first = changeFirst_;
    rowsSettled(first <= currentRow());
}

void ValueGrid::BeginRemoveRows(RowRange rows) {
    changing_ = true;
    changeFirst_ = rows.begin();
}

void ValueGrid::EndRemoveRows() {
    const RowIndex first = changeFirst_;
    rowsSettled(first <= currentRow());
}

void ValueGrid::BeginReset() {
    changing_ = true;
    changeFirst_ = RowIndex(0);
    userKeyWidth_ = false; // a table loaded afresh takes the width its keys need
}

void ValueGrid::EndReset() { rowsSettled(true); }

void ValueGrid::rowsSettled(bool currentMoved) {
    changing_ = false;
    changeFirst_ = RowIndex(-1);
    // The selected rows' ends no longer stand where they stood.
    selecting_ = false;
    wholeTable_ = false;
    fitKeyColumn();
    updateScrollBars();
    // Rows that came or went at or above the current row put other content
    // under the editor: it opens on it afresh.
    followTable(currentMoved);
    if (!leading_)
        ensureVisible(currentRow(), false);
    viewport()->update();
    NotifyGridRowsChanged(this);
    tellSelection();
}

void ValueGrid::RowsChanged(RowRange rows) {
    if (rows.contains(currentRow()))
        followTable(false); // the editor's own writes come back here, and it ignores them
    if (rows.last() >= top_ && rows.begin() <= top_ + pageRows())
        viewport()->update();
}

void ValueGrid::CurrentRowChanged(GridRow /*row*/) {
    if (changing_)
        return;
    if (!leading_)
        endSelection(); // a command moved the current row: a move without Shift
    followTable(false);
    if (!leading_)
        ensureVisible(currentRow(), false);
    viewport()->update();
}

void ValueGrid::Changed() {
    fitKeyColumn(); // a key may have changed without a change of rows
}

// An undo or redo changed this row: bring it into view.
void ValueGrid::ShowRow(GridRow row) {
    ensureVisible(std::clamp(ToRowIndex(row), RowIndex(0), RowIndex(rowCount() - 1)), false);
    viewport()->update();
}
