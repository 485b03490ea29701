/*
 * Shows the application's modal message boxes and turns exceptions into text for them. A command's
 * exception goes from RunCommand through FailureText to ShowError, which blocks until the box is
 * closed. Information and error boxes share one set-up path, while questions build their own box
 * and report the answer by its position.
 */
#include "app/messages.h"

#include "dialogs/window_placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <new>

namespace messages {

namespace {

// QMessageBox settles its size only as it is shown, so it is centred then,
// not before.
class CentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    // The base class goes first because centring needs the final size.
    void showEvent(QShowEvent* e) override {
        QMessageBox::showEvent(e);
        CentreOnScreen(*this);
    }
};

void showCentred(CentredBox& box, const QString& text) {
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setText(text);
    // Plain text keeps "<" or "&" in a file name or failure text from being read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setStandardButtons(QMessageBox::Ok);
    // Without a primary screen the width stays unlimited; 1920 available pixels give labels of at
    // most 960.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        box.setStyleSheet(QStringLiteral("QLabel { max-width: %1px; }").arg(screen->availableGeometry().width() / 2));
    box.exec();
}

} // namespace

void ShowInfo(const QString& text) {
    CentredBox box(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("InfoBox"));
    showCentred(box, text);
}

QString ErrorText(const QString& text) {
    // Compares character codes: "failed" and "why?" gain a full stop, while text ending in "." ,
    // "!" or ")" stays as it is.
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        return text + QLatin1Char('.');
    return text;
}

void ShowError(const QString& text) {
    CentredBox box(QMessageBox::Critical, QString(), QString(), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ErrorBox"));
    showCentred(box, ErrorText(text));
}

QString FailureText(const std::exception& failure) {
    // The cast also matches types derived from bad_alloc; other messages are read as UTF-8.
    if (dynamic_cast<const std::bad_alloc*>(&failure))
        return QStringLiteral("Out of memory");
    return QString::fromUtf8(failure.what());
}

// The answers must not be empty, since the last one is used unconditionally.
int Ask(QWidget* parent, const QString& objectName, const QString& text, const std::vector<Answer>& answers) {
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), text, QMessageBox::NoButton, parent);
    box.setObjectName(objectName);
    box.setTextFormat(Qt::PlainText);
    std::vector<QPushButton*> buttons;
    for (const Answer& answer : answers) {
        // The order given is the order shown: each takes the role its place gives.
        buttons.push_back(
            box.addButton(answer.text, &answer == &answers.back() ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
        buttons.back()->setObjectName(QString::fromLatin1(answer.objectName));
    }
    box.setDefaultButton(buttons.back());
    box.setEscapeButton(buttons.back());
    box.exec();
    const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    // With two answers, the first gives 0; the second, Escape or no known button gives 1.
    return chosen == buttons.end() ? static_cast<int>(buttons.size()) - 1 : static_cast<int>(chosen - buttons.begin());
}

bool AskSaveAnyway(QWidget* parent, const QString& objectName, const QString& text) {
    return Ask(parent, objectName, text,
               {{"SaveButton", QStringLiteral("Сохранить")}, {"CancelButton", QStringLiteral("Отмена")}}) == 0;
}

bool RunCommand(const std::function<void()>& command) {
    try {
        command();
        return true;
    } catch (const std::exception& failure) {
        // Nested commands report their own failure here, so the outer one carries on.
        ShowError(FailureText(failure));
    } catch (...) {
        ShowError(QStringLiteral("Unknown failure"));
    }
    return false;
}

} // namespace messages
