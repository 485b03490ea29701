// The help window, opened through the Help menu's three items, and its
// search field.
#include "app/main_form.h"
#include "dialogs/help_form.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextBrowser>

#include <QImage>
#include <QTextDocument>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives the help window from a real main form: Help menu actions open it, and the tests then
// check its page, its pictures and its search field. SetUp makes a fresh shown form for each test,
// trigger runs an action and finds the window it brought up, and the small static helpers reach
// into that window by object name. The help window is found as a descendant of the form, so a
// pointer to it must not be used once the form is gone.
class HelpFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitApplication(); }

    void SetUp() override {
        form = std::make_unique<TMainForm>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // Runs a Help menu item and gives back the help window it showed.
    THelpForm* trigger(const char* item) {
        form->findChild<QAction*>(QString::fromLatin1(item))->trigger();
        auto* help = form->findChild<THelpForm*>(QStringLiteral("HelpForm"));
        // A window that is missing and one that never becomes exposed both come back as null,
        // which callers check with ASSERT_NE before using it.
        if (!help || !QTest::qWaitForWindowExposed(help))
            return nullptr;
        return help;
    }

    static QTextBrowser* browser(THelpForm* help) {
        return help->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
    }
    static QLineEdit* searchField(THelpForm* help) { return help->findChild<QLineEdit*>(QStringLiteral("SearchEdit")); }
    // Taking only the file name of the source URL leaves out its folder or scheme, so "guide.html"
    // matches wherever the pages are kept.
    static QString page(THelpForm* help) { return browser(help)->source().fileName(); }

    std::unique_ptr<TMainForm> form;
};

TEST_F(HelpFormTest, EachHelpItemOpensItsPageInOneHelpWindow) {
    struct Case {
        const char* item;
        const char* page;
        const char* shows;
        bool search;
    };
    // The first and last items open the same page and differ in the search field, which must be
    // hidden for the first two and shown for the third.
    const Case cases[] = {
        {"HelpContentsItem", "guide.html", "Содержание", false},
        {"HelpHowToUseItem", "howto.html", "Как пользоваться справкой", false},
        {"HelpSearchItem", "guide.html", "Семь типов и их диапазоны", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        THelpForm* help = trigger(c.item);
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(page(help), QString::fromLatin1(c.page));
        EXPECT_TRUE(browser(help)->toPlainText().contains(QString::fromUtf8(c.shows)));
        EXPECT_EQ(searchField(help)->isVisible(), c.search);
        if (c.search) {
            EXPECT_EQ(QApplication::focusWidget(), searchField(help));
        }
    }
    // The search for children is recursive. One result after three items means that the later
    // items reused the window instead of adding another.
    EXPECT_EQ(form->findChildren<THelpForm*>().size(), 1);
    // The contents lead to the guide's parts, and the guide back to them.
    THelpForm* help = trigger("HelpContentsItem");
    const QString guide = browser(help)->toPlainText();
    for (const char* part :
         {"Что такое типизированный файл", "ShortInt", "Int64", "Ctrl+Z", "Ctrl+G", "Ctrl+Home", "--type", "лестнице",
          ".nkw", "Обзор значений", "Заменить все", "Изменить значения", "Сохранить график", "Итоги выделенных строк"})
        EXPECT_TRUE(guide.contains(QString::fromUtf8(part))) << part;
    // The pictures of the dialogs it shows are there to be drawn.
    for (const char* picture :
         {"replace-dialog.png", "change-values-dialog.png", "plot-whole.png", "plot-records.png"}) {
        // The resource is looked up by the name used in the page. The variant may hold a decoded
        // image or the raw bytes of the file, so both forms are tried below.
        const QVariant image =
            browser(help)->document()->resource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(picture)));
        QImage drawn;
        if (image.canConvert<QImage>())
            drawn = image.value<QImage>();
        if (drawn.isNull())
            drawn.loadFromData(image.toByteArray());
        EXPECT_FALSE(drawn.isNull()) << picture;
        // A null image has width 0, so a picture that failed to load fails here as well.
        EXPECT_GT(drawn.width(), 200) << picture;
    }
}

TEST_F(HelpFormTest, SearchFindsAndHighlightsEveryMatch) {
    THelpForm* help = trigger("HelpSearchItem");
    ASSERT_NE(help, nullptr);
    // Typed a letter at a time, as a user would (keyClicks knows no Cyrillic).
    for (const QChar letter : QStringLiteral("байта"))
        QTest::sendKeyEvent(QTest::Click, searchField(help), Qt::Key_unknown, QString(letter), Qt::NoModifier);
    QTextBrowser* text = browser(help);
    EXPECT_EQ(text->textCursor().selectedText(), QStringLiteral("байта"));
    const int matches = static_cast<int>(text->extraSelections().size());
    // A lower bound lets the guide's text grow. The steps below need at least two matches, since
    // with one Enter could not move forward.
    EXPECT_GE(matches, 4);
    EXPECT_EQ(help->findChild<QLabel*>(QStringLiteral("SearchStatus"))->text(),
              QStringLiteral("Найдено: %1").arg(matches));

    // Enter moves on to the next match, and round to the first after the last.
    const int first = text->textCursor().selectionStart();
    QTest::keyClick(searchField(help), Qt::Key_Return);
    EXPECT_GT(text->textCursor().selectionStart(), first);
    // One Enter has been pressed already, so this makes as many presses as there are matches. With
    // 4 matches the selection goes 2, 3, 4 and back to 1.
    for (int i = 1; i < matches; ++i)
        QTest::keyClick(searchField(help), Qt::Key_Return);
    EXPECT_EQ(text->textCursor().selectionStart(), first);

    // A search without a match must drop the old highlights and replace the count in the status
    // label.
    searchField(help)->setText(QStringLiteral("нет такого слова"));
    EXPECT_TRUE(text->extraSelections().isEmpty());
    EXPECT_EQ(help->findChild<QLabel*>(QStringLiteral("SearchStatus"))->text(), QStringLiteral("Не найдено"));
}

} // namespace
