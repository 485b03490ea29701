// Answers the message boxes a command shows, one after another, the way a
// user clicks through them.
#pragma once

#include "document/table/value_table.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Answers every message box that comes while it lives, by a click: a
// question before a save with `answer` ("SaveButton" or "CancelButton"),
// any other box with OK. Keeps what each box said.
class Boxes {
public:
    struct Seen {
        QString name;
        QString text;
        std::int64_t rowsShown; // table rows while the box was up
    };

    Boxes(vendramo::ValueTable& table, const char* answer) : table_(table), answer_(answer) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(10);
    }

    QStringList names() const {
        QStringList list;
        for (const Seen& s : seen)
            list << s.name;
        return list;
    }

    std::vector<Seen> seen;

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == last_ || !box->isVisible())
            return;
        last_ = box;
        seen.push_back({box->objectName(), box->text(), table_.Count()});
        // A question has the answer's button; any other box OK.
        QAbstractButton* button = box->findChild<QPushButton*>(QString::fromLatin1(answer_));
        if (!button)
            button = box->button(QMessageBox::Ok);
        if (!button) {
            ADD_FAILURE() << "no button to answer " << box->objectName().toStdString();
            box->reject();
            return;
        }
        QTest::mouseClick(button, Qt::LeftButton);
    }

    vendramo::ValueTable& table_;
    const char* answer_;
    QTimer timer_;
    QPointer<QMessageBox> last_;
};
