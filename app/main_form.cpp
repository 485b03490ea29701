#include "app/main_form.h"

#include "app/file_notice_bar.h"
#include "app/go_to_row.h"
#include "app/long_work.h"
#include "app/messages.h"
#include "app/row_commands.h"
#include "app/search_commands.h"
#include "app/selection_figures_label.h"
#include "app/status_panels.h"
#include "app/view_panes.h"
#include "dialogs/help_form.h"
#include "dialogs/window_placement.h"
#include "views/grid/value_grid.h"
#include "views/overview/overview_strip.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QResizeEvent>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

// The icons live in the app library; a static library's resources are only
// linked in when something asks for them by name.
static void loadIcons() {
    static const bool loaded = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)loaded;
}

namespace {

const char* const kTitle = "Vendramo";

// The window's outer size at first show, and the least it may shrink to.
constexpr QSize kDesignSize(277, 295);
constexpr QSize kMinimumSize(220, 145);
// Status panel 0 follows the window's width, leaving this much to panel 1.
constexpr int kPanel1Room = 77;

QFont formFont() {
    const QString classic = QStringLiteral("MS Sans Serif");
    if (QFontDatabase::families().contains(classic)) {
        QFont font(classic);
        font.setPixelSize(11);
        return font;
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

} // namespace

void InitApplication() {
    // The title comes from the application name alone: a display name set
    // of its own would be appended by Qt to every window's caption on X11
    // ("Выберите тип файла — Vendramo").
    QApplication::setApplicationName(QString::fromLatin1(kTitle));
    QApplication::setApplicationVersion(QString::fromLatin1(TMainForm::Version));
    loadIcons();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vendramo.svg")));
}

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    loadIcons();
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QString::fromLatin1(kTitle));
    setFont(formFont());
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);

    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildSpeedBar();
    column->addWidget(SpeedBar);
    NoticeBar = new FileNoticeBar(client);
    column->addWidget(NoticeBar);
    files_.TellNewsIn(NoticeBar, [this](const QString& name, int typeCode) {
        messages::RunCommand([&] { files_.OpenAgain(name, typeCode); });
    });
    ValueList = new ValueGrid(table_, client);
    ValueList->setCommandRunner(&messages::RunCommand);
    connect(ValueList, &ValueGrid::goToRowAsked, this,
            [this] { messages::RunCommand([this] { AskRowAndGo(*ValueList); }); });
    panes_ = std::make_unique<ViewPanes>(table_, *ValueList, *client);
    column->addWidget(&panes_->Area(), 1);
    SelectionFigures = new SelectionFiguresLabel(
        table_, *ValueList, [this] { return panes_->Overview().summaries(); }, client);
    column->addWidget(SelectionFigures);
    setCentralWidget(client);

    buildMenus();
    StatusBar = new StatusPanels(this);
    setStatusBar(StatusBar);
    search_ = std::make_unique<SearchCommands>(*this, table_, *ValueList, *StatusBar);
    rows_ = std::make_unique<RowCommands>(*this, table_, *ValueList);
    showDocument();
    buildKeys();
    // The window hears the table's change event and its history's changes.
    table_.Subscribe(*this);

    setMinimumSize(kMinimumSize);
    resize(kDesignSize);
    placement_ = new FirstPlacement(*this, kDesignSize);
    connect(placement_, &FirstPlacement::sized, this, &TMainForm::FormConstrainedResize);
    connect(placement_, &FirstPlacement::placed, this, &TMainForm::placed);
}

TMainForm::~TMainForm() {
    table_.Unsubscribe(*this);
    // The grid, the overview and the figures watch the table; let them go
    // before the table does (the figures first: they read the overview's summaries).
    delete SelectionFigures;
    SelectionFigures = nullptr;
    panes_.reset(); // the plot and the overview
    delete ValueList;
    ValueList = nullptr;
}

// --- the window's own events -----------------------------------------------

bool TMainForm::event(QEvent* e) {
    // Hovering a menu item would put its status tip over the status panels;
    // the panels belong to the document name and the Modified mark alone.
    if (e->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(e);
}

// The size rules are about the outer window, as the user sees it.
void TMainForm::FormConstrainedResize() {
    const QSize extra = FrameExtra(*this);
    const QSize least = (kMinimumSize - extra).expandedTo(QSize(1, 1));
    if (minimumSize() != least)
        setMinimumSize(least);
    StatusBar->setFirstWidth(width() + extra.width() - kPanel1Room);
}

void TMainForm::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    FormConstrainedResize();
}

bool TMainForm::isPlaced() const noexcept { return placement_->isDone(); }

// --- the document as the window shows it ---------------------------------------

void TMainForm::setDocument(const vendramo::DocumentState& document) {
    document_ = document;
    showDocument();
}

void TMainForm::setModified(bool modified) {
    document_.modified = modified;
    StatusBar->showModified(modified);
}

QString TMainForm::CurrentFileName() const { return files_.CurrentFileName(); }

void TMainForm::showDocument() {
    StatusBar->showName(files_.ShownName());
    StatusBar->showModified(document_.modified);
}

QString TMainForm::panelText(int panel) const { return StatusBar->text(panel); }

void TMainForm::setPanelText(int panel, const QString& text) { StatusBar->setText(panel, text); }

int TMainForm::panelWidth(int panel) const { return StatusBar->panelWidth(panel); }

// --- commands ----------------------------------------------------------------

// Any change to the table marks the document modified, an undo too, unless
// the change is a file being loaded.
void TMainForm::HistoryChanged() { SpeedButton11->setEnabled(table_.CanUndo()); }

void TMainForm::ValueListStringsChange() {
    if (TrackChanges)
        setModified(true);
}

// --- files: New, Open, Save, Save As, and the question before closing --------

void TMainForm::SpeedButton1Click() {
    messages::RunCommand([this] { files_.NewDocument(); });
}

void TMainForm::SpeedButton2Click() {
    messages::RunCommand([this] { files_.OpenDocument(); });
}

void TMainForm::OpenFromCommandLine(const QString& fileName, int typeCode) {
    messages::RunCommand([&] { files_.OpenFromCommandLine(fileName, typeCode); });
}

void TMainForm::SpeedButton3Click() {
    messages::RunCommand([this] {
        if (document_.modified)
            files_.SaveDocument(false);
    });
}

void TMainForm::SpeedButton4Click() {
    messages::RunCommand([this] { files_.SaveDocument(true); });
}

void TMainForm::closeEvent(QCloseEvent* e) {
    // Not while a file is being read or written: the work has the document.
    if (long_work::Busy()) {
        e->ignore();
        return;
    }
    // FormClose: the window closes only once unsaved changes are saved or
    // given up.
    bool close = false;
    messages::RunCommand([&] { close = files_.MaybeSaveChanges(); });
    if (close)
        e->accept();
    else
        e->ignore();
}

// --- find, replace and change values ---------------------------------------------

void TMainForm::FindItemClick() {
    messages::RunCommand([this] { search_->Find(); });
}

void TMainForm::FindNextItemClick() {
    if (LastSearch.isEmpty())
        return FindItemClick(); // nothing to repeat yet: ask what to find
    messages::RunCommand([this] { search_->FindNext(false); });
}

void TMainForm::FindPrevItemClick() {
    if (LastSearch.isEmpty())
        return FindItemClick();
    messages::RunCommand([this] { search_->FindNext(true); });
}

void TMainForm::ReplaceItemClick() {
    messages::RunCommand([this] { search_->Replace(); });
}

void TMainForm::ChangeValuesItemClick() {
    messages::RunCommand([this] { search_->ChangeValues(); });
}

// --- the view panes ----------------------------------------------------------------

void TMainForm::OverviewItemClick() { panes_->ShowOverview(OverviewItem->isChecked()); }

void TMainForm::PlotItemClick() { panes_->ShowPlot(PlotItem->isChecked()); }

void TMainForm::PlotSaveItemClick() {
    messages::RunCommand([this] { panes_->SavePlot(FileDialogOptions, OpenDialog.Directory); });
}

// Undo and redo step the table's history; the table tells its observers, so
// the grid shows the rows and the current row the step restored, and the
// change marks the document modified.
void TMainForm::SpeedButton11Click() {
    messages::RunCommand([this] { table_.Undo(); });
}

void TMainForm::RedoClick() {
    messages::RunCommand([this] { table_.Redo(); });
}

void TMainForm::SpeedButton12Click() {
    messages::RunCommand([] {
        messages::ShowInfo(QStringLiteral("Vendramo\nVersion %1\n\n"
                                          "An editor for typed files: headerless files of fixed-width "
                                          "integer records, shown and edited as a numbered table of values.")
                               .arg(QString::fromLatin1(Version)));
    });
}

void TMainForm::FileExitItemClick() {
    messages::RunCommand([this] { close(); });
}

THelpForm& TMainForm::helpForm() {
    if (!HelpForm)
        HelpForm = new THelpForm(this);
    return *HelpForm;
}

void TMainForm::HelpContentsItemClick() {
    messages::RunCommand([this] { helpForm().ShowContents(); });
}

void TMainForm::HelpSearchItemClick() {
    messages::RunCommand([this] { helpForm().ShowSearch(); });
}

void TMainForm::HelpHowToUseItemClick() {
    messages::RunCommand([this] { helpForm().ShowHowToUse(); });
}

void TMainForm::ReportCriticalError(std::uint8_t code) {
    const char* reason;
    switch (code) {
    case 1:
        reason = "01: невозможно найти файл ввода";
        break;
    case 255:
        reason = "0E1: данная функция недоступна в бета версии";
        break;
    default:
        reason = "00: причина неизвестна";
        break;
    }
    messages::ShowInfo(QStringLiteral("Critical error #") + QString::fromUtf8(reason) +
                       QStringLiteral(". Process stoped"));
}
