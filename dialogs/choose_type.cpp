#include "dialogs/choose_type.h"

#include "document/element_types.h"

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

// The window is laid out in fixed pixels for "MS Sans Serif" at 11 pixels.
// Where that font is missing, the system's dialog font takes its place at the
// same height, narrowed until every fixed-width text fits its box: the wider
// faces would otherwise cut the sentences off.
QFont DialogFont(std::initializer_list<const QLabel*> fixedBoxes) {
    const QString designed = QStringLiteral("MS Sans Serif");
    QFont font = QFontDatabase::families().contains(designed, Qt::CaseInsensitive)
                     ? QFont(designed)
                     : QApplication::font("QDialog");
    font.setPixelSize(11);
    const auto fits = [&] {
        const QFontMetrics metrics(font);
        return std::all_of(fixedBoxes.begin(), fixedBoxes.end(), [&](const QLabel* box) {
            return metrics.horizontalAdvance(box->text()) <= box->width();
        });
    };
    for (int stretch = 100; stretch > 60 && !fits(); --stretch)
        font.setStretch(stretch - 1);
    return font;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry,
                  Qt::Alignment horizontal) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setAlignment(horizontal | Qt::AlignTop);
    return label;
}

// Qt centres a dialog by guessing the size of the frame the window manager
// will draw round it; on X11 the guess leaves the dialog some forty pixels
// too high. Centring the client area over the parent's needs no guess, and
// the frames match anyway. Like Qt, keep the dialog on the parent's screen.
void CentreOver(QWidget& dialog, const QWidget& parent) {
    const QWidget& window = *parent.window();
    // The frame's margins are zero while the window manager has not drawn it.
    QRect frame = dialog.frameGeometry();
    frame.translate(window.geometry().center() - dialog.geometry().center());
    if (const QScreen* screen = window.screen()) {
        const QRect area = screen->availableGeometry();
        frame.moveRight(std::min(frame.right(), area.right()));
        frame.moveBottom(std::min(frame.bottom(), area.bottom()));
        frame.moveLeft(std::max(frame.left(), area.left()));
        frame.moveTop(std::max(frame.top(), area.top()));
    }
    dialog.move(frame.topLeft());
}

} // namespace

TChooseType::TChooseType(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint) {
    setObjectName(QStringLiteral("ChooseType"));
    setWindowTitle(QStringLiteral("Выберите тип файла"));
    setFixedSize(224, 135);

    Label1 = MakeLabel(this, "Label1", QStringLiteral("Выберите тип числовых данных в файле:"),
                       {8, 8, 208, 13}, Qt::AlignLeft);

    TypesList = new QComboBox(this);
    TypesList->setObjectName(QStringLiteral("TypesList"));
    TypesList->setGeometry(8, 26, 209, 21);
    TypesList->setEditable(false);
    for (const vendramo::ElementType& type : vendramo::ElementTypes())
        TypesList->addItem(QString::fromUtf8(type.chooserText.data(),
                                             static_cast<qsizetype>(type.chooserText.size())));
    TypesList->setCurrentIndex(0);

    Label2 = MakeLabel(this, "Label2", QStringLiteral("Внимание! Ошибочно указанный тип"),
                       {16, 56, 186, 13}, Qt::AlignHCenter);
    Label3 = MakeLabel(this, "Label3", QStringLiteral("файла приведет к некорректному"),
                       {24, 70, 172, 13}, Qt::AlignHCenter);
    Label4 = MakeLabel(this, "Label4", QStringLiteral("отображению содержимого!"),
                       {40, 84, 144, 13}, Qt::AlignHCenter);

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

// QDialog has placed the dialog by the time it is shown; the window is not
// mapped yet, so the better place costs no visible jump. A caller that moved
// the dialog itself keeps its position.
void TChooseType::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous() && !testAttribute(Qt::WA_Moved) && parentWidget()) {
        CentreOver(*this, *parentWidget());
        setAttribute(Qt::WA_Moved, false);
    }
}
