/*
 * Runs the exit question inside its own exec() and checks what it shows, which result each answer
 * gives and how often it saves. MainWindowStub supplies the two callbacks the dialog is built
 * with: one plays scripted save outcomes, the other records failure texts. ExecWith runs a step
 * function once the dialog is the active modal window; the steps have to close it, and only then
 * are the result and the stub's counters compared. Two parameterised tables hold the answers: one
 * for the first answer, one for the answer given after a save that threw.
 */
#include "dialogs/exit_confirm.h"

#include "modal_steps.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace dialog_tests;

namespace {

// Gives null when no push button has that name, so the layout test asserts on the pointer first.
// It takes a reference where the helper in modal_steps.h takes a pointer, which keeps the two
// overloads apart.
QPushButton* Button(const QDialog& dialog, const char* name) {
    return dialog.findChild<QPushButton*>(QLatin1String(name));
}
void Click(QDialog& dialog, const char* name) { QTest::mouseClick(Button(dialog, name), Qt::LeftButton); }

// Stands in for the main window: counts the saves and collects the failures
// shown. Each save takes the next outcome from the script.
struct MainWindowStub {
    // NotSaved makes the command return false; the last two make it throw, first a
    // std::runtime_error, then an int that a handler for std::exception does not catch.
    enum Outcome { Saved, NotSaved, Throws, ThrowsOther };
    // One entry allows one save. A second save without a longer script makes at() throw
    // std::out_of_range instead of reading past the end.
    std::vector<Outcome> script{Saved};
    int saves = 0;
    std::vector<std::string> failuresShown;

    // The command captures `this`, so the stub has to outlive the dialog; the tests declare `main`
    // first, and it is therefore destroyed last.
    TExitConfirmForm::SaveCommand Save() {
        return [this] {
            // The counter goes up before the outcome is acted on, so a save that throws is counted
            // too.
            const Outcome outcome = script.at(static_cast<std::size_t>(saves++));
            if (outcome == Throws)
                throw std::runtime_error("File access denied");
            if (outcome == ThrowsOther)
                throw 5;
            return outcome == Saved;
        };
    }
    // Copies the text out at once, because the exception need not live longer than the call.
    TExitConfirmForm::FailureBox ShowFailure() {
        return [this](const std::exception& failure) { failuresShown.emplace_back(failure.what()); };
    }
};

TEST(ExitConfirm, WindowAsksAboutTheNamedDocument) {
    MainWindowStub main;
    TExitConfirmForm dialog(QStringLiteral("C:\\Data\\values.nkf"), main.Save(), main.ShowFailure());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Vendramo"));
    EXPECT_EQ(dialog.size(), QSize(304, 75));
    // Equal minimum and maximum sizes are what makes a Qt window fixed in size.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "the border does not resize";
    EXPECT_EQ(dialog.font().pixelSize(), 11);

    auto* question = dialog.findChild<QLabel*>(QStringLiteral("Label1"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->geometry(), QRect(8, 8, 178, 13));
    EXPECT_EQ(question->text(), QStringLiteral("Сохранить изменения в документе"));
    // Measured with the label's own font, as the same text can have another width on another
    // platform; it must fit the 178 pixels without being clipped.
    EXPECT_LE(question->fontMetrics().horizontalAdvance(question->text()), question->width());

    auto* name = dialog.findChild<QLabel*>(QStringLiteral("FileNameToConfirm"));
    ASSERT_NE(name, nullptr);
    // The dialog adds the question mark itself; the caller passes the bare file name.
    EXPECT_EQ(name->text(), QStringLiteral("C:\\Data\\values.nkf?"));
    EXPECT_EQ(name->pos(), QPoint(8, 24));

    struct Expected {
        const char* name;
        QString text;
        QRect geometry;
        bool isDefault;
    };
    const Expected buttons[] = {
        {"OKBtn", QStringLiteral("Да"), {31, 44, 75, 25}, true},
        {"NoBtn", QStringLiteral("Нет"), {111, 44, 75, 25}, false},
        {"CancelBtn", QStringLiteral("Cancel"), {192, 44, 74, 25}, false},
    };
    for (const Expected& expected : buttons) {
        SCOPED_TRACE(expected.name);
        QPushButton* button = Button(dialog, expected.name);
        // A fatal check, because the lines below dereference the pointer.
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), expected.text);
        EXPECT_EQ(button->geometry(), expected.geometry);
        EXPECT_EQ(button->isDefault(), expected.isDefault);
        EXPECT_EQ(button->font(), dialog.font());
    }
    // Building the dialog without running it must not call the save command.
    EXPECT_EQ(main.saves, 0);
}

TEST(ExitConfirm, NameLabelGrowsWithTheName) {
    MainWindowStub main;
    for (const QString& file :
         {QStringLiteral("Noname.nkf"), QStringLiteral("/home/user/measurements/2024/very long name.nkf")}) {
        SCOPED_TRACE(file.toStdString());
        TExitConfirmForm dialog(file, main.Save(), main.ShowFailure());
        auto* name = dialog.findChild<QLabel*>(QStringLiteral("FileNameToConfirm"));
        EXPECT_EQ(name->text(), file + QLatin1Char('?'));
        // The question mark comes last, so a label too narrow for a long path would cut it off
        // first.
        EXPECT_GE(name->width(), name->fontMetrics().horizontalAdvance(name->text()));
    }
}

// The tab order differs from the order on screen: No stands between Yes and Cancel, yet Tab
// reaches Cancel first.
TEST(ExitConfirm, FocusStartsOnYesAndTabGoesYesCancelNo) {
    MainWindowStub main;
    TExitConfirmForm dialog(QStringLiteral("Noname.nkf"), main.Save(), main.ShowFailure());
    ExecWith(dialog, [&](QDialog& open) {
        EXPECT_EQ(FocusName(open), QStringLiteral("OKBtn"));
        // Three Tabs lead back to Yes, which shows that no other widget takes the focus on the
        // way.
        for (const char* next : {"CancelBtn", "NoBtn", "OKBtn"}) {
            Press(open, Qt::Key_Tab);
            EXPECT_EQ(FocusName(open), QLatin1String(next));
        }
        // One step back from Yes wraps round to No, the last in the ring.
        Press(open, Qt::Key_Backtab);
        EXPECT_EQ(FocusName(open), QStringLiteral("NoBtn"));
        Click(open, "CancelBtn");
    });
    EXPECT_EQ(main.saves, 0);
}

// One way to answer, with the result exec() must return and the number of saves it must cause.
struct Answer {
    const char* name;
    std::function<void(QDialog&)> give;
    int result;
    int saves;
};
// GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
// would show the struct as raw bytes.
void PrintTo(const Answer& answer, std::ostream* out) { *out << answer.name; }

// Copies the keys into a vector because the array behind an initializer_list ends with the
// expression that made it, while the returned function runs later, inside the test.
const auto kPress = [](std::initializer_list<Qt::Key> keys) {
    return [keys = std::vector<Qt::Key>(keys)](QDialog& dialog) {
        for (Qt::Key key : keys)
            Press(dialog, key);
    };
};

class ExitConfirmAnswer : public ::testing::TestWithParam<Answer> {};

TEST_P(ExitConfirmAnswer, GivesItsResultAndSavesOnlyOnYes) {
    const Answer& answer = GetParam();
    MainWindowStub main;
    TExitConfirmForm dialog(QStringLiteral("Noname.nkf"), main.Save(), main.ShowFailure());
    EXPECT_EQ(ExecWith(dialog, answer.give), answer.result);
    EXPECT_EQ(main.saves, answer.saves);
    EXPECT_TRUE(main.failuresShown.empty());
}

// Focus starts on Yes, so one Tab puts it on Cancel, two on No and three on Yes again; Return then
// presses the focused button, not the default one. Code 42 is handed straight to done() and must
// come out as Cancel. The last lambda turns the names into test names, so they have to be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryWay, ExitConfirmAnswer,
    ::testing::Values(
        Answer{"ClickYes", [](QDialog& d) { Click(d, "OKBtn"); }, TExitConfirmForm::Ok, 1},
        Answer{"ClickNo", [](QDialog& d) { Click(d, "NoBtn"); }, TExitConfirmForm::No, 0},
        Answer{"ClickCancel", [](QDialog& d) { Click(d, "CancelBtn"); }, TExitConfirmForm::Cancel, 0},
        Answer{"Enter", kPress({Qt::Key_Enter}), TExitConfirmForm::Ok, 1},
        Answer{"Return", kPress({Qt::Key_Return}), TExitConfirmForm::Ok, 1},
        Answer{"Escape", kPress({Qt::Key_Escape}), TExitConfirmForm::Cancel, 0},
        Answer{"TitleBarClose", CloseWindow, TExitConfirmForm::Cancel, 0},
        Answer{"EnterOnFocusedCancel", kPress({Qt::Key_Tab, Qt::Key_Return}), TExitConfirmForm::Cancel, 0},
        Answer{"EnterOnFocusedNo", kPress({Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}), TExitConfirmForm::No, 0},
        Answer{"EnterBackOnYes", kPress({Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}), TExitConfirmForm::Ok,
               1},
        Answer{"EscapeWithNoFocused", kPress({Qt::Key_Backtab, Qt::Key_Escape}), TExitConfirmForm::Cancel, 0},
        Answer{"SpaceOnFocusedNo", kPress({Qt::Key_Backtab, Qt::Key_Space}), TExitConfirmForm::No, 0},
        Answer{"UnknownCodeIsCancel", [](QDialog& d) { d.done(42); }, TExitConfirmForm::Cancel, 0}),
    [](const ::testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

// A save that returns false is no failure: the dialog closes with its own result and nothing is
// shown.
TEST(ExitConfirm, SaveThatWroteNothingClosesWithNotSaved) {
    MainWindowStub main;
    main.script = {MainWindowStub::NotSaved};
    TExitConfirmForm dialog(QStringLiteral("Noname.nkf"), main.Save(), main.ShowFailure());
    EXPECT_EQ(ExecWith(dialog, [](QDialog& d) { Click(d, "OKBtn"); }), TExitConfirmForm::NotSaved);
    EXPECT_EQ(main.saves, 1);
    EXPECT_TRUE(main.failuresShown.empty());
}

// `saves` includes the failed one: answering No afterwards leaves it at 1, saving again makes it
// 2.
struct AfterFailure {
    const char* name;
    MainWindowStub::Outcome failure;
    std::function<void(QDialog&)> nextAnswer;
    int result;
    int saves;
    std::string shown;
};
void PrintTo(const AfterFailure& step, std::ostream* out) { *out << step.name; }

class ExitConfirmFailedSave : public ::testing::TestWithParam<AfterFailure> {};

TEST_P(ExitConfirmFailedSave, ShowsTheFailureAndWaitsForANewAnswer) {
    const AfterFailure& step = GetParam();
    MainWindowStub main;
    // The first save fails and the second succeeds; a third would run off the script.
    main.script = {step.failure, MainWindowStub::Saved};
    TExitConfirmForm dialog(QStringLiteral("D:\\locked.nkf"), main.Save(), main.ShowFailure());
    const int result = ExecWith(dialog, [&](QDialog& open) {
        Click(open, "OKBtn");
        // A fatal failure here leaves only the lambda. The dialog then stays open, and ExecWith
        // reports that and hides it.
        ASSERT_EQ(main.failuresShown, std::vector<std::string>{step.shown});
        EXPECT_TRUE(open.isVisible());
        // Still the active modal window, so the failure has not ended exec() and the next answer
        // goes to the same run.
        EXPECT_EQ(QApplication::activeModalWidget(), &open);
        step.nextAnswer(open);
    });
    EXPECT_EQ(result, step.result);
    EXPECT_EQ(main.saves, step.saves);
    EXPECT_EQ(main.failuresShown.size(), 1u);
}

// Return needs no Tab before it to save again, so after the failure the key still reaches Yes. The
// int thrown by ThrowsOther carries no text, and the dialog has to supply "Unknown failure" in its
// place.
INSTANTIATE_TEST_SUITE_P(
    NextAnswer, ExitConfirmFailedSave,
    ::testing::Values(AfterFailure{"No", MainWindowStub::Throws, [](QDialog& d) { Click(d, "NoBtn"); },
                                   TExitConfirmForm::No, 1, "File access denied"},
                      AfterFailure{"YesSavesAgain", MainWindowStub::Throws, [](QDialog& d) { Click(d, "OKBtn"); },
                                   TExitConfirmForm::Ok, 2, "File access denied"},
                      AfterFailure{"EnterSavesAgain", MainWindowStub::Throws, kPress({Qt::Key_Return}),
                                   TExitConfirmForm::Ok, 2, "File access denied"},
                      AfterFailure{"Escape", MainWindowStub::Throws, kPress({Qt::Key_Escape}), TExitConfirmForm::Cancel,
                                   1, "File access denied"},
                      AfterFailure{"TitleBarClose", MainWindowStub::Throws, CloseWindow, TExitConfirmForm::Cancel, 1,
                                   "File access denied"},
                      AfterFailure{"NonStandardFailure", MainWindowStub::ThrowsOther,
                                   [](QDialog& d) { Click(d, "CancelBtn"); }, TExitConfirmForm::Cancel, 1,
                                   "Unknown failure"}),
    [](const ::testing::TestParamInfo<AfterFailure>& info) { return std::string(info.param.name); });

TEST(ExitConfirm, OpensCentredOverItsParentAndOnTheScreen) {
    MainWindowStub main;
    // The second window reaches to x 1100 and y 880. Whether a place fits depends on the screen of
    // the run, and ExpectPlacedOverParent chooses between the centring check and the on-screen
    // check by that.
    for (const QRect place : {QRect(60, 40, 500, 400), QRect(600, 480, 500, 400)}) {
        SCOPED_TRACE(place.y());
        ExpectPlacedOverParent<TExitConfirmForm>(
            place, [](QDialog& d) { Click(d, "NoBtn"); }, QStringLiteral("Noname.nkf"), main.Save(),
            main.ShowFailure());
    }
}

} // namespace
