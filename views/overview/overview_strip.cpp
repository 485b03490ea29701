#include "views/overview/overview_strip.h"

#include "document/table/value_table.h"
#include "views/overview/overview_accessible.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

using vendramo::GridRow;
using vendramo::OverviewBand;
using vendramo::RowIndex;
using vendramo::RowRange;
using vendramo::ToGridRow;
using vendramo::ValueSpan;

namespace {

QString rowsText(RowIndex first, std::int64_t count) {
    if (count == 1)
        return QStringLiteral("Строка %1").arg(ToGridRow(first).value());
    const GridRow top = ToGridRow(first);
    return QStringLiteral("Строки %1–%2").arg(top.value()).arg((top + count - 1).value());
}

} // namespace

OverviewStrip::OverviewStrip(const vendramo::ValueTable& table, QWidget* parent) : QWidget(parent), table_(table) {
    InstallOverviewAccessibility();
    setObjectName(QStringLiteral("ValueOverview"));
    setAccessibleName(QStringLiteral("Обзор значений"));
    setAccessibleDescription(
        QStringLiteral("Наименьшее и наибольшее значение строк по всей таблице, от первой строки сверху "
                       "до последней снизу; значение — номер текущей строки"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFocusPolicy(Qt::NoFocus); // the keys stay with the grid, as with its scroll bar
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A command's changes come as several notifications; they are gathered
    // into one job, sent once the window has painted what the command did,
    // so that the overview's thread never competes with that paint.
    fillTimer_.setSingleShot(true);
    fillTimer_.setInterval(15);
    connect(&fillTimer_, &QTimer::timeout, this, &OverviewStrip::sendFill);
    filler_ = std::make_unique<OverviewFiller>([this](std::shared_ptr<const OverviewFiller::Picture> picture) {
        // Runs on the filler's thread; the picture is taken on the strip's.
        // The filler is stopped before the strip goes, and events still
        // queued for the strip then go with it.
        QMetaObject::invokeMethod(
            this, [this, picture] { takePicture(picture); }, Qt::QueuedConnection);
    });
    table_.Subscribe(*this);
}

OverviewStrip::~OverviewStrip() {
    table_.Unsubscribe(*this);
    filler_.reset();
}

QSize OverviewStrip::sizeHint() const { return {StripWidth, 100}; }
QSize OverviewStrip::minimumSizeHint() const { return {StripWidth, 20}; }

std::int64_t OverviewStrip::rowCount() const noexcept { return std::max<std::int64_t>(table_.Count(), 1); }

QRect OverviewStrip::plot() const { return rect().adjusted(1, 1, -1, -1); }

int OverviewStrip::bandCount() const { return std::max(plot().height(), 1); }

// --- following the table and the grid ------------------------------------------------

void OverviewStrip::BeginInsertRows(RowRange rows) { changeFirst_ = rows.begin(); }
void OverviewStrip::EndInsertRows() { rowsTouched(RowRange::From(changeFirst_)); }
void OverviewStrip::BeginRemoveRows(RowRange rows) { changeFirst_ = rows.begin(); }
void OverviewStrip::EndRemoveRows() { rowsTouched(RowRange::From(changeFirst_)); }
void OverviewStrip::RowsChanged(RowRange rows) { rowsTouched(rows); }
void OverviewStrip::EndReset() { tableReset(); }

void OverviewStrip::rowsTouched(RowRange rows) {
    if (!dirty_) {
        dirty_ = true;
        dirtyRows_ = rows;
    } else {
        dirtyRows_ = RowRange(std::min(dirtyRows_.begin(), rows.begin()), std::max(dirtyRows_.end(), rows.end()));
    }
    if (working())
        fillTimer_.start();
}

void OverviewStrip::tableReset() {
    picture_.reset();
    freshJob_ = job_ + 1; // whatever is under way shows the table that was
    touchAll();
    update();
}

void OverviewStrip::touchAll() { rowsTouched(RowRange::From(RowIndex(0))); }

void OverviewStrip::sendFill() {
    if (!working() || !dirty_)
        return;
    dirty_ = false;
    ++job_;
    filler_->Fill(std::make_shared<const vendramo::PieceList>(table_.Rows()), bandCount(), dirtyRows_, job_);
}

void OverviewStrip::takePicture(std::shared_ptr<const OverviewFiller::Picture> picture) {
    if (picture->job < freshJob_ || static_cast<int>(picture->bands.size()) != bandCount())
        return;
    const bool wasFilled = isFilled();
    picture_ = std::move(picture);
    update();
    if (!wasFilled && isFilled())
        emit filled();
}

bool OverviewStrip::isFilled() const noexcept {
    return picture_ && picture_->complete && picture_->job == job_ && !dirty_;
}

void OverviewStrip::setView(RowIndex top, std::int64_t rows, RowIndex current) {
    if (top == top_ && rows == viewRows_ && current == current_)
        return;
    const bool currentMoved = current != current_;
    top_ = top;
    viewRows_ = std::max<std::int64_t>(rows, 1);
    current_ = current;
    update();
    if (currentMoved)
        NotifyOverviewValueChanged(this);
}

void OverviewStrip::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    freshJob_ = job_ + 1; // pictures of the old height no longer fit
    touchAll();
}

void OverviewStrip::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    touchAll();
}

void OverviewStrip::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    if (summariesWanted_)
        return;
    fillTimer_.stop();
    picture_.reset();
    freshJob_ = job_ + 1;
    filler_->Pause();
}

void OverviewStrip::setSummariesWanted(bool wanted) {
    if (wanted == summariesWanted_)
        return;
    summariesWanted_ = wanted;
    if (wanted) {
        touchAll();
    } else if (!isVisible()) {
        fillTimer_.stop();
        picture_.reset();
        freshJob_ = job_ + 1;
        filler_->Pause();
    }
}

// --- where rows are -----------------------------------------------------------------

RowIndex OverviewStrip::rowAt(int y) const noexcept {
    const QRect area = plot();
    const std::int64_t rows = rowCount();
    const int span = std::max(area.height() - 1, 1);
    const std::int64_t offset = std::clamp(y - area.top(), 0, span);
    // Rounded to the nearest row, so that both edges reach the ends.
    return RowIndex(std::clamp<std::int64_t>((offset * (rows - 1) * 2 + span) / (2 * span), 0, rows - 1));
}

int OverviewStrip::bandAt(int y) const noexcept { return std::clamp(y - plot().top(), 0, bandCount() - 1); }

int OverviewStrip::yOfRow(RowIndex row) const noexcept {
    const int bands = bandCount();
    const std::int64_t rows = rowCount();
    return plot().top() + static_cast<int>(std::clamp<std::int64_t>(row.value() * bands / rows, 0, bands - 1));
}

QString OverviewStrip::textAt(int y) const {
    if (!picture_ || picture_->bands.empty())
        return QStringLiteral("Обзор значений строится");
    const OverviewBand& band = picture_->bands[static_cast<std::size_t>(bandAt(y))];
    QString text = rowsText(band.first, band.rows);
    if (band.values.empty())
        text +=
            band.rows == 1 ? QStringLiteral("\nЗначение — не число") : QStringLiteral("\nНи одно значение не число");
    else if (band.values.least == band.values.greatest)
        text += QStringLiteral("\nЗначение: %1").arg(band.values.least);
    else
        text += QStringLiteral("\nНаименьшее значение: %1\nНаибольшее значение: %2")
                    .arg(band.values.least)
                    .arg(band.values.greatest);
    if (band.estimated)
        text += QStringLiteral("\n(по выборке строк: обзор ещё строится)");
    return text;
}

// --- drawing ------------------------------------------------------------------------

void OverviewStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect area = plot();
    // The rows in view: a box across the strip, at least three lines high,
    // shaded under the band and solid in the margins either side of it, so
    // that the band never hides it, however wide it is.
    int y0 = yOfRow(top_);
    int y1 = std::max(yOfRow(top_ + viewRows_ - 1), y0 + 2);
    if (y1 > area.bottom()) { // at the table's end it grows upwards, inside the frame
        y1 = area.bottom();
        y0 = std::max(area.top(), std::min(y0, y1 - 2));
    }
    const QColor mark = palette().color(QPalette::Highlight);
    QColor shade = mark;
    shade.setAlpha(60);
    painter.fillRect(QRect(area.left(), y0, area.width(), y1 - y0 + 1), shade);
    painter.fillRect(QRect(area.left(), y0, MarkMargin, y1 - y0 + 1), mark);
    painter.fillRect(QRect(area.right() - MarkMargin + 1, y0, MarkMargin, y1 - y0 + 1), mark);
    if (picture_) {
        // One scale for the whole table: its least value at the left edge,
        // its greatest at the right.
        ValueSpan all;
        for (const OverviewBand& band : picture_->bands)
            all.add(band.values);
        // The band in the text's colour; while it comes from samples, paler.
        const QColor ink = palette().color(QPalette::Text);
        const QColor base = palette().color(QPalette::Base);
        const QColor pale((ink.red() + 2 * base.red()) / 3, (ink.green() + 2 * base.green()) / 3,
                          (ink.blue() + 2 * base.blue()) / 3);
        if (!all.empty()) {
            const QRect bands = area.adjusted(MarkMargin, 0, -MarkMargin, 0);
            const double width = bands.width() - 1;
            const double range = static_cast<double>(all.greatest) - static_cast<double>(all.least);
            auto xOf = [&](std::int64_t v) {
                const double at = range > 0 ? (static_cast<double>(v) - static_cast<double>(all.least)) / range : 0.5;
                return bands.left() + static_cast<int>(at * width + 0.5);
            };
            for (std::size_t b = 0; b < picture_->bands.size(); ++b) {
                const OverviewBand& band = picture_->bands[b];
                if (band.values.empty())
                    continue;
                const int x0 = xOf(band.values.least);
                const int x1 = xOf(band.values.greatest);
                painter.fillRect(x0, area.top() + static_cast<int>(b), x1 - x0 + 1, 1, band.estimated ? pale : ink);
            }
        }
    }
}

// --- the pointer --------------------------------------------------------------------

void OverviewStrip::choose(int y) { emit rowChosen(rowAt(y)); }

void OverviewStrip::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        choose(e->position().toPoint().y());
    e->accept();
}

void OverviewStrip::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton)
        choose(e->position().toPoint().y());
    e->accept();
}

bool OverviewStrip::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(e);
        const int y = help->pos().y();
        // The tip stays while the pointer stays on the same pixel line.
        const QRect line(plot().left(), plot().top() + bandAt(y), plot().width(), 1);
        QToolTip::showText(help->globalPos(), textAt(y), this, line);
        return true;
    }
    return QWidget::event(e);
}
