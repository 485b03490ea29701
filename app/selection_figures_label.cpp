#include "app/selection_figures_label.h"

#include "document/analysis/value_overview.h"
#include "views/grid/value_grid.h"

namespace {

// Numbers as the window writes them for people: digits grouped by threes
// with a no-break space, a decimal comma, and the minus the grid shows.
QString grouped(const std::string& digits) {
    QString out;
    std::size_t start = digits.empty() || digits[0] != '-' ? 0 : 1;
    const std::size_t point = std::min(digits.find('.'), digits.size());
    out += QString::fromLatin1(digits.substr(0, start));
    for (std::size_t i = start; i < point; ++i) {
        if (i > start && (point - i) % 3 == 0)
            out += QChar(0x00A0);
        out += QLatin1Char(digits[i]);
    }
    if (point < digits.size())
        out += QLatin1Char(',') + QString::fromLatin1(digits.substr(point + 1));
    return out;
}

QString grouped(std::int64_t v) { return grouped(std::to_string(v)); }

const QString kDot = QStringLiteral(" · ");

QString rowsPart(std::int64_t rows) { return QStringLiteral("Строк: ") + grouped(rows); }

} // namespace

SelectionFiguresLabel::SelectionFiguresLabel(const vendramo::ValueTable& table, ValueGrid& grid,
                                             SummariesSource summaries, QWidget* parent)
    : QLabel(parent), table_(table), grid_(grid), summaries_(std::move(summaries)) {
    setObjectName(QStringLiteral("SelectionFigures"));
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setContentsMargins(4, 1, 4, 1);
    // Never widens the window: a narrow one cuts the line, the tooltip keeps it whole.
    setMinimumWidth(1);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(this, &QLabel::linkActivated, this, [this](const QString&) { cancel(); });
    hide();
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(0);
    connect(&refreshTimer_, &QTimer::timeout, this, &SelectionFiguresLabel::refresh);
    connect(&grid_, &ValueGrid::selectionChanged, this, &SelectionFiguresLabel::later);
    worker_ = std::make_unique<FiguresWorker>([this](const FiguresWorker::Result& result) {
        // Taken on the label's thread; dropped with the label if it goes first.
        QMetaObject::invokeMethod(
            this, [this, result] { take(result); }, Qt::QueuedConnection);
    });
    table_.Subscribe(*this);
}

SelectionFiguresLabel::~SelectionFiguresLabel() {
    table_.Unsubscribe(*this);
    worker_.reset();
}

QString SelectionFiguresLabel::TextOf(const vendramo::RowFigures& figures) {
    const auto& numbers = figures.numbers;
    QString text =
        rowsPart(figures.rows) + kDot + QStringLiteral("чисел: ") + grouped(static_cast<std::int64_t>(numbers.count));
    if (numbers.count > 0) {
        text += kDot + QStringLiteral("мин: ") + grouped(numbers.span.least);
        text += kDot + QStringLiteral("макс: ") + grouped(numbers.span.greatest);
        text += kDot + QStringLiteral("среднее: ") + grouped(vendramo::MeanText(numbers.sum(), numbers.count, 6));
        text += kDot + QStringLiteral("сумма: ") + grouped(vendramo::Int128Text(numbers.sum()));
    }
    if (figures.withoutNumber() > 0)
        text += kDot + QStringLiteral("без числа: ") + grouped(figures.withoutNumber());
    return text;
}

void SelectionFiguresLabel::later() { refreshTimer_.start(); }

void SelectionFiguresLabel::showText(const QString& text) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setToolTip(text);
    setAccessibleName(text);
}

void SelectionFiguresLabel::refresh() {
    ++job_; // results of earlier work are stale now
    const auto selected = grid_.selectedRows();
    const vendramo::PieceList& rows = table_.Rows();
    vendramo::RowIndex first, end;
    if (selected) {
        first = std::max(selected->begin(), vendramo::RowIndex(0));
        end = std::min(selected->end(), vendramo::RowIndex(rows.count()));
    }
    if (!selected || end - first < 2) {
        worker_->Stop();
        hide();
        return;
    }
    rows_ = end - first;
    const auto summaries = summaries_ ? summaries_() : nullptr;
    try {
        if (vendramo::FiguresRowsToRead(rows, {first, end}, summaries.get()) <= kReadAtOnce) {
            worker_->Stop();
            showText(TextOf(vendramo::ComputeFigures(rows, {first, end}, summaries.get())));
            show();
            return;
        }
    } catch (...) {
        // A file that cannot give its rows: the window tells of it; the
        // label leaves the work to the thread, which says it failed.
    }
    showProgress(QStringLiteral("считается…"));
    show();
    worker_->Start(std::make_shared<const vendramo::PieceList>(rows), first, end, summaries, job_);
}

void SelectionFiguresLabel::take(const FiguresWorker::Result& result) {
    if (result.job != job_)
        return;
    if (result.figures)
        showText(TextOf(*result.figures));
    else if (result.failed)
        showText(rowsPart(rows_) + kDot + QStringLiteral("числа не прочитаны"));
    else
        showProgress(QStringLiteral("считается… %1 %").arg(result.percent));
}

// While the rows are read, the line says how far it has got and offers to
// stop: a link, so that the line stays one line and takes no more room.
void SelectionFiguresLabel::showProgress(const QString& progress) {
    const QString plain = rowsPart(rows_) + kDot + progress;
    setTextFormat(Qt::RichText);
    setText(plain.toHtmlEscaped() + kDot + QStringLiteral("<a href=\"cancel\">отменить</a>"));
    setToolTip(plain);
    setAccessibleName(plain + kDot + QStringLiteral("отменить"));
}

void SelectionFiguresLabel::cancel() {
    ++job_; // what the thread still hands back is stale
    worker_->Stop();
    showText(rowsPart(rows_) + kDot + QStringLiteral("не посчитано"));
}
