/*
 * Asks for the text to search for, in a modal dialog that starts with the last text. The
 * constructor builds the widgets, and AskFindText passes AskModally a lambda that reads the line
 * edit back. The text is handed over as typed: whether it is a number, a range or plain text is
 * not decided here.
 */
#include "dialogs/find_dialog.h"

#include "dialogs/dialog_look.h"
#include "dialogs/small_dialog.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

class FindDialog : public SmallDialog {
public:
    FindDialog(QWidget* parent, const QString& lastText) : SmallDialog(parent) {
        setObjectName(QStringLiteral("FindDialog"));
        setWindowTitle(QStringLiteral("Найти"));
        setFixedSize(320, 100);

        Label1 = new QLabel(QStringLiteral("Найти значение: число, диапазон вида 10..20 или текст:"), this);
        Label1->setObjectName(QStringLiteral("Label1"));
        Label1->setGeometry(8, 8, 304, 28);
        Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        Label1->setWordWrap(true);

        FindText = new QLineEdit(this);
        FindText->setObjectName(QStringLiteral("FindText"));
        FindText->setGeometry(8, 40, 304, 21);
        FindText->setText(lastText);
        // Selected whole, so that typing replaces the last text while Enter searches for it again.
        FindText->selectAll();
        Label1->setBuddy(FindText);

        FindNextBtn = new QPushButton(QStringLiteral("Найти далее"), this);
        FindNextBtn->setObjectName(QStringLiteral("FindNextBtn"));
        FindNextBtn->setGeometry(144, 70, 87, 25);
        FindNextBtn->setDefault(true);
        CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
        CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
        CancelBtn->setGeometry(237, 70, 75, 25);
        connect(FindNextBtn, &QPushButton::clicked, this, &QDialog::accept);
        connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
        // Enter with nothing typed would look for nothing; it waits instead.
        waitForInput(*FindText, [this] { return !FindText->text().isEmpty(); }, {FindNextBtn});

        // DialogFont measures the whole question as one line against the label's 304 pixels,
        // although the label may wrap, so the font can come out narrower than two lines would
        // need.
        setFont(DialogFont({Label1}));
        setTabOrder(FindText, FindNextBtn);
        setTabOrder(FindNextBtn, CancelBtn);
        FindText->setFocus();
    }

    QString text() const { return FindText->text(); }

private:
    QLabel* Label1 = nullptr;
    QLineEdit* FindText = nullptr;
    QPushButton* FindNextBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};

} // namespace

// The dialog lasts only for this call, so the text comes back by value.
std::optional<QString> AskFindText(QWidget* parent, const QString& lastText) {
    FindDialog dialog(parent, lastText);
    return AskModally(dialog, [&] { return dialog.text(); });
}
