// The main window, driven through its real widgets under the offscreen
// platform: start-up state, toolbar and menus, the Modified mark, the row
// commands and the message boxes.
#include "app/main_form.h"
#include "app/messages.h"
#include "app/version.h"
#include "dialogs/exit_confirm.h"
#include "document/files/big_buffer.h"
#include "document/formats/typed_file.h"
#include "document/table/value_table.h"
#include "modal_answer.h"
#include "views/grid/value_grid.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

namespace {

// What a modal message box showed before it was answered.
struct SeenBox {
    // Stays false until a box has really been found, so a test can tell a box that never came from
    // one with empty texts.
    bool shown = false;
    QString objectName, title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    // Centre of the box with its frame, in screen coordinates, to be compared with screenCentre().
    QPoint centre;
};

// Answers the next message box with OK and records what it showed. Armed
// before the action that opens the box; disarmed when it goes out of scope,
// so that a box which never came cannot be answered in a later test.
class BoxAnswer {
public:
    // The first poll is only queued here. It runs once an event loop turns, normally the modal
    // box's own loop, while the code that opened the box is still blocked.
    BoxAnswer() : state_(std::make_shared<State>()) { poll(state_, 0); }
    // A timer may still be pending, and its callback holds the state too. Clearing the flag makes
    // that callback return without touching any box.
    ~BoxAnswer() { state_->armed = false; }
    // A copy would share the state, and the first of the two to be destroyed would disarm the
    // other.
    BoxAnswer(const BoxAnswer&) = delete;
    BoxAnswer& operator=(const BoxAnswer&) = delete;

    const SeenBox& seen() const { return state_->seen; }

private:
    // Shared by the object and its queued callbacks, so it lives until the last of them is done,
    // even when the BoxAnswer has gone before.
    struct State {
        bool armed = true;
        SeenBox seen;
    };

    static void poll(std::shared_ptr<State> state, int tries) {
        // The first look comes as soon as events are handled, later ones 10 ms apart. With at most
        // 300 retries the wait ends after about 3 seconds.
        QTimer::singleShot(tries == 0 ? 0 : 10, [state, tries] {
            if (!state->armed || state->seen.shown)
                return;
            // The cast gives null for a modal dialog of another kind as well as for none, and in
            // both cases polling goes on.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                if (tries < 300)
                    poll(state, tries + 1);
                return;
            }
            // Everything is copied before the click, because the box may be destroyed as soon as
            // its modal loop ends.
            SeenBox& seen = state->seen;
            seen.shown = true;
            seen.objectName = box->objectName();
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            for (QAbstractButton* button : box->buttons())
                seen.buttons << button->text();
            seen.centre = box->frameGeometry().center();
            // This ends the box's modal loop and lets the blocked command go on. The box must have
            // a standard OK button to be answered this way.
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
    }

    std::shared_ptr<State> state_;
};

// Uses the available area, without panels or task bars, so it can differ from the centre of the
// whole screen.
QPoint screenCentre() { return QGuiApplication::primaryScreen()->availableGeometry().center(); }

// The plain box: no icon, one OK, captioned with the application title,
// centred on the screen.
void expectInfoBox(const SeenBox& box, const QString& text) {
    // A fatal assertion in a helper leaves only the helper. The calling test goes on with its own
    // checks.
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.objectName, QStringLiteral("InfoBox"));
    EXPECT_EQ(box.title, QStringLiteral("Vendramo"));
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
    // Integer centres can be off by one pixel on each axis when sizes are odd or even, which adds
    // up to a distance of 2.
    EXPECT_LE((box.centre - screenCentre()).manhattanLength(), 2);
}

// Tells an error box from the plain one by its object name and its critical icon. Its place on the
// screen is not checked.
void expectErrorBox(const SeenBox& box, const QString& text) {
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.objectName, QStringLiteral("ErrorBox"));
    EXPECT_EQ(box.title, QStringLiteral("Vendramo"));
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
}

// Key and value are kept apart so that tests can give keys with gaps, repeats or text that is no
// number. The table's Line joins them as "key=value".
struct Row {
    std::string key, value;
};

// Gives each test its own shown main form and short ways to reach its widgets, actions and table.
// Commands run through the real buttons and actions, and a command that opens a modal box does not
// return until the box is closed, so its answer must be armed first.
class MainFormTest : public ::testing::Test {
public:
    // Qt needs its application object before any widget is made, so this runs once, ahead of the
    // first SetUp.
    static void SetUpTestSuite() { InitApplication(); }

    void SetUp() override {
        form = std::make_unique<TMainForm>();
        form->show();
        // A fatal failure here makes the framework skip the test body, so no test runs against a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // Destroys the form while the test is still running, before the fixture itself goes.
    void TearDown() override { form.reset(); }

    template <class T>
    T* child(const char* name) {
        // Both the name and the type must match, so an object of that name but another class is
        // reported as missing too. The failure is not fatal, and the caller then gets null.
        T* found = form->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            ADD_FAILURE() << "no " << name;
        return found;
    }

    // Sends the press and release directly and returns after the command has run, including any
    // modal box it opened.
    void click(const char* button) { QTest::mouseClick(child<QToolButton>(button), Qt::LeftButton); }
    // Runs the action without opening its menu, so it does not show that the item can be reached
    // by mouse.
    void trigger(const char* item) { child<QAction>(item)->trigger(); }

    vendramo::ValueTable& table() { return form->table(); }

    // Replaces the table by these rows, the selection on grid row `current`,
    // the document unmodified.
    void setRows(const std::vector<Row>& rows, std::int64_t current = 1) {
        // Clearing and filling the table can set the Modified mark through change tracking, so the
        // mark is taken off last. Grid rows count from 1, while RowIndex, used for reading, counts
        // from 0.
        table().Clear();
        for (const Row& row : rows)
            table().InsertRow(row.key, row.value, true);
        table().SetCurrentRow(vendramo::GridRow(current));
        form->setModified(false);
    }

    Lines lines() {
        Lines result;
        // Count leaves out the blank row that an empty table shows, so an empty table gives an
        // empty list.
        for (std::int64_t i = 0; i < table().Count(); ++i)
            result.push_back(table().Line(vendramo::RowIndex(i)));
        return result;
    }

    // Asks for an outer size, frame included, and waits until the window
    // has taken it.
    void resizeTo(int width, int height) {
        // resize() takes the size without the frame, so the frame's share is subtracted. If the
        // frame added 10 by 30, asking for 500 by 400 would resize the form to 490 by 370.
        form->resize(QSize(width, height) - (form->frameGeometry().size() - form->size()));
        QTest::qWait(20);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<TMainForm> form;
};

// --- start-up ----------------------------------------------------------------

TEST_F(MainFormTest, StartsAsAnEmptyUntitledDocument) {
    EXPECT_EQ(QApplication::applicationDisplayName(), QStringLiteral("Vendramo"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vendramo"));
    // Only the panel shows a name at start: CurrentFileName is still empty, as checked below.
    // After the New command both have one.
    EXPECT_EQ(form->panelText(0), QStringLiteral("noname.nkf"));
    EXPECT_EQ(form->panelText(1), QString());
    EXPECT_EQ(lines(), Lines{"1="});
    EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(1));
    EXPECT_TRUE(form->CurrentFileName().isEmpty());
    EXPECT_TRUE(form->TrackChanges);
    EXPECT_EQ(form->SaveDialog.FileName, QStringLiteral("noname"));
    EXPECT_EQ(form->SaveDialog.FilterIndex, 1);

    // Looked up as plain QObject because the list mixes widgets, menus and actions. Expectations
    // that are not fatal let one run report every missing name.
    for (const char* name : {"SpeedBar",
                             "SpeedButton1",
                             "SpeedButton2",
                             "SpeedButton3",
                             "SpeedButton4",
                             "SpeedButton5",
                             "SpeedButton11",
                             "SpeedButton12",
                             "ValueList",
                             "StatusBar",
                             "StatusPanel0",
                             "StatusPanel1",
                             "MainMenu",
                             "FileMenu",
                             "FileNewItem",
                             "FileOpenItem",
                             "FileSaveItem",
                             "FileSaveAsItem",
                             "N4",
                             "FileExitItem",
                             "TableMenu",
                             "AddString",
                             "AddEnd",
                             "AddTop",
                             "AddPos",
                             "DelString",
                             "HelpMenu",
                             "HelpContentsItem",
                             "HelpSearchItem",
                             "HelpHowToUseItem",
                             "N3",
                             "HelpAboutItem"})
        EXPECT_NE(form->findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_NE(qobject_cast<ValueGrid*>(child<QWidget>("ValueList")), nullptr);
    // QMainWindow makes an empty menu bar or status bar when asked for one it lacks. Comparing
    // pointers shows that the named bars are the ones installed.
    EXPECT_EQ(form->menuBar(), child<QMenuBar>("MainMenu"));
    EXPECT_EQ(form->statusBar(), child<QStatusBar>("StatusBar"));
}

TEST_F(MainFormTest, OpensCentredAtItsDesignSizeWithTheFormLook) {
    // Measured with the frame, as resizeTo does.
    EXPECT_EQ(form->frameGeometry().size(), QSize(277, 295));
    EXPECT_LE((form->frameGeometry().center() - screenCentre()).manhattanLength(), 2);
    EXPECT_EQ(child<QWidget>("SpeedBar")->height(), 33);
    auto* speedBar = child<QWidget>("SpeedBar");
    // bottom() is the last pixel row inside the rectangle, so one more gives the first row beneath
    // the menu bar. A bar 20 high at y 0 has bottom 19, and the toolbar then starts at 20.
    EXPECT_EQ(speedBar->mapTo(form.get(), QPoint(0, 0)), QPoint(0, form->menuBar()->geometry().bottom() + 1));
    EXPECT_EQ(speedBar->width(), form->width());
    EXPECT_EQ(child<QWidget>("StatusBar")->height(), 24);
    EXPECT_EQ(form->panelWidth(0), 200);
    EXPECT_TRUE(form->statusBar()->isSizeGripEnabled());

    const QString classic = QStringLiteral("MS Sans Serif");
    // The font may not be installed where the tests run, and the form must then use the system's
    // general font.
    if (QFontDatabase::families().contains(classic)) {
        EXPECT_EQ(form->font().family(), classic);
        EXPECT_EQ(form->font().pixelSize(), 11);
    } else {
        EXPECT_EQ(form->font(), QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    }
    EXPECT_EQ(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));
}

TEST_F(MainFormTest, KeepsItsMinimumSizeAndPanelZeroFollowsTheWidth) {
    // Outer sizes: the one requested and the one the window settles on.
    struct Case {
        QSize asked, got;
    };
    // Widening first, then shrinking: the panel must not hold the window wide.
    const Case cases[] = {
        {{500, 400}, {500, 400}}, {{300, 200}, {300, 200}}, {{100, 100}, {220, 145}},
        {{219, 300}, {220, 300}}, {{400, 144}, {400, 145}}, {{277, 295}, {277, 295}},
    };
    // One window goes through all the sizes in turn. Each axis is held to its minimum by itself:
    // 219 by 300 becomes 220 by 300, and 400 by 144 becomes 400 by 145.
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.asked.width()).arg(c.asked.height()).toStdString());
        resizeTo(c.asked.width(), c.asked.height());
        EXPECT_EQ(form->frameGeometry().size(), c.got);
        // Panel 0 is always 77 narrower than the window: 423 at a width of 500, 200 at 277 and 143
        // at the minimum of 220.
        EXPECT_EQ(form->panelWidth(0), c.got.width() - 77);
        // Panel 1 takes the rest of the bar, up to the size grip.
        auto* panel1 = child<QWidget>("StatusPanel1");
        EXPECT_GT(panel1->width(), 0);
        // The point is just past the panel's right edge, in window coordinates. It may stop up to
        // 30 pixels short of the window's width.
        EXPECT_GE(panel1->mapTo(form.get(), QPoint(panel1->width(), 0)).x(), c.got.width() - 30);
    }
}

// --- toolbar and menus ---------------------------------------------------------

TEST_F(MainFormTest, ToolbarButtonsSitRaisedAtTheirPlacesAndOnlyAddRowShowsATooltip) {
    struct Case {
        const char* name;
        int x;
        const char* hint;
        bool enabled;
    };
    // The hints hold a short and a long text with a bar between them. Only the add-row button
    // shows the short one as a tooltip.
    const Case cases[] = {
        {"SpeedButton1", 8, "Создать|Создать новый документ", true},
        {"SpeedButton2", 32, "Открыть|Открыть существующий документ", true},
        {"SpeedButton3", 56, "Сохранить|Сохранить документ", true},
        {"SpeedButton4", 80, "Сохранить как...|Сохранить документ под другим именем", true},
        {"SpeedButton5", 113, "Добавить строку|Создать новую строку", true},
        {"SpeedButton11", 146, "Отменить|Отменить последнее действие", false},
        {"SpeedButton12", 179, "О программе|Информация о программе", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* button = child<QToolButton>(c.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->parentWidget(), child<QWidget>("SpeedBar"));
        // In a bar 33 high, a button of 25 leaves 4 pixels above and below. Neighbours 24 apart
        // share one pixel column, and the jump from 80 to 113 leaves a gap of 8 between groups.
        EXPECT_EQ(button->geometry(), QRect(c.x, 4, 25, 25));
        EXPECT_FALSE(button->autoRaise());
        // A button that takes no focus leaves it in the grid's editor when clicked.
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_EQ(button->property("hint").toString(), QString::fromUtf8(c.hint));
        EXPECT_EQ(button->isEnabled(), c.enabled);
        EXPECT_TRUE(button->statusTip().isEmpty());

        // Hover as the user does: the tooltip request goes to the button and
        // climbs to the bar and the window when the button has none.
        QToolTip::hideText();
        // Qt may hide a tooltip with a delay. Without this wait, the text left by the button
        // before could be taken for this one's.
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        const QPoint at(12, 12);
        QHelpEvent hover(QEvent::ToolTip, at, button->mapToGlobal(at));
        QApplication::sendEvent(button, &hover);
        const bool isAddRow = std::strcmp(c.name, "SpeedButton5") == 0;
        // The text counts only while a tooltip is visible, so a leftover text does not fail a
        // button that shows none.
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(),
                  isAddRow ? QStringLiteral("Добавить строку") : QString());
    }
    QToolTip::hideText();
}

TEST_F(MainFormTest, MenusHaveTheirCaptionsAndHintsAndOnlyTheRowCommandsHaveShortcuts) {
    // The action that opens a submenu is named through its menu, so for such entries the menu's
    // object name is taken.
    auto names = [](const QList<QAction*>& actions) {
        QStringList result;
        for (QAction* a : actions)
            result << (a->menu() ? a->menu()->objectName() : a->objectName());
        return result;
    };
    // Whole lists are compared in order, so an item that is added, removed or moved must be
    // changed here too.
    EXPECT_EQ(names(form->menuBar()->actions()), (QStringList{"FileMenu", "TableMenu", "HelpMenu"}));
    EXPECT_EQ(names(child<QMenu>("FileMenu")->actions()),
              (QStringList{"FileNewItem", "FileOpenItem", "FileSaveItem", "FileSaveAsItem", "N4", "FileExitItem"}));
    EXPECT_EQ(names(child<QMenu>("TableMenu")->actions()),
              (QStringList{"AddString", "DelString", "N5", "FindItem", "FindNextItem", "FindPrevItem", "ReplaceItem",
                           "ChangeValuesItem", "N6", "SelectAllItem", "CopyItem", "PasteItem", "N7", "PlotItem",
                           "PlotSaveItem", "OverviewItem"}));
    EXPECT_EQ(names(child<QMenu>("AddString")->actions()), (QStringList{"AddEnd", "AddTop", "AddPos"}));
    EXPECT_EQ(names(child<QMenu>("HelpMenu")->actions()),
              (QStringList{"HelpContentsItem", "HelpSearchItem", "HelpHowToUseItem", "N3", "HelpAboutItem"}));

    struct MenuCase {
        const char* name;
        const char* caption;
    };
    // The ampersand marks the letter that opens the menu with Alt, so it is part of the caption
    // compared.
    for (const MenuCase& c : {MenuCase{"FileMenu", "&Файл"}, MenuCase{"TableMenu", "&Таблица"},
                              MenuCase{"AddString", "&Добавить строку в"}, MenuCase{"HelpMenu", "&Справка"}})
        EXPECT_EQ(child<QMenu>(c.name)->title(), QString::fromUtf8(c.caption)) << c.name;

    struct ItemCase {
        const char* name;
        const char* caption;
        const char* hint;
        bool enabled;
    };
    // Captions and hints are compared letter for letter. A change to a text in the form needs the
    // same change here.
    const ItemCase items[] = {
        {"FileNewItem", "&Создать", "Создать новый документ", true},
        {"FileOpenItem", "&Открыть...", "Открыть существующий документ", true},
        {"FileSaveItem", "Со&хранить", "Созранить теущий документ", true},
        {"FileSaveAsItem", "Сохранить &как...", "Сохранить текущий документ под другим именем", true},
        {"FileExitItem", "В&ыход", "Выйти из программы", true},
        {"AddEnd", "Конец таблицы", "", true},
        {"AddTop", "Начало таблицы", "", true},
        {"AddPos", "Позицию...", "", true},
        {"DelString", "&Удалить строку...", "", true},
        {"ReplaceItem", "&Заменить...", "Заменить значения в строках", true},
        {"ChangeValuesItem", "&Изменить значения...", "Прибавить, умножить или иначе изменить числа в строках", true},
        {"PlotItem", "График", "Показать или скрыть график значений таблицы", true},
        {"PlotSaveItem", "Сохранить график...", "Записать график, как он показан, в файл PNG или SVG", true},
        {"HelpContentsItem", "&Contents", "Display the help contents screen", true},
        {"HelpSearchItem", "&Search for Help On...", "Search help file for a topic", true},
        {"HelpHowToUseItem", "&How to Use Help", "Help on using the help system", true},
        {"HelpAboutItem", "О прог&рамме...", "Информация о программе", true},
    };
    for (const ItemCase& c : items) {
        SCOPED_TRACE(c.name);
        auto* item = child<QAction>(c.name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(item->property("hint").toString(), QString::fromUtf8(c.hint));
        EXPECT_EQ(item->isEnabled(), c.enabled);
        EXPECT_TRUE(item->statusTip().isEmpty());
    }
    EXPECT_TRUE(child<QAction>("N4")->isSeparator());
    EXPECT_TRUE(child<QAction>("N3")->isSeparator());

    // The commands on rows by their values have the keys of other programs;
    // no other item has any (their own tests check which).
    const QStringList withKeys{"FindItem",      "FindNextItem", "FindPrevItem", "ReplaceItem",
                               "SelectAllItem", "CopyItem",     "PasteItem"};
    // Checks both ways: each action named in the list must have a shortcut, and any other action
    // under the form must have none.
    for (QAction* action : form->findChildren<QAction*>())
        EXPECT_EQ(action->shortcuts().isEmpty(), !withKeys.contains(action->objectName()))
            << action->objectName().toStdString();
}

TEST_F(MainFormTest, StatusTipsNeverReachTheStatusBar) {
    QStatusTipEvent tip(QStringLiteral("Создать новый документ"));
    // By default QMainWindow shows the text of such an event as a temporary status message, which
    // can hide the bar's ordinary widgets. That is why panel 0 is checked for visibility as well.
    QApplication::sendEvent(form.get(), &tip);
    EXPECT_TRUE(form->statusBar()->currentMessage().isEmpty());
    EXPECT_TRUE(child<QWidget>("StatusPanel0")->isVisible());
    EXPECT_EQ(form->panelText(0), QStringLiteral("noname.nkf"));
}

TEST_F(MainFormTest, HelpContentsChangesNothing) {
    setRows({{"1", "a"}, {"2", "b"}});
    // Armed though no box is expected. If one did come, it would be answered and reported instead
    // of blocking the test.
    BoxAnswer answer;
    trigger("HelpContentsItem");
    // Keeps the event loop turning long enough for several polls, so a box that opens a little
    // late is still seen.
    QTest::qWait(50);
    EXPECT_FALSE(answer.seen().shown);
    EXPECT_EQ(lines(), (Lines{"1=a", "2=b"}));
    EXPECT_EQ(form->panelText(1), QString());
    EXPECT_TRUE(form->isVisible());
}

// --- change tracking -------------------------------------------------------------

TEST_F(MainFormTest, ChangesMarkTheDocumentModifiedOnlyWhileTracking) {
    // With tracking off the value is still written, and only the mark is held back.
    form->TrackChanges = false;
    table().SetValue(vendramo::GridRow(1), "5");
    EXPECT_EQ(form->panelText(1), QString());

    form->TrackChanges = true;
    table().SetValue(vendramo::GridRow(1), "5"); // writing back the same text is a change too
    EXPECT_EQ(form->panelText(1), QStringLiteral("Modified"));
    EXPECT_EQ(form->panelText(0), QStringLiteral("noname.nkf"));
}

TEST_F(MainFormTest, TheFirstKeystrokeInTheGridMarksTheDocumentModified) {
    auto* grid = child<ValueGrid>("ValueList");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->cellText(vendramo::RowIndex(0), ValueGrid::KeyColumn), QStringLiteral("1"));
    EXPECT_EQ(grid->cellText(vendramo::RowIndex(0), ValueGrid::ValueColumn), QString());

    // The first line edit found below the grid is taken to be its cell editor. It must already
    // have the focus, so that a user can type at once after starting.
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    QTest::keyClick(editor, Qt::Key_5);
    // The key press alone changes the table. Neither Enter nor leaving the cell is needed.
    EXPECT_EQ(lines(), Lines{"1=5"});
    EXPECT_EQ(form->panelText(1), QStringLiteral("Modified"));
}

// --- row commands -----------------------------------------------------------------

TEST_F(MainFormTest, RowCommandsChangeTheTableAndMarkItModified) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::int64_t current;
        // A pointer to click or to trigger, so one table of cases covers both toolbar buttons and
        // menu items.
        void (MainFormTest::*run)(const char*);
        const char* command;
        Lines expected;
    };
    using T = MainFormTest;
    const std::vector<Row> abc = {{"1", "a"}, {"2", "b"}, {"3", "c"}};
    // Renumbering shifts the keys after the changed row by one and does not count them afresh.
    // Deleting the second of 1, 5, 5, 9 leaves 1, 4, 8, and adding at the top turns 1, 5, 5 into
    // 1, 2, 6, 6. The case that deletes the only row must stay last, because the checks after the
    // loop need an empty table.
    const Case cases[] = {
        {"add at end", abc, 1, &T::click, "SpeedButton5", {"1=a", "2=b", "3=c", "4="}},
        {"add at end from the menu", abc, 2, &T::trigger, "AddEnd", {"1=a", "2=b", "3=c", "4="}},
        {"add at end of an empty table", {}, 1, &T::click, "SpeedButton5", {"2="}},
        {"add at top", abc, 3, &T::trigger, "AddTop", {"1=", "2=a", "3=b", "4=c"}},
        {"add at top keeps gaps and repeats",
         {{"1", "x"}, {"5", "y"}, {"5", "z"}},
         1,
         &T::trigger,
         "AddTop",
         {"1=", "2=x", "6=y", "6=z"}},
        {"add at top of an empty table", {}, 1, &T::trigger, "AddTop", {"1="}},
        {"add at top of one row", {{"7", "a"}}, 1, &T::trigger, "AddTop", {"1=", "8=a"}},
        {"delete a middle row", abc, 2, &T::trigger, "DelString", {"1=a", "2=c"}},
        {"delete the first row", abc, 1, &T::trigger, "DelString", {"1=b", "2=c"}},
        {"delete the last row", abc, 3, &T::trigger, "DelString", {"1=a", "2=b"}},
        {"delete keeps gaps",
         {{"1", "a"}, {"5", "b"}, {"5", "c"}, {"9", "d"}},
         2,
         &T::trigger,
         "DelString",
         {"1=a", "4=c", "8=d"}},
        {"delete the only row", {{"1", "a"}}, 1, &T::trigger, "DelString", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows are set afresh with the mark cleared, so a Modified mark seen below comes from this
        // command.
        setRows(c.rows, c.current);
        BoxAnswer answer;
        (this->*c.run)(c.command);
        EXPECT_FALSE(answer.seen().shown);
        EXPECT_EQ(lines(), c.expected);
        EXPECT_EQ(form->panelText(1), QStringLiteral("Modified"));
    }
    // An empty table shows its blank row and offers nothing to delete.
    ASSERT_EQ(table().Count(), 0);
    // The empty table counts its heading and one blank row, while Count is 0.
    EXPECT_EQ(table().RowCount(), 2);
    // Takes off the mark left by the last case, so that the delete below can be seen to leave the
    // document unmodified.
    form->setModified(false);
    trigger("DelString");
    EXPECT_EQ(table().Count(), 0);
    EXPECT_EQ(form->panelText(1), QString());
}

TEST_F(MainFormTest, RenumberingStopsAtAKeyThatIsNoIntegerAndKeepsWhatItDid) {
    struct Case {
        const char* name;
        std::int64_t current;
        const char* command;
        Lines expected;
    };
    // Adding at the top turns keys 1 and 2 into 2 and 3, then stops at x. Deleting the first row
    // turns 2 into 1 and stops there too. In both cases the 4 behind x keeps its number.
    const Case cases[] = {
        {"add at top", 2, "AddTop", {"1=", "2=a", "3=b", "x=c", "4=d"}},
        {"delete", 1, "DelString", {"1=b", "x=c", "4=d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRows({{"1", "a"}, {"2", "b"}, {"x", "c"}, {"4", "d"}}, c.current);
        {
            BoxAnswer answer;
            trigger(c.command);
            expectErrorBox(answer.seen(), QStringLiteral("'x' is not a valid integer value."));
        }
        EXPECT_EQ(lines(), c.expected);
        // The command failed, yet its row change and the renumbering done so far remain, so the
        // document must count as modified.
        EXPECT_EQ(form->panelText(1), QStringLiteral("Modified"));
        EXPECT_TRUE(form->isVisible());
    }
    // The window goes on working after the failure.
    click("SpeedButton5");
    // The new key follows from the number of rows, not from the last key: three rows give 4 even
    // though a 4 is already there.
    EXPECT_EQ(lines(), (Lines{"1=b", "x=c", "4=d", "4="}));
}

TEST_F(MainFormTest, RenumberingStopsAtTheFirstKeyPastTheIntegerRange) {
    // An opened typed file keys its rows 1 to n; past 2^31 - 1 a key is no
    // integer any more. The records sit in an untouched mapping: free.
    const std::int64_t rows = (std::int64_t(1) << 31) + 2;
    // One byte for each record makes the buffer as long as the row count, 2147483650 bytes. The
    // bytes are never written, so the values read as 0.
    table().LoadRecords(
        std::make_shared<const vendramo::RecordBlock>(vendramo::BigBuffer(static_cast<std::size_t>(rows)), 1));
    {
        BoxAnswer answer;
        trigger("AddTop");
        expectErrorBox(answer.seen(), QStringLiteral("'2147483648' is not a valid integer value."));
    }
    // The new first row is in place although the renumbering after it stopped early.
    ASSERT_EQ(table().Count(), rows + 1);
    EXPECT_EQ(table().Line(vendramo::RowIndex(0)), "1=");
    EXPECT_EQ(table().Line(vendramo::RowIndex(1)), "2=0");
    // Row i + 1 holds what was keyed i.
    EXPECT_EQ(table().Line(vendramo::RowIndex(rows - 4)), "2147483647=0");
    EXPECT_EQ(table().Line(vendramo::RowIndex(rows - 3)), "-2147483648=0"); // 2147483647 + 1 wraps round
    EXPECT_EQ(table().Line(vendramo::RowIndex(rows - 2)), "2147483648=0");  // no integer: stopped here, as it was
    // The last row still has its old key, 2147483650, so nothing past the point of failure was
    // renumbered.
    EXPECT_EQ(table().Line(vendramo::RowIndex(rows)), "2147483650=0");
    EXPECT_EQ(form->panelText(1), QStringLiteral("Modified"));
}

TEST_F(MainFormTest, NewStartsAFreshDocument) {
    // Both ways of starting run on the same form, so each round first puts back a document with
    // its own name, rows and selection.
    for (const char* how : {"SpeedButton1", "FileNewItem"}) {
        SCOPED_TRACE(how);
        setRows({{"1", "a"}, {"2", "b"}}, 2);
        form->setDocument({std::filesystem::path("C:\\data\\old.nkf"), vendramo::FileFormat::Table, 0, true});
        form->SaveDialog = {QStringLiteral("C:\\data\\old.nkw"), 2};
        // Switched off so that the check below shows the command turning tracking on again.
        form->TrackChanges = false;

        // The changes are asked about first; "Нет" gives them up.
        ModalAnswer<TExitConfirmForm> no([](TExitConfirmForm* question) {
            // Runs inside the question's modal loop, so it has to be armed before the command that
            // opens it.
            QTest::mouseClick(question->findChild<QPushButton*>(QStringLiteral("NoBtn")), Qt::LeftButton);
        });
        if (std::strcmp(how, "SpeedButton1") == 0)
            click(how);
        else
            trigger(how);

        EXPECT_TRUE(no.answered());
        EXPECT_EQ(lines(), Lines{"1="});
        EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(1));
        // The panel shows a capital N while CurrentFileName has a small one, and the comparison is
        // exact in both places.
        EXPECT_EQ(form->panelText(0), QStringLiteral("Noname.nkf"));
        EXPECT_EQ(form->panelText(1), QString());
        EXPECT_EQ(form->CurrentFileName(), QStringLiteral("noname.nkf"));
        EXPECT_EQ(form->SaveDialog.FileName, QStringLiteral("noname"));
        EXPECT_EQ(form->SaveDialog.FilterIndex, 2); // the format stays as it was
        EXPECT_TRUE(form->TrackChanges);

        // Shows that tracking works again in practice and that it is not just the flag that was
        // set.
        table().SetValue(vendramo::GridRow(1), "7");
        EXPECT_EQ(form->panelText(1), QStringLiteral("Modified"));
    }
}

// --- message boxes ----------------------------------------------------------------

TEST_F(MainFormTest, CriticalErrorsShowTheirReasonInThePlainBox) {
    struct Case {
        std::uint8_t code;
        const char* text;
    };
    const Case cases[] = {
        {0, "Critical error #00: причина неизвестна. Process stoped"},
        {1, "Critical error #01: невозможно найти файл ввода. Process stoped"},
        {255, "Critical error #0E1: данная функция недоступна в бета версии. Process stoped"},
    };
    for (const Case& c : cases) {
        // As a plain uint8_t the code would be printed as a character, so it is converted to show
        // its number in the trace.
        SCOPED_TRACE(int(c.code));
        BoxAnswer answer;
        form->ReportCriticalError(c.code);
        expectInfoBox(answer.seen(), QString::fromUtf8(c.text));
    }
    // Whatever the text says about the process, reporting the error returns and leaves the window
    // open.
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainFormTest, AboutNamesTheProgramAndItsVersion) {
    // The version is the build's, from the project's version.
    const QString expected = QStringLiteral("Vendramo\nVersion %1\n\n"
                                            "An editor for typed files: headerless files of fixed-width integer "
                                            "records, shown and edited as a numbered table of values.")
                                 .arg(QString::fromLatin1(kVendramoVersion));
    for (const char* how : {"SpeedButton12", "HelpAboutItem"}) {
        SCOPED_TRACE(how);
        BoxAnswer answer;
        // Compares the characters, since equal literals need not share an address. The name
        // decides the helper, because click looks for a tool button and trigger for an action.
        if (std::strcmp(how, "SpeedButton12") == 0)
            click(how);
        else
            trigger(how);
        expectInfoBox(answer.seen(), expected);
    }
}

TEST_F(MainFormTest, ExitClosesTheWindow) {
    // No answer is armed, so this relies on a fresh document closing without a question.
    trigger("FileExitItem");
    // The form must outlive its closing, because the fixture still owns it and reads it here.
    EXPECT_FALSE(form->isVisible());
}

TEST(ErrorBox, AppendsAFullStopWhenTheLastCharacterSortsAboveIt) {
    struct Case {
        const char* text;
        const char* shown;
    };
    // The full stop has code 0x2E. A slash, 0x2F, is just above and gets one added, while an
    // exclamation mark, 0x21, is below and does not. Cyrillic letters sort far above it. An empty
    // text has no last character and stays empty.
    const Case cases[] = {
        {"Disk full", "Disk full."},
        {"List index out of bounds (3)", "List index out of bounds (3)"}, // ')' sorts below '.'
        {"Already a sentence.", "Already a sentence."},
        {"Who?", "Who?."}, // '?' sorts above '.'
        {"Stop!", "Stop!"},
        {"path/", "path/."},
        {"Файл", "Файл."},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messages::ErrorText(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
}

TEST_F(MainFormTest, AFailedCommandShowsTheErrorBoxAndKeepsWhatItChanged) {
    // Starts as true so that the check for false proves that RunCommand returned it.
    bool ran = true;
    {
        BoxAnswer answer;
        ran = messages::RunCommand([this] {
            // Changed before the throw, to show that RunCommand reports the failure without
            // undoing what the command had done.
            form->setModified(true);
            throw std::runtime_error("File access denied");
        });
        // The exception's text goes through the same full-stop rule: it ends in a letter, so one
        // is added.
        expectErrorBox(answer.seen(), QStringLiteral("File access denied."));
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(form->panelText(1), QStringLiteral("Modified"));
    EXPECT_TRUE(form->isVisible());
}

} // namespace
