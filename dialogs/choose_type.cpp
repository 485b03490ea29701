#include "dialogs/choose_type.h"

#include "dialogs/dialog_look.h"
#include "dialogs/window_placement.h"
#include "document/formats/element_types.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <initializer_list>

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry, Qt::Alignment horizontal) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setAlignment(horizontal | Qt::AlignTop);
    return label;
}

} // namespace

TChooseType::TChooseType(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint) {
    setObjectName(QStringLiteral("ChooseType"));
    setWindowTitle(QStringLiteral("Выберите тип файла"));
    setFixedSize(224, 135);

    Label1 = MakeLabel(this, "Label1", QStringLiteral("Выберите тип числовых данных в файле:"), {8, 8, 208, 13},
                       Qt::AlignLeft);

    TypesList = new QComboBox(this);
    TypesList->setObjectName(QStringLiteral("TypesList"));
    TypesList->setGeometry(8, 26, 209, 21);
    TypesList->setEditable(false);
    for (const vendramo::ElementType& type : vendramo::ElementTypes())
        TypesList->addItem(QString::fromUtf8(type.chooserText.data(), static_cast<qsizetype>(type.chooserText.size())));
    TypesList->setCurrentIndex(0);

    Label2 = MakeLabel(this, "Label2", QStringLiteral("Внимание! Ошибочно указанный тип"), {16, 56, 186, 13},
                       Qt::AlignHCenter);
    Label3 = MakeLabel(this, "Label3", QStringLiteral("файла приведет к некорректному"), {24, 70, 172, 13},
                       Qt::AlignHCenter);
    Label4 = MakeLabel(this, "Label4", QStringLiteral("отображению содержимого!"), {40, 84, 144, 13}, Qt::AlignHCenter);

    // Without the default role, and without Qt's habit of making a focused
    // dialog button the default, Enter cannot end the question by accident.
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(80, 106, 73, 24);
    Button1->setAutoDefault(false);
    Button1->setDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TChooseType::Button1Click);

    setFont(DialogFont({Label1, Label2, Label3, Label4}));

    setTabOrder(TypesList, Button1);
    TypesList->setFocus();

    FormCreate();
}

void TChooseType::FormCreate() { typeCode_ = 0; }

void TChooseType::Button1Click() { close(); }

void TChooseType::FormClose() { typeCode_ = TypesList->currentIndex() + 1; }

// Every way out goes through here, so each one leaves a type code behind.
void TChooseType::done(int /*result*/) {
    FormClose();
    QDialog::done(QDialog::Accepted);
}

// There is no cancel: Escape lands here and is ignored.
void TChooseType::reject() {}

// The title bar's close button, the system menu and Alt+F4 answer like "OK";
// QDialog would reject instead, and that would do nothing here.
void TChooseType::closeEvent(QCloseEvent* event) {
    done(QDialog::Accepted);
    event->accept();
}

void TChooseType::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreWhenShown(*this, *event);
}
