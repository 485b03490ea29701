// The file commands on big files, through the real window: Open of a
// 10-million-record typed file (3-byte records, which save back as they are)
// and of a 10-million-line table file, the dialogs answered at once, up to
// the grid painted; and Save of each back to its own format. Then the
// targets of the grid: Open of 10 million two-byte records against reading
// the same file, in the same run; Open of 1 GiB of one-byte records; Open of
// 4 GiB + 3 bytes and Ctrl+End to its last row, with the process's peak
// memory. And a table file of 150 million lines: its open and Ctrl+End
// against a C pass over its line breaks, its Save As table against dd, and
// its last value edited and saved. Times are wall-clock.
#include "app/main_form.h"
#include "bench/bench_support.h"
#include "bench/paint_wait.h"
#include "dialogs/choose_type.h"
#include "document/files/file_io.h"
#include "document/formats/table_file.h"
#include "document/formats/typed_file.h"
#include "tests/app/modal_answer.h"
#include "views/grid/value_editor.h"
#include "views/grid/value_grid.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint64_t kRows = 10'000'000;

void click(TMainForm& form, const char* button) {
    QTest::mouseClick(form.findChild<QToolButton*>(QString::fromLatin1(button)), Qt::LeftButton);
}

constexpr int kInteger = 4; // the chooser's entries: 1 Byte (one-byte records), 2 SmallInt (two), 4 Integer (three)
constexpr int kByte = 1;
constexpr int kSmallInt = 2;
constexpr int kByteCode = 2;    // what --type Byte gives: one-byte records
constexpr int kTypedFilter = 1; // the file dialogs' filters, from 1
constexpr int kTableFilter = 2;

constexpr std::uint64_t kFourGiBAnd3 = (std::uint64_t(1) << 32) + 3;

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

// Answers the next window of type T that shows, as soon as its own event
// loop runs, and notes when it showed. Nothing polls meanwhile, so a long
// save has both cores to itself.
template <class T>
class AnswerWhenShown : public QObject {
public:
    explicit AnswerWhenShown(std::function<void(T*)> answer) : answer_(std::move(answer)) {
        qApp->installEventFilter(this);
    }
    ~AnswerWhenShown() override { qApp->removeEventFilter(this); }

    bool shown() const { return shown_; }
    std::chrono::steady_clock::time_point shownAt() const { return shownAt_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !shown_)
            if (auto* window = qobject_cast<T*>(watched); window && window->isWindow()) {
                shown_ = true;
                shownAt_ = std::chrono::steady_clock::now();
                QTimer::singleShot(0, window, [this, window] { answer_(window); });
            }
        return false;
    }

private:
    std::function<void(T*)> answer_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point shownAt_;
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
    form.table().SetValue(vendramo::GridRow(2), "12345");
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

// Opens the file as `vendramo --type Byte FILE` does, without dialogs (with
// typeCode 0 as `vendramo FILE` does, which opens a .nkw name as a table
// file), and gives back the seconds until the grid painted its rows.
double OpenAsFromTheCommandLine(ShownWindow& window, const std::string& path, std::int64_t rows,
                                int typeCode = kByteCode) {
    const auto start = std::chrono::steady_clock::now();
    window.form.OpenFromCommandLine(QString::fromStdString(path), typeCode);
    // The rows are in the table now and the grid is due to paint them; a
    // paint that came already, inside the command, is asked for again.
    window.painted.reset();
    window.grid->viewport()->update();
    window.painted.wait();
    const double seconds = SecondsSince(start);
    if (window.form.table().Count() != rows)
        throw std::runtime_error("the file did not open");
    return seconds;
}

// Ctrl+End in the grid, up to its paint; checks that the last row shows.
// Types a new value over the one in the editor, as a user does: Ctrl+A there
// selects all rows, not the text, so the old text is erased from its end.
void TypeOverValue(ValueEditor* editor, const QString& value) {
    QTest::keyClick(editor, Qt::Key_End);
    for (int i = editor->text().size(); i > 0; --i)
        QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, value);
}

double GoToTheEnd(benchmark::State& state, ShownWindow& window, std::int64_t rows) {
    ValueGrid* grid = window.grid;
    grid->editor()->setFocus();
    window.painted.reset();
    const auto start = std::chrono::steady_clock::now();
    QTest::keyClick(grid->editor(), Qt::Key_End, Qt::ControlModifier);
    window.painted.wait();
    const double seconds = SecondsSince(start);
    const std::int64_t last = rows - 1;
    const vendramo::RowIndex lastRow(last);
    if (grid->currentRow() != lastRow || grid->cellRect(lastRow, ValueGrid::KeyColumn).isEmpty() ||
        grid->cellText(lastRow, ValueGrid::KeyColumn) != QString::number(rows))
        state.SkipWithError("Ctrl+End did not show the last row with its key");
    return seconds;
}

// Save As to `path` as a typed file (or, with kTableFilter, as a table file),
// the name typed into the dialog and the type report answered. Gives back
// the seconds from the name given to the report shown: the save itself,
// without the dialog's own time. A table file's save reports nothing: it is
// done when the command returns.
double SaveAsThroughTheWindow(TMainForm& form, const std::string& path, int filter = kTypedFilter) {
    std::chrono::steady_clock::time_point named;
    AnswerWhenShown<QFileDialog> name([&](QFileDialog* dialog) {
        dialog->selectNameFilter(dialog->nameFilters().value(filter - 1));
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(path));
        named = std::chrono::steady_clock::now();
        static_cast<QDialog*>(dialog)->accept();
    });
    AnswerWhenShown<QMessageBox> report([](QMessageBox* box) { box->accept(); });
    click(form, "SpeedButton4");
    const auto done = std::chrono::steady_clock::now();
    const bool typed = filter != kTableFilter;
    if (!name.shown() || report.shown() != typed || form.panelText(0) != QString::fromStdString(path))
        throw std::runtime_error("Save As did not save");
    return std::chrono::duration<double>((typed ? report.shownAt() : done) - named).count();
}

// Save, with the type report answered; the seconds up to the report.
double SaveWithReport(TMainForm& form) {
    AnswerWhenShown<QMessageBox> report([](QMessageBox* box) { box->accept(); });
    const auto start = std::chrono::steady_clock::now();
    click(form, "SpeedButton3");
    if (!report.shown() || form.panelText(1) == QStringLiteral("Modified"))
        throw std::runtime_error("the file was not saved");
    return std::chrono::duration<double>(report.shownAt() - start).count();
}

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
    form.setModified(false); // nothing to ask about on the way out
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
// size plus 64 MiB. With `cold` the file's pages are dropped from the
// system's cache first, and the file is opened as from the command line
// (--type Byte FILE): the file dialog reads the file's first 16 KiB to
// tell its kind, and would bring them back.
void OpenBigFile(benchmark::State& state, std::uint64_t bytes, bool toEnd, bool cold = false) {
    const std::string path = bench::TypedFile(bytes, 1);
    ShownWindow window;
    TMainForm& form = window.form;
    PaintWait& painted = window.painted;
    double open = 0, end = 0, peak = 0, before = 0, dialogs = 0, cached = 0;
    for (auto _ : state) {
        if (cold) {
            if (!bench::DropFromCache(path))
                state.SkipWithError("the file's pages could not be dropped");
            cached = double(bench::CachedBytes(path));
        }
        before = double(bench::ResidentBytes());
        ResetPeakMemory();
        const double openSeconds = cold ? OpenAsFromTheCommandLine(window, path, std::int64_t(bytes))
                                        : OpenThroughTheWindow(form, painted, path, 1, kByte, std::int64_t(bytes));
        const double endSeconds = toEnd ? GoToTheEnd(state, window, std::int64_t(bytes)) : 0;
        peak = double(bench::PeakResidentBytes());
        open += openSeconds;
        dialogs += cold ? 0 : lastDialogSeconds;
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
    if (cold)
        state.counters["cached_before_MiB"] = cached / kMiB; // of the file, as the open started: near 0
}

void BM_Open1GiB(benchmark::State& state) { OpenBigFile(state, std::uint64_t(1) << 30, false); }
void BM_Open4GiBAndGoToTheEnd(benchmark::State& state) { OpenBigFile(state, kFourGiBAnd3, true); }
void BM_Open4GiBColdAndGoToTheEnd(benchmark::State& state) { OpenBigFile(state, kFourGiBAnd3, true, true); }
BENCHMARK(BM_Open1GiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open4GiBAndGoToTheEnd)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open4GiBColdAndGoToTheEnd)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The program itself, started as `vendramo --type Byte FILE` on 4 GiB + 3
// bytes, up to its first paint that shows the file's rows. Qt's own log of
// the paints tells when that was: the window's first paint shows the empty
// document's name in the status bar, and the paint that next draws the
// name again, with the grid, is the one that shows the file. Its clock is
// the monotonic one, as steady_clock's; it counts milliseconds.
// Argument: 0 with nothing dropped (the pages the last start read are still
// cached), 1 with the file's pages dropped, 2 with every cache dropped (the
// program's libraries too; needs root).
struct ProgramPaints {
    double window = -1; // seconds from the start to the window's first paint
    double rows = -1;   // ... to the paint of the file's rows
};

ProgramPaints StartTheProgramOn(const std::string& path) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("QT_LOGGING_RULES=") && !entry.starts_with("QT_MESSAGE_PATTERN="))
            environment.emplace_back(entry);
    }
    environment.emplace_back("QT_LOGGING_RULES=qt.widgets.painting=true");
    environment.emplace_back("QT_MESSAGE_PATTERN=%{time boot} %{message}");
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = VENDRAMO_PROGRAM, type = "--type", byte = "Byte", file = path;
    char* argv[] = {program.data(), type.data(), byte.data(), file.data(), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        throw std::runtime_error("the program could not be started");
    }
    const double started = std::chrono::duration<double>(start.time_since_epoch()).count();

    ProgramPaints paints;
    std::string pending;
    bool nameDrawn = false, gridDrawn = false;
    int namePaints = 0;
    char chunk[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (paints.rows < 0 && std::chrono::steady_clock::now() < deadline) {
        struct pollfd wait {
            out[0], POLLIN, 0
        };
        if (::poll(&wait, 1, 1000) <= 0)
            continue;
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        if (n <= 0)
            break; // the program ended
        pending.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t eol; paints.rows < 0 && (eol = pending.find('\n')) != std::string::npos;
             pending.erase(0, eol + 1)) {
            const std::string_view line(pending.data(), eol);
            if (line.find("name=\"StatusPanel0\") at") != std::string_view::npos)
                nameDrawn = true;
            else if (line.find("name=\"qt_scrollarea_viewport\") at") != std::string_view::npos)
                gridDrawn = true;
            else if (line.find("Flushing top level") != std::string_view::npos) {
                if (nameDrawn) {
                    const double at = std::strtod(std::string(line).c_str(), nullptr) - started;
                    if (++namePaints == 1)
                        paints.window = at;
                    else if (gridDrawn)
                        paints.rows = at;
                }
                nameDrawn = gridDrawn = false;
            }
        }
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    return paints;
}

void BM_Start4GiBProgram(benchmark::State& state) {
    const std::string path = bench::TypedFile(kFourGiBAnd3, 1);
    const auto caches = state.range(0);
    double window = 0, rows = 0, cached = 0;
    for (auto _ : state) {
        if ((caches == 1 && !bench::DropFromCache(path)) || (caches == 2 && !bench::DropAllCaches())) {
            state.SkipWithError("the caches could not be dropped");
            break;
        }
        cached = double(bench::CachedBytes(path));
        const ProgramPaints paints = StartTheProgramOn(path);
        if (paints.rows < 0) {
            state.SkipWithError("the program never painted the file's rows");
            break;
        }
        window += paints.window;
        rows += paints.rows;
        state.SetIterationTime(paints.rows);
    }
    state.counters["window_ms"] = benchmark::Counter(window * 1000, benchmark::Counter::kAvgIterations);
    state.counters["rows_ms"] = benchmark::Counter(rows * 1000, benchmark::Counter::kAvgIterations);
    state.counters["cached_before_MiB"] = cached / kMiB;
    state.SetLabel(caches == 0 ? "nothing dropped" : caches == 1 ? "the file's pages dropped" : "all caches dropped");
}
BENCHMARK(BM_Start4GiBProgram)->DenseRange(0, 2)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Whether the files `a` and `b` have the same first `length` bytes (and at
// least that many), read in steps side by side.
bool SameBytes(const std::string& a, const std::string& b, std::uint64_t length) {
    const int x = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int y = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    bool same = x >= 0 && y >= 0;
    std::vector<char> xs(4u << 20), ys(4u << 20);
    for (std::uint64_t at = 0; same && at < length;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(xs.size(), length - at));
        same = ::pread(x, xs.data(), n, off_t(at)) == ssize_t(n) && ::pread(y, ys.data(), n, off_t(at)) == ssize_t(n) &&
               std::memcmp(xs.data(), ys.data(), n) == 0;
        at += n;
    }
    if (x >= 0)
        ::close(x);
    if (y >= 0)
        ::close(y);
    return same;
}

// The last `count` bytes of a file (fewer when it is shorter).
std::string LastBytes(const std::string& path, std::uint64_t count) {
    const std::uint64_t size = std::filesystem::file_size(path);
    const std::uint64_t from = size - std::min(size, count);
    std::string bytes(size - from, '\0');
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(from));
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return in ? bytes : std::string();
}

// Whether `saved` holds the bytes of `original` with only the last one
// changed, to `last`.
bool SameButTheLastByte(const std::string& original, const std::string& saved, unsigned char last) {
    const std::uint64_t size = std::filesystem::file_size(original);
    const std::string ends = LastBytes(original, 1) + LastBytes(saved, 1);
    return std::filesystem::file_size(saved) == size && ends.size() == 2 &&
           static_cast<unsigned char>(ends[1]) == last && static_cast<unsigned char>(ends[0]) != last &&
           SameBytes(original, saved, size - 1);
}

// Whether the table file `saved` holds the lines of `original` with only the
// last line's value changed, to `value`: the same bytes up to that line's
// "=", then the value and CR LF.
bool SameButTheLastValue(const std::string& original, const std::string& saved, const std::string& value) {
    const std::string tail = LastBytes(original, 64); // the last line and more
    const std::size_t equals = tail.rfind('=');
    if (equals == std::string::npos || !tail.ends_with("\r\n") || tail.find('\n', equals) != tail.size() - 1)
        return false; // no "=" in the last line
    const std::uint64_t kept = std::filesystem::file_size(original) - (tail.size() - equals - 1);
    const std::string newEnd = value + "\r\n";
    return std::filesystem::file_size(saved) == kept + newEnd.size() && tail.substr(equals + 1) != newEnd &&
           LastBytes(saved, newEnd.size()) == newEnd && SameBytes(original, saved, kept);
}

// Target: opening 4 GiB + 3 bytes, Ctrl+End, editing the last row and
// saving under another name keep the process's memory from growing with the
// file. The edit is typed into the editor over the last value: that value
// plus one, so that the saved file has the same type and only its last
// byte differs, which is checked after each save.
void BM_EditTheEndAndSaveAs4GiB(benchmark::State& state) {
    const std::string path = bench::TypedFile(kFourGiBAnd3, 1);
    const std::string saved = bench::OutputPath("edited-4GiB.nkf");
    ShownWindow window;
    TMainForm& form = window.form;
    const auto rows = std::int64_t(kFourGiBAnd3);
    double peak = 0, before = 0, save = 0;
    for (auto _ : state) {
        before = double(bench::ResidentBytes());
        ResetPeakMemory();
        const double open = OpenAsFromTheCommandLine(window, path, rows);
        const double end = GoToTheEnd(state, window, rows);
        const int value = (std::stoi(form.table().ValueAt(vendramo::RowIndex(rows - 1))) + 1) % 256;
        ValueEditor* editor = window.grid->editor();
        TypeOverValue(editor, QString::number(value));
        if (form.table().ValueAt(vendramo::RowIndex(rows - 1)) != std::to_string(value))
            state.SkipWithError("the last row was not edited");
        const double saveSeconds = SaveAsThroughTheWindow(form, saved);
        peak = std::max(peak, double(bench::PeakResidentBytes()));
        save += saveSeconds;
        state.SetIterationTime(open + end + saveSeconds);
        form.SpeedButton1Click();
        if (!SameButTheLastByte(path, saved, static_cast<unsigned char>(value)))
            state.SkipWithError("the saved file is not the opened one with its last byte changed");
        std::filesystem::remove(saved);
    }
    state.counters["save_ms"] = benchmark::Counter(save * 1000, benchmark::Counter::kAvgIterations);
    state.counters["peak_MiB"] = peak / kMiB;
    state.counters["resident_before_MiB"] = before / kMiB;
}
BENCHMARK(BM_EditTheEndAndSaveAs4GiB)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// Save As of the opened file to `saved` through the window, and dd of the
// file to `copied`, each after a sync so that neither writes out the
// other's bytes; the save goes first in even iterations. Gives back the
// seconds of each.
std::pair<double, double> SaveAsAndDdInTurn(TMainForm& form, const std::string& path, const std::string& saved,
                                            const std::string& copied, int filter, int iteration) {
    double saveSeconds = 0, ddSeconds = 0;
    for (int turn = 0; turn < 2; ++turn) {
        ::sync();
        if ((turn == 0) == (iteration % 2 == 0))
            saveSeconds = SaveAsThroughTheWindow(form, saved, filter);
        else
            ddSeconds = bench::CopyWithDd(path, copied);
    }
    return {saveSeconds, ddSeconds};
}

// Target: Save As of 4 GiB + 3 bytes of one-byte records to a new name, in
// the same width so that the records go through as they are, takes at most
// 1.3 times what dd takes to copy the same file with a sync at the end. Both
// run in each iteration, from the cache and onto the same disk, each after
// a sync so that neither writes out the other's bytes; the first to run
// alternates. The save is timed from the name given to the type report.
// Opens `path` with `open`, saves it as itself with `filter` against dd of
// it, in turn, and checks the saved file with `savedWell`.
void SaveAsAgainstDd(benchmark::State& state, const std::string& path, int filter,
                     const std::function<void(ShownWindow&)>& open,
                     const std::function<bool(const std::string&)>& savedWell) {
    const std::string extension = filter == kTableFilter ? ".nkw" : ".nkf";
    const std::string saved = bench::OutputPath(("saved" + extension).c_str());
    const std::string copied = bench::OutputPath(("dd" + extension).c_str());
    bench::ReadIntoCache(path);
    ShownWindow window;
    double save = 0, dd = 0;
    int iteration = 0;
    for (auto _ : state) {
        open(window);
        const auto [saveSeconds, ddSeconds] = SaveAsAndDdInTurn(window.form, path, saved, copied, filter, iteration);
        ++iteration;
        if (!savedWell(saved))
            state.SkipWithError("the saved file is not the opened one");
        save += saveSeconds;
        dd += ddSeconds;
        state.SetIterationTime(saveSeconds);
        window.form.SpeedButton1Click();
        std::filesystem::remove(saved);
        std::filesystem::remove(copied);
    }
    state.counters["save_ms"] = benchmark::Counter(save * 1000, benchmark::Counter::kAvgIterations);
    state.counters["dd_ms"] = benchmark::Counter(dd * 1000, benchmark::Counter::kAvgIterations);
    state.counters["save_per_dd"] = save / dd;
}

void BM_SaveAs4GiBAgainstDd(benchmark::State& state) {
    const std::string path = bench::TypedFile(kFourGiBAnd3, 1);
    SaveAsAgainstDd(
        state, path, kTypedFilter,
        [&](ShownWindow& window) { OpenAsFromTheCommandLine(window, path, std::int64_t(kFourGiBAnd3)); },
        [](const std::string& saved) { return std::filesystem::file_size(saved) == kFourGiBAnd3; });
}
BENCHMARK(BM_SaveAs4GiBAgainstDd)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// Save over an 8 MiB file of one-byte records that has a second hard link,
// so that the save writes into the file itself; row 1 set to 300 makes the
// records two bytes wide. Each iteration starts from a fresh copy with its
// link. Timed from Save to the type report; checked: both names still one
// file, of twice the size, starting with 300.
void BM_SaveInPlaceWidening8MiB(benchmark::State& state) {
    constexpr std::uint64_t kBytes = 8u << 20;
    const std::string source = bench::TypedFile(kBytes, 1);
    const std::string path = bench::OutputPath("in-place.nkf");
    const std::string link = bench::OutputPath("in-place-link.nkf");
    ShownWindow window;
    double save = 0;
    for (auto _ : state) {
        std::filesystem::remove(link);
        std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::create_hard_link(path, link);
        OpenAsFromTheCommandLine(window, path, std::int64_t(kBytes));
        window.form.table().SetValue(vendramo::GridRow(1), "300");
        const double seconds = SaveWithReport(window.form);
        save += seconds;
        state.SetIterationTime(seconds);
        window.form.SpeedButton1Click();
        unsigned char first[2] = {};
        std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(first), 2);
        if (!std::filesystem::equivalent(path, link) || std::filesystem::hard_link_count(path) != 2 ||
            std::filesystem::file_size(path) != 2 * kBytes || first[0] != (300 & 0xff) || first[1] != (300 >> 8))
            state.SkipWithError("the save did not widen the records in place");
    }
    std::filesystem::remove(link);
    std::filesystem::remove(path);
    state.counters["save_ms"] = benchmark::Counter(save * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SaveInPlaceWidening8MiB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Copying ten million selected rows to the clipboard, through the window's
// Select All and Copy, against the table file's save of the same rows (the
// core's save: the text written, synced and put in place), in the same run.
// The copy must take at most 1.5 times the save.
void BM_CopyAgainstTableSave(benchmark::State& state) {
    const std::string path = bench::TypedFile(kRows, 2);
    const std::string out = bench::OutputPath("copied.nkw");
    ShownWindow window;
    TMainForm& form = window.form;
    form.table().LoadRecords(vendramo::ReadRecords(path, 2));
    form.findChild<QAction*>(QStringLiteral("SelectAllItem"))->trigger();
    double copy = 0, save = 0;
    qsizetype copiedBytes = 0;
    for (auto _ : state) {
        QApplication::clipboard()->clear();
        auto start = std::chrono::steady_clock::now();
        form.findChild<QAction*>(QStringLiteral("CopyItem"))->trigger();
        const double copied = SecondsSince(start);
        copiedBytes = QApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")).size();
        start = std::chrono::steady_clock::now();
        vendramo::WriteTableFile(form.table(), out);
        const double saved = SecondsSince(start);
        copy += copied;
        save += saved;
        state.SetIterationTime(copied);
    }
    state.counters["copy_s"] = copy / static_cast<double>(state.iterations());
    state.counters["table_save_s"] = save / static_cast<double>(state.iterations());
    state.counters["copy_per_save"] = copy / save;
    state.counters["copied_MB"] = static_cast<double>(copiedBytes) / 1e6;
    form.setModified(false);
    std::filesystem::remove(out);
}
BENCHMARK(BM_CopyAgainstTableSave)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// --- A table file of 150 million lines -------------------------------------
// "key=value" CR LF, keys 1 to 150,000,000: about 2.4 GB, what Save As table
// writes for 300 MB of two-byte records. The names have "1G" in them: they
// run only when a filter asks for them.

constexpr std::int64_t kTableLines = 150'000'000;

// Opens the table file as `vendramo FILE.nkw` does, up to its rows painted.
double OpenTheTable(ShownWindow& window, const std::string& path) {
    return OpenAsFromTheCommandLine(window, path, kTableLines, 0);
}

// The floor of the open: every line break of the file found with memchr,
// one call per line, as a C program would. Over a read-only mapping of the
// file: with the file cached that was faster here than read() in 4 MiB steps
// into one reused buffer (huge pages advised or not), which copies every byte
// once more. Gives back the number of line breaks.
std::uint64_t LineBreaks(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
    void* map = fd < 0 ? MAP_FAILED : ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (fd >= 0)
        ::close(fd);
    if (map == MAP_FAILED)
        throw std::runtime_error("the file could not be mapped");
    const char* at = static_cast<const char*>(map);
    const char* const end = at + size;
    std::uint64_t breaks = 0;
    while (const void* found = std::memchr(at, '\n', std::size_t(end - at))) {
        ++breaks;
        at = static_cast<const char*>(found) + 1;
    }
    ::munmap(map, size);
    return breaks;
}

// Target: the open of the cached table file, as from the command line, up to
// its rows painted, takes at most 1.5 times the C pass that finds its line
// breaks, both timed in each iteration (which runs first alternates); then
// Ctrl+End to its paint at most 0.1 s. Memory: the peak while the file opens
// and goes to the end stays within what was resident before, plus 64 MiB
// and 8 bytes per 64 lines.
// With `cold`, both passes start with the file's pages dropped from the
// system's cache: the open then reads it from the disk, as after a reboot.
void OpenTable150MLinesAgainstLineBreaks(benchmark::State& state, bool cold) {
    const std::string path = bench::TableFile(kTableLines);
    ShownWindow window;
    double open = 0, breaks = 0, end = 0, peak = 0, before = 0;
    int iteration = 0;
    for (auto _ : state) {
        if (!cold)
            bench::ReadIntoCache(path);
        double openSeconds = 0, breaksSeconds = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if (cold && !bench::DropFromCache(path))
                state.SkipWithError("the file's pages could not be dropped");
            if ((turn == 0) == (iteration % 2 == 0)) {
                const auto start = std::chrono::steady_clock::now();
                if (LineBreaks(path) != std::uint64_t(kTableLines))
                    state.SkipWithError("the C pass found another number of lines");
                breaksSeconds = SecondsSince(start);
            } else {
                before = double(bench::ResidentBytes());
                ResetPeakMemory();
                openSeconds = OpenTheTable(window, path);
                end += GoToTheEnd(state, window, kTableLines);
                peak = std::max(peak, double(bench::PeakResidentBytes()));
                window.form.SpeedButton1Click(); // New: lets go of the file
            }
        }
        ++iteration;
        open += openSeconds;
        breaks += breaksSeconds;
        state.SetIterationTime(openSeconds);
    }
    state.counters["open_ms"] = benchmark::Counter(open * 1000, benchmark::Counter::kAvgIterations);
    state.counters["breaks_ms"] = benchmark::Counter(breaks * 1000, benchmark::Counter::kAvgIterations);
    state.counters["open_per_breaks"] = open / breaks;
    state.counters["ctrl_end_ms"] = benchmark::Counter(end * 1000, benchmark::Counter::kAvgIterations);
    state.counters["peak_MiB"] = peak / kMiB;
    state.counters["resident_before_MiB"] = before / kMiB;
    state.counters["limit_MiB"] = (before + 8.0 * double(kTableLines) / 64) / kMiB + 64;
}
void BM_OpenTable150MLines1GAgainstLineBreaks(benchmark::State& state) {
    OpenTable150MLinesAgainstLineBreaks(state, false);
}
void BM_OpenTable150MLines1GColdAgainstLineBreaks(benchmark::State& state) {
    OpenTable150MLinesAgainstLineBreaks(state, true);
}
BENCHMARK(BM_OpenTable150MLines1GAgainstLineBreaks)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTable150MLines1GColdAgainstLineBreaks)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// Target: Save As of the opened table file to a new name, as a table file,
// takes at most 1.3 times what dd takes to copy the same file with a sync at
// the end; both run in each iteration as in BM_SaveAs4GiBAgainstDd. Nothing
// was edited, so the saved file must be the original byte for byte.
void BM_SaveTable150MLines1GAgainstDd(benchmark::State& state) {
    const std::string path = bench::TableFile(kTableLines);
    const std::uint64_t size = std::filesystem::file_size(path);
    SaveAsAgainstDd(
        state, path, kTableFilter, [&](ShownWindow& window) { OpenTheTable(window, path); },
        [&](const std::string& saved) {
            return std::filesystem::file_size(saved) == size && SameBytes(path, saved, size);
        });
}
BENCHMARK(BM_SaveTable150MLines1GAgainstDd)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// Target, run in a 1 GiB memory cgroup (tools/in-memory-cgroup.sh): the
// table file opens, its last value is edited through the value editor (the
// last value plus one) and it is saved as a table file under another name
// with no out-of-memory kill; the saved file is the original with only the
// last line's value changed.
void BM_EditTheEndAndSaveTable150MLines1G(benchmark::State& state) {
    const std::string path = bench::TableFile(kTableLines);
    const std::string saved = bench::OutputPath("edited-150M.nkw");
    ShownWindow window;
    TMainForm& form = window.form;
    const vendramo::RowIndex last(kTableLines - 1);
    double peak = 0, before = 0, save = 0;
    for (auto _ : state) {
        before = double(bench::ResidentBytes());
        ResetPeakMemory();
        const double open = OpenTheTable(window, path);
        const double end = GoToTheEnd(state, window, kTableLines);
        const std::string value = std::to_string(std::stoll(form.table().ValueAt(last)) + 1);
        ValueEditor* editor = window.grid->editor();
        TypeOverValue(editor, QString::fromStdString(value));
        if (form.table().ValueAt(last) != value)
            state.SkipWithError("the last row was not edited");
        const double saveSeconds = SaveAsThroughTheWindow(form, saved, kTableFilter);
        peak = std::max(peak, double(bench::PeakResidentBytes()));
        save += saveSeconds;
        state.SetIterationTime(open + end + saveSeconds);
        form.SpeedButton1Click();
        if (!SameButTheLastValue(path, saved, value))
            state.SkipWithError("the saved file is not the opened one with its last value changed");
        std::filesystem::remove(saved);
    }
    state.counters["save_ms"] = benchmark::Counter(save * 1000, benchmark::Counter::kAvgIterations);
    state.counters["peak_MiB"] = peak / kMiB;
    state.counters["resident_before_MiB"] = before / kMiB;
}
BENCHMARK(BM_EditTheEndAndSaveTable150MLines1G)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitApplication();
    return bench::RunLeavingOut1G(argc, argv);
}
