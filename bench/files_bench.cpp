// The file commands on big files, through the real window: Open of a
// 10-million-record typed file (3-byte records, which save back as they are)
// and of a 10-million-line table file, the dialogs answered at once, up to
// the grid painted; and Save of each back to its own format. Then the
// targets of the grid: Open of 10 million two-byte records against reading
// the same file, in the same run; Open of 1 GiB of one-byte records; Open of
// 4 GiB + 3 bytes and Ctrl+End to its last row, with the process's peak
// memory. Times are wall-clock.
#include "app/main_form.h"
#include "app/value_editor.h"
#include "app/value_grid.h"
#include "bench/bench_support.h"
#include "bench/paint_wait.h"
#include "dialogs/choose_type.h"
#include "document/file_io.h"
#include "tests/app/modal_answer.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <stdexcept>

namespace {

constexpr std::uint64_t kRows = 10'000'000;

void click(TMainForm& form, const char* button) {
    QTest::mouseClick(form.findChild<QToolButton*>(QString::fromLatin1(button)), Qt::LeftButton);
}

constexpr int kInteger = 4; // the chooser's entries: 1 Byte (one-byte records), 2 SmallInt (two), 4 Integer (three)
constexpr int kByte = 1;
constexpr int kSmallInt = 2;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr double kMiB = 1024.0 * 1024.0;

// Linux keeps the peak of resident memory; writing 5 here starts it afresh
// from what is resident now.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Answers the next modal window of type T as soon as it is the active modal
// window: checked on every pass of the event loop, so that answering adds no
// wait of its own to what is timed.
template <class T>
class PromptAnswer : public QObject {
public:
    explicit PromptAnswer(std::function<void(T*)> answer) : answer_(std::move(answer)) {
        timer_.setInterval(0);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
                timer_.stop();
                answer_(window);
            }
        });
        timer_.start();
    }

private:
    std::function<void(T*)> answer_;
    QTimer timer_;
};

// The seconds the dialogs of the last open took, up to the type chosen.
double lastDialogSeconds = 0;

// Opens the file through the Open command and gives back the seconds until
// the grid showed it.
double OpenThroughTheWindow(TMainForm& form, PaintWait& painted, const std::string& path, int filter,
                            int typeIndex = kInteger, std::int64_t rows = kRows) {
    const auto start = std::chrono::steady_clock::now();
    PromptAnswer<QFileDialog> file([&](QFileDialog* dialog) {
        dialog->selectNameFilter(dialog->nameFilters().value(filter - 1));
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(path));
        static_cast<QDialog*>(dialog)->accept();
        lastDialogSeconds = SecondsSince(start);
    });
    PromptAnswer<TChooseType> type([&](TChooseType* chooser) {
        chooser->findChild<QComboBox*>(QStringLiteral("TypesList"))->setCurrentIndex(typeIndex);
        QTest::mouseClick(chooser->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
        lastDialogSeconds = SecondsSince(start);
    });
    painted.reset();
    click(form, "SpeedButton2");
    painted.wait();
    const double seconds = SecondsSince(start);
    if (form.table().Count() != rows)
        throw std::runtime_error("the file did not open");
    return seconds;
}

// Changes one value and saves with Save; the type report is answered at once.
double SaveThroughTheWindow(TMainForm& form) {
    form.table().SetValue(2, "12345");
    ModalAnswer<QMessageBox> report([](QMessageBox* box) { box->accept(); });
    const auto start = std::chrono::steady_clock::now();
    click(form, "SpeedButton3");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (form.panelText(1) == QStringLiteral("Modified"))
        throw std::runtime_error("the file was not saved");
    return seconds;
}

// The main window as the benchmarks use it: shown, with Qt's own file
// dialogs, and a wait for its grid's next paint.
struct ShownWindow {
    ShownWindow() {
        form.FileDialogOptions = QFileDialog::DontUseNativeDialog;
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            throw std::runtime_error("the window was never shown");
    }

    TMainForm form;
    ValueGrid* grid = form.findChild<ValueGrid*>(QStringLiteral("ValueList"));
    PaintWait painted{grid->viewport()};
};

void Run(benchmark::State& state, const std::string& source, int filter, bool save) {
    // Work on a copy: saving replaces the file.
    const std::string path = source + (filter == 2 ? ".copy.nkw" : ".copy.nkf");
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    ShownWindow window;
    TMainForm& form = window.form;
    PaintWait& painted = window.painted;
    for (auto _ : state) {
        const double seconds = save ? (OpenThroughTheWindow(form, painted, path, filter), SaveThroughTheWindow(form))
                                    : OpenThroughTheWindow(form, painted, path, filter);
        state.SetIterationTime(seconds);
    }
    form.setPanelText(1, QString()); // nothing to ask about on the way out
    std::filesystem::remove(path);
}

void BM_OpenTypedFile(benchmark::State& state) { Run(state, bench::TypedFile(kRows, 3), 1, false); }
void BM_SaveTypedFile(benchmark::State& state) { Run(state, bench::TypedFile(kRows, 3), 1, true); }
void BM_OpenTableFile(benchmark::State& state) { Run(state, bench::TableFile(kRows), 2, false); }
void BM_SaveTableFile(benchmark::State& state) { Run(state, bench::TableFile(kRows), 2, true); }
BENCHMARK(BM_OpenTypedFile)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTypedFile)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTableFile)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTableFile)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Target: Open of 10 million two-byte records, up to the first painted
// frame, takes at most 1.5 times reading the same file into memory. Both
// are measured in each iteration, one after the other.
void BM_OpenAgainstRead(benchmark::State& state) {
    const std::string path = bench::TypedFile(kRows, 2);
    ShownWindow window;
    TMainForm& form = window.form;
    PaintWait& painted = window.painted;
    double read = 0, open = 0, dialogs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            vendramo::BigBuffer bytes;
            if (vendramo::ReadWholeFile(path, bytes) != 0)
                throw std::runtime_error("the file could not be read");
            benchmark::DoNotOptimize(bytes.data());
        }
        const double readSeconds = SecondsSince(start);
        const double openSeconds = OpenThroughTheWindow(form, painted, path, 1, kSmallInt);
        read += readSeconds;
        open += openSeconds;
        dialogs += lastDialogSeconds;
        state.SetIterationTime(openSeconds);
        form.SpeedButton1Click(); // New: the next open starts from an empty document
    }
    state.counters["read_ms"] = benchmark::Counter(read * 1000, benchmark::Counter::kAvgIterations);
    state.counters["open_ms"] = benchmark::Counter(open * 1000, benchmark::Counter::kAvgIterations);
    state.counters["dialogs_ms"] = benchmark::Counter(dialogs * 1000, benchmark::Counter::kAvgIterations);
    state.counters["open_per_read"] = open / read;
    // From the type chosen to the first painted frame: the open itself,
    // without the time Qt takes to build and show the two dialogs.
    state.counters["load_ms"] = benchmark::Counter((open - dialogs) * 1000, benchmark::Counter::kAvgIterations);
    state.counters["load_per_read"] = (open - dialogs) / read;
}
BENCHMARK(BM_OpenAgainstRead)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Opens a file of one-byte records of the given size through the window and,
// with `toEnd`, presses Ctrl+End there. Counters: the time to the first
// painted frame, the time of Ctrl+End to its paint, and the process's peak
// resident memory while it opened (and went to the end), against the file's
// size plus 64 MiB.
void OpenBigFile(benchmark::State& state, std::uint64_t bytes, bool toEnd) {
    const std::string path = bench::TypedFile(bytes, 1);
    ShownWindow window;
    TMainForm& form = window.form;
    ValueGrid* grid = window.grid;
    PaintWait& painted = window.painted;
    double open = 0, end = 0, peak = 0, before = 0, dialogs = 0;
    for (auto _ : state) {
        before = double(bench::ResidentBytes());
        ResetPeakMemory();
        const double openSeconds = OpenThroughTheWindow(form, painted, path, 1, kByte, std::int64_t(bytes));
        double endSeconds = 0;
        if (toEnd) {
            grid->editor()->setFocus();
            painted.reset();
            const auto start = std::chrono::steady_clock::now();
            QTest::keyClick(grid->editor(), Qt::Key_End, Qt::ControlModifier);
            painted.wait();
            endSeconds = SecondsSince(start);
            const std::int64_t last = std::int64_t(bytes) - 1;
            if (grid->currentRow() != last || grid->cellRect(last, ValueGrid::KeyColumn).isEmpty() ||
                grid->cellText(last, ValueGrid::KeyColumn) != QString::number(bytes))
                state.SkipWithError("Ctrl+End did not show the last row with its key");
        }
        peak = double(bench::PeakResidentBytes());
        open += openSeconds;
        dialogs += lastDialogSeconds;
        end += endSeconds;
        state.SetIterationTime(openSeconds + endSeconds);
        form.SpeedButton1Click(); // New: lets go of the file's records
    }
    state.counters["open_ms"] = benchmark::Counter(open * 1000, benchmark::Counter::kAvgIterations);
    state.counters["dialogs_ms"] = benchmark::Counter(dialogs * 1000, benchmark::Counter::kAvgIterations);
    state.counters["load_ms"] = benchmark::Counter((open - dialogs) * 1000, benchmark::Counter::kAvgIterations);
    if (toEnd)
        state.counters["ctrl_end_ms"] = benchmark::Counter(end * 1000, benchmark::Counter::kAvgIterations);
    state.counters["peak_MiB"] = peak / kMiB;
    state.counters["resident_before_MiB"] = before / kMiB;
    state.counters["limit_MiB"] = double(bytes) / kMiB + 64;
}

void BM_Open1GiB(benchmark::State& state) { OpenBigFile(state, std::uint64_t(1) << 30, false); }
void BM_Open4GiBAndGoToTheEnd(benchmark::State& state) { OpenBigFile(state, (std::uint64_t(1) << 32) + 3, true); }
BENCHMARK(BM_Open1GiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open4GiBAndGoToTheEnd)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
