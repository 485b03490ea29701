// The help window: the program's user guide, shipped as a resource and
// shown in a browser, with a search field that finds and highlights text.
// It stays open beside the main window, which it belongs to.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class QToolButton;

class THelpForm : public QWidget {
    Q_OBJECT

public:
    explicit THelpForm(QWidget* owner);

    // The guide at its contents.
    void ShowContents();
    // The guide with the search field open and focused.
    void ShowSearch();
    // The page on using the help window.
    void ShowHowToUse();

    // Finds the next (or previous) match of the search text, wrapping round
    // at the end of the page; every match stays highlighted. False when the
    // page has none.
    bool FindNext(bool backwards = false);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showPage(const char* page);
    void highlightMatches();
    void bringUp();

    QToolButton* ContentsButton = nullptr;
    QToolButton* BackButton = nullptr;
    QToolButton* ForwardButton = nullptr;
    QToolButton* HowToButton = nullptr;
    QToolButton* SearchButton = nullptr;
    QWidget* SearchBar = nullptr;
    QLineEdit* SearchEdit = nullptr;
    QPushButton* FindNextButton = nullptr;
    QLabel* SearchStatus = nullptr;
    QTextBrowser* HelpBrowser = nullptr;
};
