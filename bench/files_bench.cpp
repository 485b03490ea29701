// The file commands on big files, through the real window: Open of a
// 10-million-record typed file (3-byte records, which save back as they are) and of a 10-million-line table file, the
// dialogs answered at once, up to the grid painted; and Save of each back
// to its own format. Times are wall-clock.
#include "app/huge_pages.h"
#include "app/main_form.h"
#include "bench/bench_support.h"
#include "bench/paint_wait.h"
#include "dialogs/choose_type.h"
#include "tests/app/modal_answer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace {

constexpr std::uint64_t kRows = 10'000'000;

void click(TMainForm& form, const char* button) {
    QTest::mouseClick(form.findChild<QToolButton*>(QString::fromLatin1(button)), Qt::LeftButton);
}

// Opens the file through the Open command and gives back the seconds until
// the grid showed it.
double OpenThroughTheWindow(TMainForm& form, PaintWait& painted, const std::string& path, int filter) {
    ModalAnswer<QFileDialog> file([&](QFileDialog* dialog) {
        dialog->selectNameFilter(dialog->nameFilters().value(filter - 1));
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(path));
        static_cast<QDialog*>(dialog)->accept();
    });
    ModalAnswer<TChooseType> type([](TChooseType* chooser) {
        chooser->findChild<QComboBox*>(QStringLiteral("TypesList"))->setCurrentIndex(4); // Integer: 3-byte records
        QTest::mouseClick(chooser->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    });
    const auto start = std::chrono::steady_clock::now();
    painted.reset();
    click(form, "SpeedButton2");
    painted.wait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (form.table().Count() != static_cast<std::int64_t>(kRows))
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

void Run(benchmark::State& state, const std::string& source, int filter, bool save) {
    // Work on a copy: saving replaces the file.
    const std::string path = source + (filter == 2 ? ".copy.nkw" : ".copy.nkf");
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    TMainForm form;
    form.FileDialogOptions = QFileDialog::DontUseNativeDialog;
    form.show();
    QTest::qWaitForWindowExposed(&form);
    auto* grid = form.findChild<QAbstractItemView*>(QStringLiteral("ValueList"));
    PaintWait painted(grid->viewport());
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

} // namespace

int main(int argc, char** argv) {
    RestartWithHugePages(argv); // as the program itself starts
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
