/*
 * Checks the dialog that asks for the number type of a file: its look, the code it hands back, the
 * ways it closes and where it opens. The code is the list row counted from 1, and it stays 0 until
 * the dialog closes. Closing the window accepts the current row just as OK does, while Enter,
 * Escape and reject leave the dialog open. Apart from the first test, which only builds the
 * dialog, the tests pass in steps that act on it while it is open and have to close it.
 */
#include "dialogs/choose_type.h"

#include "modal_steps.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace dialog_tests;

namespace {

QComboBox* TypesList(const QDialog& dialog) { return dialog.findChild<QComboBox*>(QStringLiteral("TypesList")); }
QPushButton* Button1(const QDialog& dialog) { return dialog.findChild<QPushButton*>(QStringLiteral("Button1")); }

// The dialog is never shown here, so all that is checked must already be set once it is
// constructed.
TEST(ChooseType, WindowShowsTheSevenTypesWithTheFirstSelected) {
    TChooseType dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Выберите тип файла"));
    EXPECT_EQ(dialog.size(), QSize(224, 135));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "the border does not resize";
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(dialog.font().pixelSize(), 11);

    struct Label {
        const char* name;
        QRect geometry;
        QString text;
        Qt::Alignment horizontal;
    };
    const Label labels[] = {
        {"Label1", {8, 8, 208, 13}, QStringLiteral("Выберите тип числовых данных в файле:"), Qt::AlignLeft},
        {"Label2", {16, 56, 186, 13}, QStringLiteral("Внимание! Ошибочно указанный тип"), Qt::AlignHCenter},
        {"Label3", {24, 70, 172, 13}, QStringLiteral("файла приведет к некорректному"), Qt::AlignHCenter},
        {"Label4", {40, 84, 144, 13}, QStringLiteral("отображению содержимого!"), Qt::AlignHCenter},
    };
    for (const Label& expected : labels) {
        SCOPED_TRACE(expected.name);
        auto* label = dialog.findChild<QLabel*>(QLatin1String(expected.name));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->geometry(), expected.geometry);
        EXPECT_EQ(label->text(), expected.text);
        // The mask drops the vertical part of the alignment, which the table does not state.
        EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, expected.horizontal);
        // Whatever font stands in for the designed one, no sentence is cut.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    }

    QComboBox* list = TypesList(dialog);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->geometry(), QRect(8, 26, 209, 21));
    EXPECT_FALSE(list->isEditable());
    const QStringList items = {
        QStringLiteral("ShortInt (8 бит со знаком)"),  QStringLiteral("Byte (8 бит без знака)"),
        QStringLiteral("SmallInt (16 бит со знаком)"), QStringLiteral("Word (16 бит без знака)"),
        QStringLiteral("Integer (32 бита со знаком)"), QStringLiteral("Cardinal (32 битa без знака)"),
        QStringLiteral("Int64 (64 бита со знаком)"),
    };
    // The texts are gathered first so that a failure prints the whole list. Their order is what
    // gives the codes their meaning: ShortInt in row 0 is code 1, Int64 in row 6 is code 7.
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->itemText(i);
    EXPECT_EQ(shown, items);
    EXPECT_EQ(list->currentIndex(), 0);

    QPushButton* ok = Button1(dialog);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(ok->geometry(), QRect(80, 106, 73, 24));
    // A button that is neither default nor auto-default is not pressed by Enter, which the key
    // test below depends on.
    EXPECT_FALSE(ok->isDefault());
    EXPECT_FALSE(ok->autoDefault());

    EXPECT_EQ(dialog.TypeCode(), 0) << "no code before the dialog has closed";
}

// One path through the dialog: choose moves the selection, close ends the dialog, and the last two
// fields are the code and the row text expected.
struct WayOut {
    const char* name;
    std::function<void(QDialog&)> choose;
    std::function<void(QDialog&)> close;
    int typeCode;
    QString chosenText;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of WayOut.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const WayOut& way, std::ostream* out) { *out << way.name; }

const auto kUntouched = [](QDialog&) {};
const auto kClickOk = [](QDialog& dialog) { QTest::mouseClick(Button1(dialog), Qt::LeftButton); };
// Gives a step that presses Down the stated number of times. It counts on the list having the
// focus as the dialog opens: from row 0, three presses reach row 3, Word, which is code 4.
const auto kDown = [](int times) {
    return [times](QDialog& dialog) {
        for (int i = 0; i < times; ++i)
            Press(dialog, Qt::Key_Down);
    };
};

class ChooseTypeWayOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(ChooseTypeWayOut, HandsBackTheSelectedTypeCode) {
    const WayOut& way = GetParam();
    TChooseType dialog;
    // The steps get a plain QDialog, so the code is read through the captured dialog, the same
    // object under its own type.
    const int result = ExecWith(dialog, [&](QDialog& open) {
        way.choose(open);
        EXPECT_EQ(TypesList(open)->currentText(), way.chosenText);
        EXPECT_EQ(dialog.TypeCode(), 0) << "the code is taken as the dialog closes";
        way.close(open);
    });
    // Accepted is expected for every way out, the title bar included, so a caller cannot tell them
    // apart by the result.
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog.TypeCode(), way.typeCode);
}

// The names become part of the test names, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    AnyWay, ChooseTypeWayOut,
    ::testing::Values(WayOut{"UntouchedClosedByTitleBar", kUntouched, CloseWindow, 1,
                             QStringLiteral("ShortInt (8 бит со знаком)")},
                      WayOut{"UntouchedClosedByClose", kUntouched, [](QDialog& d) { d.close(); }, 1,
                             QStringLiteral("ShortInt (8 бит со знаком)")},
                      WayOut{"WordByOk", kDown(3), kClickOk, 4, QStringLiteral("Word (16 бит без знака)")},
                      WayOut{"WordByTitleBar", kDown(3), CloseWindow, 4, QStringLiteral("Word (16 бит без знака)")},
                      WayOut{"LastByOk", [](QDialog& d) { Press(d, Qt::Key_End); }, kClickOk, 7,
                             QStringLiteral("Int64 (64 бита со знаком)")},
                      WayOut{"SpaceOnFocusedOk",
                             [](QDialog& d) {
                                 // One Down selects Byte, row 1 and so code 2. Tab then moves the
                                 // focus to OK, where Space presses the button although Enter does
                                 // not.
                                 kDown(1)(d);
                                 Press(d, Qt::Key_Tab);
                             },
                             [](QDialog& d) { Press(d, Qt::Key_Space); }, 2, QStringLiteral("Byte (8 бит без знака)")}),
    [](const ::testing::TestParamInfo<WayOut>& info) { return std::string(info.param.name); });

TEST(ChooseType, FocusStartsOnTheListAndEnterOrEscapeNeverClose) {
    TChooseType dialog;
    ExecWith(dialog, [&](QDialog& open) {
        EXPECT_EQ(FocusName(open), QStringLiteral("TypesList"));
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            Press(open, key);
            EXPECT_TRUE(open.isVisible()) << "key " << key << " on the list";
        }

        Press(open, Qt::Key_Tab);
        EXPECT_EQ(FocusName(open), QStringLiteral("Button1"));
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            Press(open, key);
            EXPECT_TRUE(open.isVisible()) << "key " << key << " on the button";
        }
        // The second Tab comes back to the list, so the list and the button are the only two
        // stops.
        Press(open, Qt::Key_Tab);
        EXPECT_EQ(FocusName(open), QStringLiteral("TypesList"));

        // Calls reject directly, so the refusal is checked apart from how Escape is handled.
        open.reject();
        EXPECT_TRUE(open.isVisible()) << "there is no cancel";
        // Nothing tried so far has closed the dialog, so this click has to end it. The selection
        // never moved, which gives code 1.
        QTest::mouseClick(Button1(open), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.TypeCode(), 1);
}

TEST(ChooseType, OpensCentredOverItsParentAndOnTheScreen) {
    // The second parent has its centre near (850, 680). A dialog 224 wide centred there would span
    // about 738 to 962, past the edge of a screen 800 wide.
    for (const QRect place : {QRect(60, 40, 500, 400), QRect(600, 480, 500, 400)}) {
        SCOPED_TRACE(place.y());
        ExpectPlacedOverParent<TChooseType>(place, [](QDialog& d) { d.close(); });
    }
}

} // namespace
