#include "app/messages.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <new>

namespace messages {

namespace {

// QMessageBox settles its size only as it is shown, so it is centred then,
// not before.
class CentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* e) override {
        QMessageBox::showEvent(e);
        if (QScreen* where = screen()) {
            const QRect area = where->availableGeometry();
            const QSize outer = frameGeometry().size();
            move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
        }
    }
};

void showCentred(CentredBox& box, const QString& text) {
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    box.setStandardButtons(QMessageBox::Ok);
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
    if (dynamic_cast<const std::bad_alloc*>(&failure))
        return QStringLiteral("Out of memory");
    return QString::fromUtf8(failure.what());
}

bool AskSaveAnyway(QWidget* parent, const QString& objectName, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), text, QMessageBox::NoButton,
                    parent);
    box.setObjectName(objectName);
    box.setTextFormat(Qt::PlainText);
    QPushButton* save = box.addButton(QStringLiteral("Сохранить"), QMessageBox::AcceptRole);
    save->setObjectName(QStringLiteral("SaveButton"));
    QPushButton* stop = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    stop->setObjectName(QStringLiteral("CancelButton"));
    box.setDefaultButton(stop);
    box.setEscapeButton(stop);
    box.exec();
    return box.clickedButton() == save;
}

bool RunCommand(const std::function<void()>& command) {
    try {
        command();
        return true;
    } catch (const std::exception& failure) {
        ShowError(FailureText(failure));
    } catch (...) {
        ShowError(QStringLiteral("Unknown failure"));
    }
    return false;
}

} // namespace messages
