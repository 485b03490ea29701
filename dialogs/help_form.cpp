/*
 * Drives one text browser from a row of buttons, a search bar that starts hidden, and the
 * keyboard. Buttons and keys either ask for a page through showPage() or step through the
 * browser's own history, and in both cases the browser's sourceChanged signal marks the matches
 * afresh. The search text is kept only in SearchEdit: highlightMatches() marks and counts what is
 * on the page, while FindNext() moves the browser's selection from one match to another. The
 * browser's text cursor is therefore the place the search has reached.
 */
#include "dialogs/help_form.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

// The guide lives in this library; a static library's resources are linked
// in only when something asks for them by name.
static void loadHelp() {
    // A local static is initialised once, so the resource is registered a single time however many
    // help windows are made.
    static const bool loaded = [] {
        // Qt does not allow this macro inside a namespace, so loadHelp() has to stay outside the
        // unnamed one below.
        Q_INIT_RESOURCE(help);
        return true;
    }();
    (void)loaded;
}

namespace {

QToolButton* makeButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// Qt::Window makes this a window of its own although it has a parent; the parent still owns it and
// deletes it. The resource is registered first, because the last line of the constructor already
// loads a page from it.
THelpForm::THelpForm(QWidget* owner) : QWidget(owner, Qt::Window) {
    loadHelp();
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(QStringLiteral("Справка Vendramo"));
    resize(560, 520);

    auto* bar = new QHBoxLayout;
    ContentsButton = makeButton(this, "ContentsButton", QStringLiteral("Содержание"));
    BackButton = makeButton(this, "BackButton", QStringLiteral("Назад"));
    ForwardButton = makeButton(this, "ForwardButton", QStringLiteral("Вперёд"));
    SearchButton = makeButton(this, "SearchButton", QStringLiteral("Поиск"));
    HowToButton = makeButton(this, "HowToButton", QStringLiteral("Как пользоваться справкой"));
    for (QToolButton* button : {ContentsButton, BackButton, ForwardButton, SearchButton, HowToButton})
        bar->addWidget(button);
    bar->addStretch(1);

    SearchBar = new QWidget(this);
    SearchBar->setObjectName(QStringLiteral("SearchBar"));
    auto* search = new QHBoxLayout(SearchBar);
    search->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("&Найти:"), SearchBar);
    SearchEdit = new QLineEdit(SearchBar);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    SearchEdit->setClearButtonEnabled(true);
    label->setBuddy(SearchEdit);
    FindNextButton = new QPushButton(QStringLiteral("Найти далее"), SearchBar);
    FindNextButton->setObjectName(QStringLiteral("FindNextButton"));
    FindNextButton->setAutoDefault(false);
    SearchStatus = new QLabel(SearchBar);
    SearchStatus->setObjectName(QStringLiteral("SearchStatus"));
    search->addWidget(label);
    search->addWidget(SearchEdit, 1);
    search->addWidget(FindNextButton);
    search->addWidget(SearchStatus);
    SearchBar->hide();

    HelpBrowser = new QTextBrowser(this);
    HelpBrowser->setObjectName(QStringLiteral("HelpBrowser"));
    HelpBrowser->setOpenLinks(true);
    // Links between the guide's pages open in place; links to the web are not handed to the
    // system's browser.
    HelpBrowser->setOpenExternalLinks(false);
    HelpBrowser->setAccessibleName(QStringLiteral("Справка"));

    auto* column = new QVBoxLayout(this);
    column->addLayout(bar);
    column->addWidget(SearchBar);
    column->addWidget(HelpBrowser, 1);

    connect(ContentsButton, &QToolButton::clicked, this, &THelpForm::ShowContents);
    connect(BackButton, &QToolButton::clicked, HelpBrowser, &QTextBrowser::backward);
    connect(ForwardButton, &QToolButton::clicked, HelpBrowser, &QTextBrowser::forward);
    connect(SearchButton, &QToolButton::clicked, this, &THelpForm::ShowSearch);
    connect(HowToButton, &QToolButton::clicked, this, &THelpForm::ShowHowToUse);
    connect(HelpBrowser, &QTextBrowser::backwardAvailable, BackButton, &QWidget::setEnabled);
    connect(HelpBrowser, &QTextBrowser::forwardAvailable, ForwardButton, &QWidget::setEnabled);
    // A new page keeps the search going: its matches are marked too.
    connect(HelpBrowser, &QTextBrowser::sourceChanged, this, [this] { highlightMatches(); });
    connect(SearchEdit, &QLineEdit::textChanged, this, [this] {
        highlightMatches();
        // Typing looks from the top of the page for the text as typed so far.
        QTextCursor top = HelpBrowser->textCursor();
        // FindNext() searches on from the end of the selection. With "tab" selected, adding "le"
        // would otherwise pass over the "table" the cursor stands on.
        top.movePosition(QTextCursor::Start);
        HelpBrowser->setTextCursor(top);
        FindNext();
    });
    connect(SearchEdit, &QLineEdit::returnPressed, this, [this] { FindNext(); });
    connect(FindNextButton, &QPushButton::clicked, this, [this] { FindNext(); });
    // There is no history before the first page; from then on the browser's two signals decide
    // when these buttons work.
    BackButton->setEnabled(false);
    ForwardButton->setEnabled(false);

    showPage("guide.html");
}

void THelpForm::showPage(const char* page) {
    HelpBrowser->setSource(QUrl(QStringLiteral("qrc:/help/") + QLatin1String(page)));
}

void THelpForm::bringUp() {
    show();
    raise();
    activateWindow();
}

void THelpForm::ShowContents() {
    showPage("guide.html");
    // The anchor is looked up in the page on show, so the page has to be loaded first.
    HelpBrowser->scrollToAnchor(QStringLiteral("contents"));
    bringUp();
    HelpBrowser->setFocus();
}

void THelpForm::ShowSearch() {
    // A page whose file name starts with "guide" stays as it is, so the reader keeps the place;
    // from "howto.html" the search moves to the guide.
    if (!HelpBrowser->source().fileName().startsWith(QLatin1String("guide")))
        showPage("guide.html");
    SearchBar->show();
    bringUp();
    // The bar has to be visible before its field can take the focus. Selecting the old text lets
    // the next key typed replace it.
    SearchEdit->setFocus();
    SearchEdit->selectAll();
}

void THelpForm::ShowHowToUse() {
    showPage("howto.html");
    bringUp();
    HelpBrowser->setFocus();
}

// An empty search text counts as not found but shows no message.
bool THelpForm::FindNext(bool backwards) {
    const QString text = SearchEdit->text();
    if (text.isEmpty()) {
        SearchStatus->clear();
        return false;
    }
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    bool found = HelpBrowser->find(text, flags);
    // A failed find leaves the cursor where it was, so it is moved by hand and the page searched
    // once more. A sole match that is already selected is found again this way.
    if (!found) { // round from the other end
        QTextCursor from = HelpBrowser->textCursor();
        from.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
        HelpBrowser->setTextCursor(from);
        found = HelpBrowser->find(text, flags);
    }
    // Only failure is written here, so that the count set by highlightMatches() stays on show
    // while the user steps through the matches.
    if (!found)
        SearchStatus->setText(QStringLiteral("Не найдено"));
    return found;
}

// Builds the whole list anew each time; with no text the list is empty, and setting it removes the
// old marks. Extra selections colour the view without changing the document.
void THelpForm::highlightMatches() {
    QList<QTextEdit::ExtraSelection> marks;
    const QString text = SearchEdit->text();
    if (!text.isEmpty()) {
        QTextCharFormat marked;
        marked.setBackground(QColor(255, 230, 80));
        // Each search starts after the match before it, so matches do not overlap: "aa" in "aaaa"
        // is marked and counted twice, not three times.
        for (QTextCursor at = HelpBrowser->document()->find(text); !at.isNull();
             at = HelpBrowser->document()->find(text, at))
            marks.append({at, marked});
        SearchStatus->setText(marks.isEmpty() ? QStringLiteral("Не найдено")
                                              : QStringLiteral("Найдено: %1").arg(marks.size()));
    } else {
        SearchStatus->clear();
    }
    HelpBrowser->setExtraSelections(marks);
}

// Gets the keys that the focused child has not used itself. Escape needs a branch here because a
// plain QWidget, unlike QDialog, does not act on it.
void THelpForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
    } else if (event->matches(QKeySequence::Find)) {
        ShowSearch();
    } else if (event->key() == Qt::Key_F3) {
        // The bar is opened so that the result can be read, but the focus stays where it was.
        SearchBar->show();
        FindNext(event->modifiers() & Qt::ShiftModifier);
    } else if (event->matches(QKeySequence::Back)) {
        HelpBrowser->backward();
    } else if (event->matches(QKeySequence::Forward)) {
        HelpBrowser->forward();
    } else {
        QWidget::keyPressEvent(event);
    }
}
