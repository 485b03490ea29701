/*
 * Draws a span of table rows as a chart of their values and lets the pointer and the keys zoom,
 * pan and select over it. The span is first_ and rows_, which showRows fits to the table. Changes
 * of the span, the table or the size only mark the picture stale and ask for a repaint; the next
 * paint or query then computes the values once and keeps them until the next mark. Clicks and
 * selecting drags are only emitted as signals: the current row and the selection change through
 * their setters.
 */
#include "views/plot/value_plot.h"

#include "document/analysis/value_overview.h"
#include "views/plot/plot_accessible.h"
#include "views/plot/plot_scale.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

using vendramo::RowIndex;
using vendramo::ToGridRow;
using vendramo::ValueSpan;

namespace {

// Rows times pixels are multiplied in 128 bits, so that long tables cannot overflow the product.
__extension__ typedef __int128 Wide;

// The fewest rows a span holds, when the table has them: zoomed in to single rows.
constexpr std::int64_t kLeastRows = 3;
// A row takes this many pixels or more: its value is drawn as a step.
constexpr int kStepPixels = 3;
// A drag shorter than this is a click.
constexpr int kDragPixels = 4;
// How long an estimated picture stands before it is worked out again.
constexpr int kSharpenMilliseconds = 150;

} // namespace

ValuePlot::ValuePlot(const vendramo::ValueTable& table, std::shared_ptr<const vendramo::ValueSummaries> summaries,
                     QWidget* parent)
    : QWidget(parent), table_(table), summaries_(std::move(summaries)) {
    InstallPlotAccessibility();
    setObjectName(QStringLiteral("ValuePlot"));
    setAccessibleName(QStringLiteral("График значений"));
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer erases the background, so paintEvent must fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // plotArea reads this width, and the pointer may ask for it before the first compute.
    axisWidth_ = axisWidth(ValueSpan{});
    sharpen_.setSingleShot(true);
    sharpen_.setInterval(kSharpenMilliseconds);
    connect(&sharpen_, &QTimer::timeout, this, &ValuePlot::stale);
    table_.Subscribe(*this);
    showWholeTable();
}

ValuePlot::~ValuePlot() { table_.Unsubscribe(*this); }

QSize ValuePlot::sizeHint() const { return {400, 160}; }
QSize ValuePlot::minimumSizeHint() const { return {120, 60}; }

// An empty table counts as one row, so that a span holds at least one and the divisions by rows_
// never meet zero.
std::int64_t ValuePlot::tableRows() const noexcept { return std::max<std::int64_t>(table_.Count(), 1); }

// --- the span -------------------------------------------------------------------------

void ValuePlot::showRows(RowIndex first, std::int64_t rows) {
    // Any request may be passed in. The number of rows is fitted first, because the last possible
    // start depends on it: in a table of 100 rows, 50 rows from row 80 become rows 50 to 99.
    const std::int64_t count = tableRows();
    rows = std::clamp(rows, std::min(kLeastRows, count), count);
    first = RowIndex(std::clamp<std::int64_t>(first.value(), 0, count - rows));
    const bool same = first == first_ && rows == rows_;
    first_ = first;
    rows_ = rows;
    // Remembered so that a plot of the whole table grows and shrinks with it in rowsCameOrWent.
    whole_ = first_.value() == 0 && rows_ == count;
    if (!same)
        spanChanged();
}

void ValuePlot::showWholeTable() { showRows(RowIndex(0), tableRows()); }

void ValuePlot::zoom(bool in, RowIndex around) {
    const std::int64_t rows = in ? rows_ / 2 : static_cast<std::int64_t>(std::min<Wide>(Wide(rows_) * 2, tableRows()));
    // The limit is applied before the start is worked out; if showRows had to widen the span
    // afterwards, the row under the pointer would slip.
    const std::int64_t clampedRows = std::max(rows, std::min(kLeastRows, tableRows()));
    // The row `around` keeps its place across the plot.
    const Wide before = around - first_;
    // With rows 100 to 199 shown, zooming in around row 180 leaves 50 rows; its distance of 80
    // from the start becomes 40, so the span starts at 140 and the row stays four fifths across.
    const RowIndex first = around - static_cast<std::int64_t>(before * clampedRows / rows_);
    showRows(first, clampedRows);
}

// At either end of the table showRows stops the start and keeps the width.
void ValuePlot::panBy(std::int64_t rows) { showRows(first_ + rows, rows_); }

void ValuePlot::spanChanged() {
    stale();
    NotifyPlotChanged(this);
}

void ValuePlot::setCurrentRow(RowIndex row) {
    if (row == current_)
        return;
    current_ = row;
    if (row < first_ || row >= first_ + rows_)
        showRows(row - rows_ / 2, rows_); // the span follows, as wide as it was
    // The mark is painted over the kept values, so nothing is computed again unless showRows moved
    // the span.
    update();
}

void ValuePlot::setSelection(std::optional<vendramo::RowRange> rows) {
    if (rows == selection_)
        return;
    selection_ = rows;
    update();
}

// --- following the table ------------------------------------------------------------

void ValuePlot::EndInsertRows() { rowsCameOrWent(); }
void ValuePlot::EndRemoveRows() { rowsCameOrWent(); }
void ValuePlot::RowsChanged(vendramo::RowRange) { stale(); }
void ValuePlot::EndReset() {
    showWholeTable();
    // When the whole table was already shown and the row count is the same, showRows marks nothing
    // stale, yet the values may differ.
    stale();
}

// A zoomed plot keeps its row numbers rather than its rows: rows inserted above the span push
// others into it. The span is only refitted where the table became too short for it.
void ValuePlot::rowsCameOrWent() {
    if (whole_)
        showWholeTable();
    else
        showRows(first_, rows_);
    // Even an unchanged span may now hold other rows.
    stale();
}

// Computes nothing itself, so a run of changes before the next paint costs one computation.
void ValuePlot::stale() {
    fresh_ = false;
    update();
}

void ValuePlot::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The width decides the number of columns and whether rows are drawn as steps.
    stale();
}

// --- what is drawn --------------------------------------------------------------------

// The value axis is as wide as the widest of a 32-bit number and the ends of
// the values shown (values past 32 bits are wider), so that no label runs
// into the rows.
int ValuePlot::axisWidth(const ValueSpan& values) const {
    const QFontMetrics metrics = fontMetrics();
    int widest = metrics.horizontalAdvance(GroupedNumber(-2147483648LL));
    if (!values.empty())
        widest = std::max({widest, metrics.horizontalAdvance(GroupedNumber(values.least)),
                           metrics.horizontalAdvance(GroupedNumber(values.greatest))});
    // Labels end four pixels left of the plot, which leaves four more at the widget's edge.
    return widest + 8;
}

QRect ValuePlot::plotArea() const {
    const QFontMetrics metrics = fontMetrics();
    // The room above takes the label of the highest step, the room below the row ticks and their
    // numbers.
    return rect().adjusted(axisWidth_, metrics.height() + 4, -8, -(metrics.height() + 8));
}

// paintEvent, description and drawnExact each call this before they use the results, which are
// kept until stale() is called.
void ValuePlot::compute() const {
    if (fresh_)
        return;
    // The values decide the axis's width, and the width the values: a
    // second pass settles it when the first found wider values.
    axisWidth_ = axisWidth(ValueSpan{});
    for (int pass = 0; pass < 2; ++pass) {
        computeOnce();
        const int wanted = axisWidth(shown_);
        if (wanted <= axisWidth_)
            break;
        axisWidth_ = wanted;
    }
}

void ValuePlot::computeOnce() const {
    // Set before the reading, so that a failed read counts as done and is not tried again at every
    // paint, only after the next stale().
    fresh_ = true;
    const int width = std::max(plotArea().width(), 1);
    columns_.clear();
    values_.clear();
    shown_ = ValueSpan{};
    estimated_ = false;
    // No exception may leave a paint: a file that can no longer be read
    // (the window tells of that itself) leaves the plot blank.
    try {
        // A plot 600 pixels wide draws steps for up to 200 rows and columns beyond that.
        steps_ = Wide(rows_) * kStepPixels <= width;
        if (steps_) {
            values_ = PlotRowValues(table_.Rows(), vendramo::RowRange::Counted(first_, rows_));
            for (const auto& v : values_)
                if (v)
                    shown_.add(*v);
        } else {
            // One column per pixel, so that the index of a column is its distance from the left
            // edge of the plot.
            columns_ =
                ComputePlotColumns(table_.Rows(), summaries_.get(), vendramo::RowRange::Counted(first_, rows_), width);
            for (const PlotColumn& column : columns_) {
                shown_.add(column.values);
                estimated_ = estimated_ || column.estimated;
            }
        }
    } catch (const std::exception&) {
        columns_.clear();
        values_.clear();
    }
    // The timeout calls stale(), and the repaint computes again and restarts the timer for as long
    // as a column is estimated. A running timer is left alone, otherwise frequent changes would
    // keep pushing the timeout back.
    if (estimated_ && !sharpen_.isActive())
        const_cast<QTimer&>(sharpen_).start();
}

// The left edge of a row. The row just past the span is allowed too and gives the right edge of
// the plot.
double ValuePlot::xOf(RowIndex row) const noexcept {
    const QRect area = plotArea();
    return area.left() + static_cast<double>(row - first_) * area.width() / static_cast<double>(rows_);
}

RowIndex ValuePlot::rowAt(int x) const noexcept {
    const QRect area = plotArea();
    // A pointer outside the plot counts as its first or last pixel, so drags beyond the edge still
    // give a row of the span. Where rows outnumber pixels a pixel gives the first row it covers:
    // with 1000 rows over 100 pixels, the last one gives offset 990.
    const std::int64_t offset = std::clamp(x - area.left(), 0, std::max(area.width() - 1, 0));
    const std::int64_t row = static_cast<std::int64_t>(Wide(offset) * rows_ / std::max(area.width(), 1));
    return first_ + std::clamp<std::int64_t>(row, 0, rows_ - 1);
}

bool ValuePlot::drawnExact() const {
    compute();
    return !estimated_;
}

QString ValuePlot::description() const {
    compute();
    const RowIndex last = first_ + rows_ - 1;
    QString text = QStringLiteral("Строки %1–%2")
                       .arg(GroupedNumber(ToGridRow(first_).value()), GroupedNumber(ToGridRow(last).value()));
    if (shown_.empty())
        text += QStringLiteral(": ни одно значение не число");
    else
        text += QStringLiteral(": наименьшее значение %1, наибольшее %2")
                    .arg(GroupedNumber(shown_.least), GroupedNumber(shown_.greatest));
    if (estimated_)
        text += QStringLiteral(" (по выборке строк: график ещё строится)");
    return text;
}

void ValuePlot::paintEvent(QPaintEvent*) {
    // This comes before plotArea, whose left edge depends on the axis width settled here.
    compute();
    QPainter painter(this);
    const QPalette& colours = palette();
    painter.fillRect(rect(), colours.color(QPalette::Base));
    const QRect area = plotArea();
    const QFontMetrics metrics = fontMetrics();
    const QColor ink = colours.color(QPalette::Text);
    const QColor base = colours.color(QPalette::Base);
    // One third ink and two thirds background, for columns that are still estimated.
    const QColor pale((ink.red() + 2 * base.red()) / 3, (ink.green() + 2 * base.green()) / 3,
                      (ink.blue() + 2 * base.blue()) / 3);
    const QColor mark = colours.color(QPalette::Highlight);
    const QColor grid = colours.color(QPalette::Midlight);

    // The value axis fits the values shown, with a little room either side.
    double lo = 0, hi = 1;
    if (!shown_.empty()) {
        lo = static_cast<double>(shown_.least);
        hi = static_cast<double>(shown_.greatest);
        // Equal values would leave yOf a height of zero to divide by: a lone 7 gets the ends 6 and
        // 8, and with the room 5.9 and 8.1.
        if (hi - lo < 1) {
            lo -= 1;
            hi += 1;
        }
    }
    // A little room above and below, so that the extremes stand clear of the frame.
    const double room = (hi - lo) * 0.05;
    lo -= room;
    hi += room;
    // Puts lo on the bottom pixel line and hi on the top one.
    auto yOf = [&](double v) { return area.bottom() - (v - lo) / (hi - lo) * (area.height() - 1); };

    // The selection, shaded under everything.
    if (selection_) {
        const RowIndex from = std::max(selection_->begin(), first_);
        const RowIndex to = std::min(selection_->last(), first_ + rows_ - 1);
        // The ends cross when the selection lies wholly outside the span.
        if (from <= to) {
            QColor shade = mark;
            shade.setAlpha(60);
            const int x0 = static_cast<int>(xOf(from));
            // The right edge is that of the last selected row, and at least one pixel is shaded so
            // that a single row shows in a long span.
            const int x1 = std::max(static_cast<int>(xOf(to + 1)), x0 + 1);
            painter.fillRect(QRect(x0, area.top(), x1 - x0, area.height()), shade);
        }
    }

    // The ticks of the values and their lines across.
    painter.setPen(grid);
    // Each label gets two text heights, which keeps neighbours apart.
    const int valueTicks = std::max(area.height() / (metrics.height() * 2), 2);
    // Within 64 bits whatever the padding made of the ends.
    auto whole = [](double v) { return static_cast<std::int64_t>(std::clamp(v, -9.2e18, 9.2e18)); };
    const auto valueLabels = PlotTicks(whole(std::ceil(lo)), whole(std::floor(hi)), valueTicks);
    for (const std::int64_t v : valueLabels) {
        const int y = static_cast<int>(yOf(static_cast<double>(v)));
        painter.setPen(grid);
        painter.drawLine(area.left(), y, area.right(), y);
        painter.setPen(ink);
        const QString label = GroupedNumber(v);
        painter.drawText(QRect(0, y - metrics.height() / 2, area.left() - 4, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
    // The ticks of the rows, numbered as the grid numbers them.
    const double rowWidth = static_cast<double>(area.width()) / static_cast<double>(rows_);
    // Row numbers grow along the axis, so the last one has the most digits and sets the width for
    // all of them.
    const int labelWidth = metrics.horizontalAdvance(GroupedNumber(ToGridRow(first_ + rows_ - 1).value())) + 16;
    const auto rowLabels = PlotTicks(ToGridRow(first_).value(), ToGridRow(first_ + rows_ - 1).value(),
                                     std::max(area.width() / labelWidth, 1));
    for (const std::int64_t number : rowLabels) {
        // The tick stands under the middle of its row, where the dot and the current row's line
        // are drawn too.
        const int x = static_cast<int>(xOf(vendramo::ToRowIndex(vendramo::GridRow(number))) + rowWidth / 2);
        painter.setPen(ink);
        painter.drawLine(x, area.bottom() + 1, x, area.bottom() + 4);
        // Kept whole inside the widget at either end.
        const int labelLeft = std::clamp(x - labelWidth / 2, 0, std::max(width() - labelWidth, 0));
        painter.drawText(QRect(labelLeft, area.bottom() + 5, labelWidth, metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, GroupedNumber(number));
    }
    painter.setPen(colours.color(QPalette::Mid));
    // drawRect puts its right and bottom lines one pixel past the rectangle's size, so this frame
    // surrounds the plot without covering its pixels.
    painter.drawRect(area.adjusted(-1, -1, 0, 0));

    painter.save();
    // The clip reaches above the frame, so that the label of a step near the top is not cut off.
    painter.setClipRect(area.adjusted(0, -metrics.height() - 4, 0, 0));
    if (steps_) {
        // Each row a step across its pixels with a dot in its middle, its
        // value written above where it fits.
        painter.setRenderHint(QPainter::Antialiasing, true);
        std::optional<double> before;
        for (std::size_t i = 0; i < values_.size(); ++i) {
            const RowIndex row = first_ + static_cast<std::int64_t>(i);
            const double x0 = xOf(row), x1 = xOf(row + 1);
            if (!values_[i]) {
                // A row without a number breaks the line: the next step is not joined to the one
                // before the gap.
                before.reset();
                continue;
            }
            const double y = yOf(static_cast<double>(*values_[i]));
            painter.setPen(QPen(ink, 1));
            if (before)
                painter.drawLine(QPointF(x0, *before), QPointF(x0, y));
            painter.drawLine(QPointF(x0, y), QPointF(x1, y));
            painter.setBrush(ink);
            painter.drawEllipse(QPointF((x0 + x1) / 2, y), 2.0, 2.0);
            const QString label = GroupedNumber(*values_[i]);
            // A label wider than its row would run into its neighbours, so it is left out.
            if (metrics.horizontalAdvance(label) <= x1 - x0 - 2)
                painter.drawText(QRectF(x0, y - metrics.height() - 3, x1 - x0, metrics.height()),
                                 Qt::AlignHCenter | Qt::AlignBottom, label);
            before = y;
        }
    } else {
        // Each column the band from its least to its greatest value.
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            const PlotColumn& column = columns_[c];
            if (column.values.empty())
                continue;
            // Pixel lines count downward, so the greatest value gives the upper end.
            const int y0 = static_cast<int>(yOf(static_cast<double>(column.values.greatest)));
            const int y1 = static_cast<int>(yOf(static_cast<double>(column.values.least)));
            // The added pixel keeps a column of equal values visible.
            painter.fillRect(area.left() + static_cast<int>(c), y0, 1, y1 - y0 + 1, column.estimated ? pale : ink);
        }
    }
    // Drops the clip and the antialiasing set for the rows.
    painter.restore();

    // The current row.
    if (current_ >= first_ && current_ < first_ + rows_) {
        const int x = static_cast<int>(xOf(current_) + rowWidth / 2);
        painter.setPen(QPen(mark, 1));
        painter.drawLine(x, area.top(), x, area.bottom());
    }
    if (hasFocus()) {
        painter.setPen(QPen(mark, 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// --- the pointer and the keys ---------------------------------------------------------

void ValuePlot::wheelEvent(QWheelEvent* e) {
    // One event is one zoom step, however large its delta. A purely sideways scroll has a delta of
    // zero here and changes nothing.
    const int delta = e->angleDelta().y();
    if (delta != 0)
        zoom(delta > 0, rowAt(e->position().toPoint().x()));
    e->accept();
}

void ValuePlot::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    pressed_ = true;
    dragged_ = false;
    pressX_ = e->position().toPoint().x();
    // Drags are measured from the span at the press, not from the last move, so that rounding does
    // not add up.
    pressFirst_ = first_;
    selecting_ = e->modifiers() & Qt::ShiftModifier;
    if (selecting_) {
        anchor_ = rowAt(pressX_);
        // The pressed row is selected at once, before the pointer moves.
        emit rowsSelected(anchor_, anchor_);
    }
    e->accept();
}

void ValuePlot::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_)
        return QWidget::mouseMoveEvent(e);
    const int x = e->position().toPoint().x();
    if (selecting_) {
        // The row under the pointer may lie before the anchor, so receivers must take the two in
        // either order.
        emit rowsSelected(anchor_, rowAt(x));
    } else if (dragged_ || std::abs(x - pressX_) >= kDragPixels) {
        // Once a drag, it stays one even if the pointer comes back, so the release chooses no row.
        dragged_ = true;
        // The rows follow the pointer: as many rows as pixels moved cover.
        const Wide moved = Wide(x - pressX_) * rows_ / std::max(plotArea().width(), 1);
        // Moving right brings earlier rows: 20 pixels in a plot 400 wide showing 1000 rows start
        // it 50 rows earlier.
        showRows(pressFirst_ - static_cast<std::int64_t>(moved), rows_);
    }
    e->accept();
}

void ValuePlot::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !pressed_)
        return QWidget::mouseReleaseEvent(e);
    pressed_ = false;
    if (!dragged_ && !selecting_)
        emit rowChosen(rowAt(e->position().toPoint().x()));
    e->accept();
}

void ValuePlot::mouseDoubleClickEvent(QMouseEvent* e) {
    // Qt delivers the first click before this event, so that click has already chosen a row.
    // pressed_ stays false here, so the release that follows chooses none.
    if (e->button() == Qt::LeftButton)
        showWholeTable();
    e->accept();
}

void ValuePlot::keyPressEvent(QKeyEvent* e) {
    const RowIndex middle = first_ + rows_ / 2;
    // At least one row, so that the arrows still move a span of fewer than eight.
    const std::int64_t step = std::max<std::int64_t>(rows_ / 8, 1);
    switch (e->key()) {
    case Qt::Key_Home:
        showWholeTable();
        break;
    case Qt::Key_Plus:
    // Plus shares a key with the equals sign on many keyboards, so zooming in works there without
    // Shift.
    case Qt::Key_Equal:
        zoom(true, middle);
        break;
    case Qt::Key_Minus:
        zoom(false, middle);
        break;
    case Qt::Key_Left:
        panBy(-step);
        break;
    case Qt::Key_Right:
        panBy(step);
        break;
    default:
        // Other keys go to the base class, which ignores them so that a parent can handle them.
        return QWidget::keyPressEvent(e);
    }
    e->accept();
}
