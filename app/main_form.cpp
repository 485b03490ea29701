#include "app/main_form.h"

#include "app/go_to_row.h"
#include "app/messages.h"
#include "grid/value_grid.h"
#include "grid/overview_strip.h"
#include "dialogs/help_form.h"
#include "dialogs/row_number_dialog.h"
#include "document/number_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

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
// How long a window manager may take to frame the window, how often its
// place is checked afterwards, and how many times.
constexpr int kFrameWait = 1500;
constexpr int kPlaceCheckInterval = 50;
constexpr int kPlaceChecks = 40;

// Hints ("short|long" on the toolbar, the long text alone on menu items)
// are kept with their items for whoever wants them; the window shows none
// of them, apart from SpeedButton5's tooltip.
const char* const kHintProperty = "hint";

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

// The status bar's panels: fixed-width panels side by side, the last one
// taking whatever is left. A box layout would make panel 0's width a minimum
// for the whole window, which would stop the window shrinking back after it
// was widened; here a panel wider than the bar is simply cut off.
class StatusPanelRow : public QWidget {
public:
    explicit StatusPanelRow(QWidget* parent) : QWidget(parent) {
        for (int i = 0; i < 2; ++i) {
            auto* panel = new QLabel(this);
            panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
            panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            panel->setMargin(1);
            panel->setIndent(2);
            panel->setTextFormat(Qt::PlainText);
            panels_[i] = panel;
        }
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    QLabel* panel(int i) const { return panels_[i]; }

    void setFirstWidth(int width) {
        firstWidth_ = std::max(0, width);
        placePanels();
    }

    QSize sizeHint() const override { return {firstWidth_, panels_[0]->sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {0, panels_[0]->sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent*) override { placePanels(); }

private:
    static constexpr int kGap = 2;

    void placePanels() {
        const int h = height();
        panels_[0]->setGeometry(0, 0, firstWidth_, h);
        const int x = firstWidth_ + kGap;
        panels_[1]->setGeometry(x, 0, std::max(0, width() - x), h);
    }

    QLabel* panels_[2] = {};
    int firstWidth_ = 200;
};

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
    ValueList = new ValueGrid(table_, client);
    connect(ValueList, &ValueGrid::tableChanged, this, &TMainForm::ValueListStringsChange);
    ValueList->setCommandRunner(&messages::RunCommand);
    connect(ValueList, &ValueGrid::goToRowAsked, this, [this] {
        messages::RunCommand([this] { AskRowAndGo(*ValueList); });
    });
    buildOverview();
    auto* side = new QHBoxLayout;
    side->setSpacing(0);
    side->addWidget(ValueList, 1);
    side->addWidget(ValueOverview);
    column->addLayout(side, 1);
    setCentralWidget(client);

    buildMenus();
    buildStatusBar();
    buildHistory();

    setMinimumSize(kMinimumSize);
    resize(kDesignSize);

    placeCheck_.setInterval(kPlaceCheckInterval);
    connect(&placeCheck_, &QTimer::timeout, this, &TMainForm::checkPlace);
}

TMainForm::~TMainForm() {
    table_.SetHistoryListener({});
    // The grid and the overview watch the table; let them go before the table does.
    delete ValueOverview;
    ValueOverview = nullptr;
    delete ValueList;
    ValueList = nullptr;
}

void TMainForm::buildSpeedBar() {
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("SpeedBar"));
    bar->setFrameStyle(QFrame::Panel | QFrame::Raised);
    bar->setLineWidth(1);
    bar->setFixedHeight(33);
    SpeedBar = bar;

    struct Button {
        QToolButton*& button;
        const char* name;
        int x;
        const char* hint;
        const char* theme;
        const char* icon;
    };
    const Button buttons[] = {
        {SpeedButton1, "SpeedButton1", 8, "Создать|Создать новый документ", "document-new", "new"},
        {SpeedButton2, "SpeedButton2", 32, "Открыть|Открыть существующий документ", "document-open", "open"},
        {SpeedButton3, "SpeedButton3", 56, "Сохранить|Сохранить документ", "document-save", "save"},
        {SpeedButton4, "SpeedButton4", 80, "Сохранить как...|Сохранить документ под другим именем",
         "document-save-as", "save-as"},
        {SpeedButton5, "SpeedButton5", 113, "Добавить строку|Создать новую строку", "list-add", "add-row"},
        {SpeedButton11, "SpeedButton11", 146, "Отменить|Отменить последнее действие", "edit-undo", "undo"},
        {SpeedButton12, "SpeedButton12", 179, "О программе|Информация о программе", "help-about", "about"},
    };
    for (const Button& b : buttons) {
        auto* button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setAutoRaise(false);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setGeometry(b.x, 4, 25, 25);
        button->setIconSize(QSize(20, 20));
        button->setIcon(QIcon::fromTheme(QString::fromLatin1(b.theme),
                                         QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(b.icon)))));
        button->setProperty(kHintProperty, QString::fromUtf8(b.hint));
        b.button = button;
    }
    SpeedButton5->setToolTip(QStringLiteral("Добавить строку"));
    SpeedButton11->setEnabled(false); // until there is something to undo

    connect(SpeedButton1, &QToolButton::clicked, this, &TMainForm::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TMainForm::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TMainForm::SpeedButton3Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TMainForm::SpeedButton4Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &TMainForm::SpeedButton5Click);
    connect(SpeedButton11, &QToolButton::clicked, this, &TMainForm::SpeedButton11Click);
    connect(SpeedButton12, &QToolButton::clicked, this, &TMainForm::SpeedButton12Click);
}

void TMainForm::buildMenus() {
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    // Menus keep the system's menu font, not the window's.
    MainMenu->setFont(QApplication::font("QMenuBar"));
    setMenuBar(MainMenu);

    auto menu = [](QWidget* owner, const char* name, const char* caption) {
        auto* m = new QMenu(QString::fromUtf8(caption), owner);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Action"));
        return m;
    };
    // Items carry access keys; only the commands on rows by their values
    // have the keys people know from other programs.
    auto item = [](QMenu* m, const char* name, const char* caption, const char* hint, QKeySequence keys = {}) {
        QAction* a = m->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setProperty(kHintProperty, QString::fromUtf8(hint));
        a->setShortcut(keys);
        return a;
    };
    auto separator = [](QMenu* m, const char* name) {
        QAction* a = m->addSeparator();
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };

    FileMenu = menu(this, "FileMenu", "&Файл");
    FileNewItem = item(FileMenu, "FileNewItem", "&Создать", "Создать новый документ");
    FileOpenItem = item(FileMenu, "FileOpenItem", "&Открыть...", "Открыть существующий документ");
    FileSaveItem = item(FileMenu, "FileSaveItem", "Со&хранить", "Созранить теущий документ");
    FileSaveAsItem = item(FileMenu, "FileSaveAsItem", "Сохранить &как...",
                          "Сохранить текущий документ под другим именем");
    N4 = separator(FileMenu, "N4");
    FileExitItem = item(FileMenu, "FileExitItem", "В&ыход", "Выйти из программы");
    MainMenu->addMenu(FileMenu);

    TableMenu = menu(this, "TableMenu", "&Таблица");
    AddString = menu(TableMenu, "AddString", "&Добавить строку в");
    AddEnd = item(AddString, "AddEnd", "Конец таблицы", "");
    AddTop = item(AddString, "AddTop", "Начало таблицы", "");
    AddPos = item(AddString, "AddPos", "Позицию...", "");
    TableMenu->addMenu(AddString);
    DelString = item(TableMenu, "DelString", "&Удалить строку...", "");
    N5 = separator(TableMenu, "N5");
    FindItem = item(TableMenu, "FindItem", "&Найти...", "Найти значение", QKeySequence(Qt::CTRL | Qt::Key_F));
    FindNextItem = item(TableMenu, "FindNextItem", "Найти да&лее", "Найти следующее значение", QKeySequence(Qt::Key_F3));
    FindPrevItem = item(TableMenu, "FindPrevItem", "Найти р&анее", "Найти предыдущее значение",
                        QKeySequence(Qt::SHIFT | Qt::Key_F3));
    N6 = separator(TableMenu, "N6");
    SelectAllItem = item(TableMenu, "SelectAllItem", "Выделить &всё", "Выделить все строки",
                         QKeySequence(Qt::CTRL | Qt::Key_A));
    CopyItem = item(TableMenu, "CopyItem", "&Копировать", "Копировать выделенные строки",
                    QKeySequence(Qt::CTRL | Qt::Key_C));
    PasteItem = item(TableMenu, "PasteItem", "В&ставить", "Вставить значения с текущей строки",
                     QKeySequence(Qt::CTRL | Qt::Key_V));
    N7 = separator(TableMenu, "N7");
    OverviewItem = item(TableMenu, "OverviewItem", "Обзор значений", "Показать или скрыть обзор значений таблицы");
    OverviewItem->setCheckable(true);
    OverviewItem->setChecked(!ValueOverview->isHidden());
    MainMenu->addMenu(TableMenu);

    HelpMenu = menu(this, "HelpMenu", "&Справка");
    HelpContentsItem = item(HelpMenu, "HelpContentsItem", "&Contents", "Display the help contents screen");
    HelpSearchItem = item(HelpMenu, "HelpSearchItem", "&Search for Help On...", "Search help file for a topic");
    HelpHowToUseItem = item(HelpMenu, "HelpHowToUseItem", "&How to Use Help", "Help on using the help system");
    N3 = separator(HelpMenu, "N3");
    HelpAboutItem = item(HelpMenu, "HelpAboutItem", "О прог&рамме...", "Информация о программе");
    MainMenu->addMenu(HelpMenu);

    connect(FileNewItem, &QAction::triggered, this, &TMainForm::SpeedButton1Click);
    connect(FileOpenItem, &QAction::triggered, this, &TMainForm::SpeedButton2Click);
    connect(FileSaveItem, &QAction::triggered, this, &TMainForm::SpeedButton3Click);
    connect(FileSaveAsItem, &QAction::triggered, this, &TMainForm::SpeedButton4Click);
    connect(FileExitItem, &QAction::triggered, this, &TMainForm::FileExitItemClick);
    connect(AddEnd, &QAction::triggered, this, &TMainForm::SpeedButton5Click);
    connect(AddTop, &QAction::triggered, this, &TMainForm::AddTopClick);
    connect(AddPos, &QAction::triggered, this, &TMainForm::AddPosClick);
    connect(DelString, &QAction::triggered, this, &TMainForm::DelStringClick);
    connect(FindItem, &QAction::triggered, this, &TMainForm::FindItemClick);
    connect(FindNextItem, &QAction::triggered, this, &TMainForm::FindNextItemClick);
    connect(FindPrevItem, &QAction::triggered, this, &TMainForm::FindPrevItemClick);
    connect(SelectAllItem, &QAction::triggered, this, &TMainForm::SelectAllItemClick);
    connect(CopyItem, &QAction::triggered, this, &TMainForm::CopyItemClick);
    connect(PasteItem, &QAction::triggered, this, &TMainForm::PasteItemClick);
    connect(OverviewItem, &QAction::triggered, this, &TMainForm::OverviewItemClick);
    connect(HelpContentsItem, &QAction::triggered, this, &TMainForm::HelpContentsItemClick);
    connect(HelpSearchItem, &QAction::triggered, this, &TMainForm::HelpSearchItemClick);
    connect(HelpHowToUseItem, &QAction::triggered, this, &TMainForm::HelpHowToUseItemClick);
    connect(HelpAboutItem, &QAction::triggered, this, &TMainForm::SpeedButton12Click);
}

// One command of the window's undo stack stands for one step of the table's
// history; the table keeps what the step changed.
class TableStep : public QUndoCommand {
public:
    explicit TableStep(TMainForm& form) : form_(form) {}

    void undo() override { run(&vendramo::ValueTable::Undo); }
    void redo() override { run(&vendramo::ValueTable::Redo); }

private:
    void run(bool (vendramo::ValueTable::*step)()) {
        // Pushed or moved while the stack follows the table: done already.
        if (form_.mirroring_)
            return;
        const QScopedValueRollback<bool> mirroring(form_.mirroring_, true);
        messages::RunCommand([&] { (form_.table_.*step)(); });
    }

    TMainForm& form_;
};

void TMainForm::buildHistory() {
    UndoStack = new QUndoStack(this);
    UndoStack->setObjectName(QStringLiteral("UndoStack"));
    connect(UndoStack, &QUndoStack::canUndoChanged, SpeedButton11, &QWidget::setEnabled);
    table_.SetHistoryListener([this] { followHistory(); });

    // Undo belongs to the grid and its editor; redo to the whole window. The
    // keys are shortcuts of their own: no menu item carries one.
    UndoKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), ValueList, nullptr, nullptr,
                            Qt::WidgetWithChildrenShortcut);
    UndoKey->setObjectName(QStringLiteral("UndoKey"));
    connect(UndoKey, &QShortcut::activated, this, &TMainForm::SpeedButton11Click);
    RedoKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), this, nullptr, nullptr, Qt::WindowShortcut);
    RedoKey->setObjectName(QStringLiteral("RedoKey"));
    connect(RedoKey, &QShortcut::activated, this, &TMainForm::RedoClick);
    RedoKey2 = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), this, nullptr, nullptr,
                             Qt::WindowShortcut);
    RedoKey2->setObjectName(QStringLiteral("RedoKey2"));
    connect(RedoKey2, &QShortcut::activated, this, &TMainForm::RedoClick);
}

// Brings the undo stack in line with the table's history after a change:
// one step more, one undone or redone, a typing step that came to nothing,
// or, for anything else, built again.
void TMainForm::followHistory() {
    if (mirroring_)
        return;
    const QScopedValueRollback<bool> mirroring(mirroring_, true);
    const auto& history = table_.History();
    const int undo = static_cast<int>(history.UndoCount());
    const int total = undo + static_cast<int>(history.RedoCount());
    const int index = UndoStack->index();
    const int count = UndoStack->count();
    if (index == undo && count == total)
        return;
    if (undo == index + 1 && total == undo) {
        UndoStack->push(new TableStep(*this));
    } else if (count == total && undo == index - 1) {
        UndoStack->undo();
    } else if (count == total && undo == index + 1) {
        UndoStack->redo();
    } else if (index == count && undo == index - 1 && total == undo) {
        // The step was dropped: an obsolete command leaves the stack when undone.
        const_cast<QUndoCommand*>(UndoStack->command(index - 1))->setObsolete(true);
        UndoStack->undo();
    } else {
        UndoStack->clear();
        for (int i = 0; i < total; ++i)
            UndoStack->push(new TableStep(*this));
        UndoStack->setIndex(undo);
    }
}

void TMainForm::buildStatusBar() {
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setFont(QApplication::font("QStatusBar"));
    StatusBar->setSizeGripEnabled(true);
    StatusBar->setFixedHeight(24);
    StatusPanels = new StatusPanelRow(StatusBar);
    StatusPanels->setObjectName(QStringLiteral("StatusPanels"));
    StatusBar->addWidget(StatusPanels, 1);
    setStatusBar(StatusBar);
    setPanelText(0, QStringLiteral("noname.nkf"));
    setPanelText(1, QString());
}

QString TMainForm::panelText(int panel) const { return StatusPanels->panel(panel)->text(); }

void TMainForm::setPanelText(int panel, const QString& text) { StatusPanels->panel(panel)->setText(text); }

int TMainForm::panelWidth(int panel) const { return StatusPanels->panel(panel)->width(); }

// --- the window's own events -----------------------------------------------

bool TMainForm::event(QEvent* e) {
    // Hovering a menu item would put its status tip over the status panels;
    // the panels belong to the document name and the Modified mark alone.
    if (e->type() == QEvent::StatusTip)
        return true;
    // An X11 window manager frames the window only after it is shown, with
    // no event of its own to say so; the frame counts towards the design
    // size, so the first placing is done again once the frame is there.
    if (framePending_) {
        const auto type = e->type();
        if ((type == QEvent::Paint || type == QEvent::Move || type == QEvent::Resize ||
             type == QEvent::WindowActivate) &&
            !frameExtra().isNull()) {
            framePending_ = false;
            QMetaObject::invokeMethod(this, [this] { placeAtDesignSize(); }, Qt::QueuedConnection);
        }
    }
    return QMainWindow::event(e);
}

// How much the window manager's frame adds to the client area. The size
// rules below are about the outer window, as the user sees it. Asked of the
// platform window each time: the widget's own idea of its frame is refreshed
// only now and then.
QSize TMainForm::frameExtra() const {
    if (const QWindow* window = windowHandle()) {
        const QMargins frame = window->frameMargins();
        return {std::max(0, frame.left() + frame.right()), std::max(0, frame.top() + frame.bottom())};
    }
    return {};
}

void TMainForm::FormConstrainedResize() {
    const QSize least = (kMinimumSize - frameExtra()).expandedTo(QSize(1, 1));
    if (minimumSize() != least)
        setMinimumSize(least);
    StatusPanels->setFirstWidth(width() + frameExtra().width() - kPanel1Room);
}

void TMainForm::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    FormConstrainedResize();
}

void TMainForm::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    placeAtDesignSize();
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        // Nothing will frame the window: where it is now is where it stays.
        QMetaObject::invokeMethod(this, [this] { notePlaced(); }, Qt::QueuedConnection);
    } else {
        // A display without a window manager frames nothing either.
        QTimer::singleShot(kFrameWait, this, [this] {
            if (framePending_)
                notePlaced();
        });
    }
}

void TMainForm::placeAtDesignSize() {
    const QSize extra = frameExtra();
    framePending_ = extra.isNull();
    resize(kDesignSize - extra);
    if (QScreen* where = screen()) {
        const QRect desk = where->availableGeometry();
        frameCorner_ = QPoint(desk.x() + (desk.width() - kDesignSize.width()) / 2,
                              desk.y() + (desk.height() - kDesignSize.height()) / 2);
        moveFrameTo(frameCorner_);
    }
    FormConstrainedResize();
    if (!framePending_) {
        // The window manager may still move the window as it finishes
        // framing it, or may not have heard of the move yet; the place is
        // checked until it holds.
        placeChecksLeft_ = kPlaceChecks;
        placeCheck_.start();
    }
}

// Puts the frame's outer corner at `corner`. The client area is placed from
// the frame the window system reports now: QWidget::move() would use the
// frame it last heard of, which just after framing is often none.
void TMainForm::moveFrameTo(QPoint corner) {
    QWindow* window = windowHandle();
    if (!window || frameExtra().isNull()) {
        move(corner);
        return;
    }
    const QMargins frame = window->frameMargins();
    window->setPosition(corner + QPoint(frame.left(), frame.top()));
}

void TMainForm::checkPlace() {
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (geometry().topLeft() == frameCorner_ + QPoint(frame.left(), frame.top())) {
        placeCheck_.stop();
        notePlaced();
    } else if (--placeChecksLeft_ > 0) {
        moveFrameTo(frameCorner_);
    } else {
        placeCheck_.stop(); // the window manager will not have it there
        notePlaced();
    }
}

void TMainForm::notePlaced() {
    if (placed_)
        return;
    placed_ = true;
    emit placed();
}

// --- commands ----------------------------------------------------------------

void TMainForm::ValueListStringsChange() {
    if (TrackChanges)
        setPanelText(1, QStringLiteral("Modified"));
}

void TMainForm::SpeedButton1Click() {
    messages::RunCommand([this] {
        if (!MaybeSaveChanges())
            return;
        table_.NewDocument(); // with an empty history
        watch_.Forget();
        setPanelText(0, QStringLiteral("Noname.nkf"));
        setPanelText(1, QString());
        SaveDialog.FileName = QStringLiteral("noname");
        TrackChanges = true;
        CurrentFileName = QStringLiteral("noname.nkf");
    });
}

void TMainForm::SpeedButton5Click() {
    messages::RunCommand([this] {
        // The grid's row count, not the number of rows: on an empty table the
        // new row is numbered 2, as the blank row already takes the place of 1.
        table_.InsertRow(vendramo::IntToText(table_.RowCount()), "", true);
    });
}

void TMainForm::AddTopClick() {
    // Every key below moves up by one, gaps and repeats included: this
    // shifts the numbering, it does not recount it. A key that is no
    // integer stops it there, the rows above keeping their new keys.
    messages::RunCommand([this] { table_.InsertRowShiftingKeys(1); });
}

void TMainForm::AddPosClick() {
    messages::RunCommand([this] {
        const std::int64_t last = table_.Count() + 1;
        const std::optional<std::int64_t> row =
            AskRowNumber(this, QStringLiteral("Добавить строку"),
                         QStringLiteral("Номер новой строки (от 1 до %1):").arg(last), table_.CurrentRow());
        if (!row)
            return;
        if (*row < 1 || *row > last) {
            messages::ShowError(
                QStringLiteral("Нет такой позиции: %1. Номер строки должен быть от 1 до %2").arg(*row).arg(last));
            return;
        }
        table_.InsertRowShiftingKeys(*row);
        ValueList->setFocus(); // the new row's editor takes the typing
    });
}

// Undo and redo go through the undo stack, whose commands step the table's
// history; the table tells its observers, so the grid shows the rows and the
// current row the step restored, and the change marks the document modified.
void TMainForm::SpeedButton11Click() { UndoStack->undo(); }

void TMainForm::RedoClick() { UndoStack->redo(); }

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
    case 1: reason = "01: невозможно найти файл ввода"; break;
    case 255: reason = "0E1: данная функция недоступна в бета версии"; break;
    default: reason = "00: причина неизвестна"; break;
    }
    messages::ShowInfo(QStringLiteral("Critical error #") + QString::fromUtf8(reason) + QStringLiteral(". Process stoped"));
}
