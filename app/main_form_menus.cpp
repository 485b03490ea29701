// The main window's toolbar, menus and keys, and which command each of them
// runs.
#include "app/main_form.h"

#include "app/view_panes.h"
#include "views/grid/value_grid.h"

#include <QApplication>
#include <QFrame>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QToolButton>

namespace {

// Hints ("short|long" on the toolbar, the long text alone on menu items)
// are kept with their items for whoever wants them; the window shows none
// of them, apart from SpeedButton5's tooltip.
const char* const kHintProperty = "hint";

} // namespace

// Builds the toolbar from one table of rows: the loop makes and names a button for each row and
// stores it in its member, and the connections then tie the members to the command slots.
// ValueList, panes_ and the menus are not used here. The buttons stand at fixed positions, with no
// layout to move them.
void TMainForm::buildSpeedBar() {
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("SpeedBar"));
    bar->setFrameStyle(QFrame::Panel | QFrame::Raised);
    bar->setLineWidth(1);
    // A button is 25 high and starts 4 below the bar's top, so 33 leaves 4 free above and below it
    // (4 + 25 + 4). Change the height and the button geometry together.
    bar->setFixedHeight(33);
    SpeedBar = bar;

    struct Button {
        // A reference to the window's own pointer member, so that the loop can fill SpeedButton1
        // and the rest through the table. It can be assigned even though the rows are const,
        // because the const covers the reference and not the pointer it refers to.
        QToolButton*& button;
        const char* name;
        int x;
        const char* hint;
        const char* theme;
        const char* icon;
    };
    // The x values make the groups. Inside a group the step is 24, one less than a button's width,
    // so neighbours share an edge: 8 + 25 ends at 33 while the next starts at 32. Between groups
    // the step is 33, which leaves a gap of 8: 80 + 25 = 105, and the next starts at 113.
    const Button buttons[] = {
        {SpeedButton1, "SpeedButton1", 8, "Создать|Создать новый документ", "document-new", "new"},
        {SpeedButton2, "SpeedButton2", 32, "Открыть|Открыть существующий документ", "document-open", "open"},
        {SpeedButton3, "SpeedButton3", 56, "Сохранить|Сохранить документ", "document-save", "save"},
        {SpeedButton4, "SpeedButton4", 80, "Сохранить как...|Сохранить документ под другим именем", "document-save-as",
         "save-as"},
        {SpeedButton5, "SpeedButton5", 113, "Добавить строку|Создать новую строку", "list-add", "add-row"},
        {SpeedButton11, "SpeedButton11", 146, "Отменить|Отменить последнее действие", "edit-undo", "undo"},
        {SpeedButton12, "SpeedButton12", 179, "О программе|Информация о программе", "help-about", "about"},
    };
    for (const Button& b : buttons) {
        auto* button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setAutoRaise(false);
        // A click leaves the keyboard focus where it was. If a button took the focus from the
        // grid, Ctrl+Z would stop working after the click, since UndoKey listens only while the
        // focus is in ValueList or a child of it.
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setGeometry(b.x, 4, 25, 25);
        button->setIconSize(QSize(20, 20));
        // The desktop's icon theme comes first; where it has no icon of that name, the program's
        // own resource is used, for example :/icons/save-as.svg for document-save-as.
        button->setIcon(QIcon::fromTheme(QString::fromLatin1(b.theme),
                                         QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(b.icon)))));
        // The hints are Cyrillic and need fromUtf8; fromLatin1, enough for the ASCII names, would
        // turn each byte into a character of its own.
        button->setProperty(kHintProperty, QString::fromUtf8(b.hint));
        // Writes the member itself. The tooltip, the disabling of Undo and the connections below
        // all use the members, so they have to come after the loop.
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

// Builds the menu bar and connects its items. panes_ must already exist, because the check marks
// of the plot and the overview are read from it. Items appear in the order they are made, so
// moving a line here moves the item in the menu.
void TMainForm::buildMenus() {
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    // Menus keep the system's menu font, not the window's.
    MainMenu->setFont(QApplication::font("QMenuBar"));
    // The main window takes ownership of the bar; MainMenu only points to it.
    setMenuBar(MainMenu);

    auto menu = [](QWidget* owner, const char* name, const char* caption) {
        auto* m = new QMenu(QString::fromUtf8(caption), owner);
        m->setObjectName(QString::fromLatin1(name));
        // A menu's entry in its parent is an action separate from the menu, so it gets its own
        // name: FileMenu's is FileMenuAction.
        m->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Action"));
        return m;
    };
    // Items carry access keys; only the commands on rows by their values
    // have the keys people know from other programs.
    auto item = [](QMenu* m, const char* name, const char* caption, const char* hint, QKeySequence keys = {}) {
        QAction* a = m->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setProperty(kHintProperty, QString::fromUtf8(hint));
        // An empty sequence, the default, leaves the item without a shortcut. The shortcuts given
        // below keep Qt's default context and so belong to the whole window.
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
    // The letter after & is the access key and should be unique within its menu: С is taken by
    // Создать, so this item uses х.
    FileSaveItem = item(FileMenu, "FileSaveItem", "Со&хранить", "Созранить теущий документ");
    FileSaveAsItem =
        item(FileMenu, "FileSaveAsItem", "Сохранить &как...", "Сохранить текущий документ под другим именем");
    N4 = separator(FileMenu, "N4");
    FileExitItem = item(FileMenu, "FileExitItem", "В&ыход", "Выйти из программы");
    MainMenu->addMenu(FileMenu);

    TableMenu = menu(this, "TableMenu", "&Таблица");
    AddString = menu(TableMenu, "AddString", "&Добавить строку в");
    AddEnd = item(AddString, "AddEnd", "Конец таблицы", "");
    AddTop = item(AddString, "AddTop", "Начало таблицы", "");
    AddPos = item(AddString, "AddPos", "Позицию...", "");
    // The submenu is a child of TableMenu, but that alone does not show it; this call puts it in
    // as the first entry.
    TableMenu->addMenu(AddString);
    DelString = item(TableMenu, "DelString", "&Удалить строку...", "");
    N5 = separator(TableMenu, "N5");
    FindItem = item(TableMenu, "FindItem", "&Найти...", "Найти значение", QKeySequence(Qt::CTRL | Qt::Key_F));
    FindNextItem =
        item(TableMenu, "FindNextItem", "Найти да&лее", "Найти следующее значение", QKeySequence(Qt::Key_F3));
    FindPrevItem = item(TableMenu, "FindPrevItem", "Найти р&анее", "Найти предыдущее значение",
                        QKeySequence(Qt::SHIFT | Qt::Key_F3));
    ReplaceItem = item(TableMenu, "ReplaceItem", "&Заменить...", "Заменить значения в строках",
                       QKeySequence(Qt::CTRL | Qt::Key_H));
    ChangeValuesItem = item(TableMenu, "ChangeValuesItem", "&Изменить значения...",
                            "Прибавить, умножить или иначе изменить числа в строках");
    N6 = separator(TableMenu, "N6");
    SelectAllItem =
        item(TableMenu, "SelectAllItem", "Выделить &всё", "Выделить все строки", QKeySequence(Qt::CTRL | Qt::Key_A));
    CopyItem =
        item(TableMenu, "CopyItem", "&Копировать", "Копировать выделенные строки", QKeySequence(Qt::CTRL | Qt::Key_C));
    PasteItem = item(TableMenu, "PasteItem", "В&ставить", "Вставить значения с текущей строки",
                     QKeySequence(Qt::CTRL | Qt::Key_V));
    N7 = separator(TableMenu, "N7");
    PlotItem = item(TableMenu, "PlotItem", "График", "Показать или скрыть график значений таблицы");
    PlotItem->setCheckable(true);
    // Start-up state, taken from the pane itself so that mark and pane agree. Setting the mark
    // from code does not emit triggered, the signal connected below, so PlotItemClick does not run
    // here.
    PlotItem->setChecked(panes_->PlotShown());
    PlotSaveItem =
        item(TableMenu, "PlotSaveItem", "Сохранить график...", "Записать график, как он показан, в файл PNG или SVG");
    OverviewItem = item(TableMenu, "OverviewItem", "Обзор значений", "Показать или скрыть обзор значений таблицы");
    OverviewItem->setCheckable(true);
    OverviewItem->setChecked(panes_->OverviewShown());
    MainMenu->addMenu(TableMenu);

    HelpMenu = menu(this, "HelpMenu", "&Справка");
    HelpContentsItem = item(HelpMenu, "HelpContentsItem", "&Contents", "Display the help contents screen");
    HelpSearchItem = item(HelpMenu, "HelpSearchItem", "&Search for Help On...", "Search help file for a topic");
    HelpHowToUseItem = item(HelpMenu, "HelpHowToUseItem", "&How to Use Help", "Help on using the help system");
    N3 = separator(HelpMenu, "N3");
    HelpAboutItem = item(HelpMenu, "HelpAboutItem", "О прог&рамме...", "Информация о программе");
    MainMenu->addMenu(HelpMenu);

    // Items that double a toolbar button share its slot, so both ways run the same command;
    // AddEnd, for one, goes to SpeedButton5Click.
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
    connect(ReplaceItem, &QAction::triggered, this, &TMainForm::ReplaceItemClick);
    connect(ChangeValuesItem, &QAction::triggered, this, &TMainForm::ChangeValuesItemClick);
    connect(SelectAllItem, &QAction::triggered, this, &TMainForm::SelectAllItemClick);
    connect(CopyItem, &QAction::triggered, this, &TMainForm::CopyItemClick);
    connect(PasteItem, &QAction::triggered, this, &TMainForm::PasteItemClick);
    connect(OverviewItem, &QAction::triggered, this, &TMainForm::OverviewItemClick);
    // By the time triggered arrives from a click on a checkable item, Qt has already flipped its
    // mark.
    connect(PlotItem, &QAction::triggered, this, &TMainForm::PlotItemClick);
    connect(PlotSaveItem, &QAction::triggered, this, &TMainForm::PlotSaveItemClick);
    connect(HelpContentsItem, &QAction::triggered, this, &TMainForm::HelpContentsItemClick);
    connect(HelpSearchItem, &QAction::triggered, this, &TMainForm::HelpSearchItemClick);
    connect(HelpHowToUseItem, &QAction::triggered, this, &TMainForm::HelpHowToUseItemClick);
    connect(HelpAboutItem, &QAction::triggered, this, &TMainForm::SpeedButton12Click);
}

// ValueList must exist before this runs, as it is UndoKey's parent and sets where that key works.
// If a menu item were given one of these sequences too, Qt would find the key ambiguous wherever
// both apply, and neither would fire activated.
void TMainForm::buildKeys() {
    // Undo belongs to the grid and its editor; redo to the whole window. The
    // keys are shortcuts of their own: no menu item carries one.
    UndoKey =
        new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), ValueList, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    UndoKey->setObjectName(QStringLiteral("UndoKey"));
    // The key calls the slot directly and not through the button, so disabling SpeedButton11 does
    // not by itself stop the key.
    connect(UndoKey, &QShortcut::activated, this, &TMainForm::SpeedButton11Click);
    RedoKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), this, nullptr, nullptr, Qt::WindowShortcut);
    RedoKey->setObjectName(QStringLiteral("RedoKey"));
    connect(RedoKey, &QShortcut::activated, this, &TMainForm::RedoClick);
    // A second shortcut object for the other common redo key; both lead to RedoClick, so they
    // behave alike.
    RedoKey2 =
        new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), this, nullptr, nullptr, Qt::WindowShortcut);
    RedoKey2->setObjectName(QStringLiteral("RedoKey2"));
    connect(RedoKey2, &QShortcut::activated, this, &TMainForm::RedoClick);
}
