// Replace and Change values in the real window, as a user opens and answers
// their dialogs: the rows changed, the report, the refusals that change
// nothing, and Undo bringing every value back in one step.
#include "grid_window.h"

#include "dialogs/replace_dialog.h"
#include "message_boxes.h"
#include "tests/support/test_support.h"
#include "views/grid/value_grid.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QStatusBar>

#include <initializer_list>

using namespace window_files;
using vendramo::GridRow;

namespace {

// Types the text over the field's, a key a letter (keyClicks knows no
// letters beyond ASCII).
void typeInto(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    for (const QChar letter : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(letter), Qt::NoModifier);
}

class ReplaceChangeWindowTest : public GridWindowTest {
protected:
    void SetUp() override {
        GridWindowTest::SetUp();
        focusGrid();
    }

    // Selects from the current row `down` rows further (Shift+Down each).
    void selectDown(int down) {
        for (int i = 0; i < down; ++i)
            press(Qt::Key_Down, Qt::ShiftModifier);
    }

    // Ctrl+H; `what` and `with` typed; the buttons clicked in turn; then
    // Закрыть. Gives back what the message boxes said, in order.
    QStringList replace(const QString& what, const QString& with, std::initializer_list<const char*> buttons) {
        Boxes boxes(table(), "CancelButton");
        ModalAnswer<ReplaceDialog> dialog([&](ReplaceDialog* d) {
            typeInto(d->findChild<QLineEdit*>(QStringLiteral("ReplaceWhat")), what);
            typeInto(d->findChild<QLineEdit*>(QStringLiteral("ReplaceWith")), with);
            for (const char* button : buttons)
                QTest::mouseClick(d->findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("CloseBtn")), Qt::LeftButton);
        });
        press(Qt::Key_H, Qt::ControlModifier);
        EXPECT_TRUE(dialog.answered());
        focusGrid();
        return texts(boxes);
    }

    // Change values through the menu: the operation chosen, the operand
    // typed, OK. Gives back what the message boxes said.
    QStringList change(vendramo::ChangeOperation operation, const QString& operand) {
        Boxes boxes(table(), "CancelButton");
        ModalAnswer<QDialog> dialog([&](QDialog* d) {
            EXPECT_EQ(d->objectName(), QStringLiteral("ChangeValuesDialog"));
            d->findChild<QComboBox*>(QStringLiteral("ChangeOperation"))->setCurrentIndex(static_cast<int>(operation));
            auto* field = d->findChild<QLineEdit*>(QStringLiteral("ChangeOperand"));
            typeInto(field, operand);
            QTest::keyClick(field, Qt::Key_Return);
        });
        form->findChild<QAction*>(QStringLiteral("ChangeValuesItem"))->trigger();
        EXPECT_TRUE(dialog.answered());
        focusGrid();
        return texts(boxes);
    }

    static QStringList texts(const Boxes& boxes) {
        QStringList list;
        for (const Boxes::Seen& s : boxes.seen)
            list << s.text;
        return list;
    }

    // Ctrl+Z once: the whole command is one step.
    void undo() { press(Qt::Key_Z, Qt::ControlModifier); }
};

// The window hands each dialog how many rows are selected: the check box
// is on from two, off at one, and disabled with none.
TEST_F(ReplaceChangeWindowTest, TheDialogsOpenWithOnlySelectedRowsSetByTheSelection) {
    const struct {
        const char* what;
        std::function<void()> select;
        bool checked, enabled;
    } cases[] = {
        {"none", [] {}, false, false},
        {"one",
         [this] {
             selectDown(1);
             press(Qt::Key_Up, Qt::ShiftModifier);
         },
         false, true},
        {"two", [this] { selectDown(1); }, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto expectBox = [&](QDialog* d, const char* name) {
            auto* box = d->findChild<QCheckBox*>(QLatin1String(name));
            ASSERT_NE(box, nullptr) << name;
            EXPECT_EQ(box->isChecked(), c.checked) << name;
            EXPECT_EQ(box->isEnabled(), c.enabled) << name;
            d->reject();
        };
        setRows({"1=5", "2=6", "3=7"}, 1);
        c.select();
        ModalAnswer<ReplaceDialog> replaceDialog([&](ReplaceDialog* d) { expectBox(d, "ReplaceInSelection"); });
        press(Qt::Key_H, Qt::ControlModifier);
        EXPECT_TRUE(replaceDialog.answered());
        focusGrid();
        ModalAnswer<QDialog> changeDialog([&](QDialog* d) { expectBox(d, "ChangeInSelection"); });
        form->findChild<QAction*>(QStringLiteral("ChangeValuesItem"))->trigger();
        EXPECT_TRUE(changeDialog.answered());
        EXPECT_FALSE(table().CanUndo());
    }
}

// Each case from the same rows; each Replace all is one undo step.
TEST_F(ReplaceChangeWindowTest, ReplaceAllChangesEveryMatchInATableFileAndUndoBringsThemBack) {
    const Lines rows{"1=7", "2=x7y", "3=007", "4=12", "5=$7"};
    const struct {
        const char* what;
        const char* with;
        Lines after;
        const char* report;
    } cases[] = {
        // A number replaces the whole value of rows that are that number.
        {"7", "0", {"1=0", "2=x7y", "3=0", "4=12", "5=0"}, "Заменено значений: 3."},
        // A range likewise, both ends included.
        {"7..12", "ab", {"1=ab", "2=x7y", "3=ab", "4=ab", "5=ab"}, "Заменено значений: 4."},
        // Other text is replaced where it occurs inside a value.
        {"7y", "Z", {"1=7", "2=xZ", "3=007", "4=12", "5=$7"}, "Заменено значений: 1."},
        {"y", "", {"1=7", "2=x7", "3=007", "4=12", "5=$7"}, "Заменено значений: 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setRows(rows, 1);
        EXPECT_EQ(replace(QString::fromUtf8(c.what), QString::fromUtf8(c.with), {"ReplaceAllBtn"}),
                  QStringList{QString::fromUtf8(c.report)});
        EXPECT_EQ(lines(), c.after);
        EXPECT_TRUE(modified());
        EXPECT_EQ(form->LastSearch, QString::fromUtf8(c.what)); // F3 looks for it next
        undo();
        EXPECT_EQ(lines(), rows);
        EXPECT_FALSE(table().CanUndo());
    }

    // Nothing found: the count says so, and there is no step to undo.
    setRows(rows, 1);
    EXPECT_EQ(replace(QStringLiteral("99"), QStringLiteral("1"), {"ReplaceAllBtn"}),
              QStringList{QStringLiteral("Заменено значений: 0.")});
    EXPECT_EQ(lines(), rows);
    EXPECT_FALSE(table().CanUndo());
    EXPECT_FALSE(modified());
}

TEST_F(ReplaceChangeWindowTest, ReplaceAllInATypedFileKeepsToTheSelectedRowsWhenAsked) {
    writeBytes(dir / "bytes.nkf", std::string("\x05\x07\x05\x05\x00\x05", 6));
    open(dir / "bytes.nkf", 1, 2);
    focusGrid();
    const Lines before = lines();
    // Rows 2 to 4 selected: the check box starts on.
    table().SetCurrentRow(GridRow(2));
    focusGrid();
    selectDown(2);
    EXPECT_EQ(replace(QStringLiteral("5"), QStringLiteral("300"), {"ReplaceAllBtn"}),
              QStringList{QStringLiteral("Заменено значений: 2.")});
    EXPECT_EQ(lines(), (Lines{"1=5", "2=7", "3=300", "4=300", "5=0", "6=5"}));
    undo();
    EXPECT_EQ(lines(), before);

    // No selection: the whole file.
    EXPECT_EQ(replace(QStringLiteral("5"), QStringLiteral("-1"), {"ReplaceAllBtn"}),
              QStringList{QStringLiteral("Заменено значений: 4.")});
    EXPECT_EQ(lines(), (Lines{"1=-1", "2=7", "3=-1", "4=-1", "5=0", "6=-1"}));
    undo();
    EXPECT_EQ(lines(), before);
}

// Заменить replaces in the current row when it matches and goes on to the
// next match, round past the end; a row that does not match is passed by.
TEST_F(ReplaceChangeWindowTest, ReplaceOneReplacesTheCurrentMatchAndGoesRound) {
    setRows({"1=5", "2=6", "3=5", "4=5"}, 2);
    const auto replaceOnce = [&] { return replace(QStringLiteral("5"), QStringLiteral("9"), {"ReplaceOneBtn"}); };
    EXPECT_EQ(replaceOnce(), QStringList());
    EXPECT_EQ(lines(), (Lines{"1=5", "2=6", "3=5", "4=5"}));
    EXPECT_EQ(table().CurrentRow(), GridRow(3));
    EXPECT_EQ(replaceOnce(), QStringList());
    EXPECT_EQ(lines(), (Lines{"1=5", "2=6", "3=9", "4=5"}));
    EXPECT_EQ(table().CurrentRow(), GridRow(4));
    EXPECT_EQ(replaceOnce(), QStringList());
    EXPECT_EQ(table().CurrentRow(), GridRow(1));
    EXPECT_EQ(form->findChild<QStatusBar*>(QStringLiteral("StatusBar"))->currentMessage(),
              QStringLiteral("Поиск дошёл до конца таблицы и продолжен с начала"));
    // The last match replaced, none is left to go to.
    EXPECT_EQ(replaceOnce(), QStringList{QStringLiteral("Значение «5» не найдено.")});
    EXPECT_EQ(lines(), (Lines{"1=9", "2=6", "3=9", "4=9"}));
    EXPECT_EQ(table().CurrentRow(), GridRow(1));
    undo();
    EXPECT_EQ(lines(), (Lines{"1=5", "2=6", "3=9", "4=9"}));

    // In one visit of the dialog, as a user goes through it: Найти далее
    // starts below the current row.
    setRows({"1=a", "2=b", "3=a"}, 1);
    EXPECT_EQ(replace(QStringLiteral("a"), QStringLiteral("c"), {"ReplaceNextBtn", "ReplaceOneBtn", "ReplaceOneBtn"}),
              QStringList{QStringLiteral("Значение «a» не найдено.")});
    EXPECT_EQ(lines(), (Lines{"1=c", "2=b", "3=c"}));
}

TEST_F(ReplaceChangeWindowTest, AReplacementTheTableCannotHoldIsToldAndChangesNothing) {
    const Lines rows{"1=5", "2=5"};
    for (const char* button : {"ReplaceOneBtn", "ReplaceAllBtn"}) {
        SCOPED_TRACE(button);
        setRows(rows, 1);
        const QStringList said = replace(QStringLiteral("5"), QStringLiteral("a\u00FCb"), {button});
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said[0].contains(QStringLiteral("«ü» (U+00FC)"))) << said[0].toStdString();
        EXPECT_TRUE(said[0].endsWith(QStringLiteral("Ничего не заменено."))) << said[0].toStdString();
        EXPECT_EQ(lines(), rows);
        EXPECT_FALSE(table().CanUndo());
        EXPECT_FALSE(modified());
    }
}

TEST_F(ReplaceChangeWindowTest, ChangeValuesWorksOnNumbersLeavesTextAndIsOneStep) {
    using Op = vendramo::ChangeOperation;
    // Add over rows 2 to 4 of a table file: the text row is left and counted.
    setRows({"1=1", "2=2", "3=x", "4=$10", "5=5"}, 2);
    selectDown(2);
    EXPECT_EQ(change(Op::Add, QStringLiteral("10")),
              QStringList{QStringLiteral("Изменено значений: 2. Строк без числа оставлено как есть: 1.")});
    EXPECT_EQ(lines(), (Lines{"1=1", "2=12", "3=x", "4=26", "5=5"}));
    EXPECT_TRUE(modified());
    undo();
    EXPECT_EQ(lines(), (Lines{"1=1", "2=2", "3=x", "4=$10", "5=5"}));
    EXPECT_FALSE(table().CanUndo());

    // A typed file's records, all of them: results wider than a byte stand.
    form->setModified(false); // no save-changes question at Open
    writeBytes(dir / "bytes.nkf", std::string("\x01\x02\xFF", 3));
    open(dir / "bytes.nkf", 1, 2);
    focusGrid();
    EXPECT_EQ(change(Op::Multiply, QStringLiteral("$100")), QStringList{QStringLiteral("Изменено значений: 3.")});
    EXPECT_EQ(lines(), (Lines{"1=256", "2=512", "3=65280"}));
    undo();
    EXPECT_EQ(lines(), (Lines{"1=1", "2=2", "3=255"}));
}

TEST_F(ReplaceChangeWindowTest, AChangeThatWouldFailInSomeRowIsRefusedAndChangesNothing) {
    using Op = vendramo::ChangeOperation;
    const Lines rows{"1=4", "2=x", "3=9223372036854775807"};
    const struct {
        Op operation;
        const char* operand;
    } cases[] = {{Op::Divide, "0"}, {Op::Remainder, "0"}, {Op::Add, "1"}, {Op::ShiftLeft, "64"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operand) + " op " + std::to_string(static_cast<int>(c.operation)));
        setRows(rows, 1);
        const QStringList said = change(c.operation, QString::fromLatin1(c.operand));
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said[0].startsWith(QStringLiteral("Значения не изменены"))) << said[0].toStdString();
        EXPECT_EQ(lines(), rows);
        EXPECT_FALSE(table().CanUndo());
        EXPECT_FALSE(modified());
    }
}

} // namespace
