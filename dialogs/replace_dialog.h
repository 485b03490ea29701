// The Replace dialog: what to look for, what to put in its place, and in
// which rows. It stays open while the user finds and replaces, one match or
// all of them; the window does the work when the dialog asks for it.
#pragma once

#include "dialogs/small_dialog.h"

#include <QString>

#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What the user asks for, as the dialog stands when a button is pressed.
struct ReplaceRequest {
    QString what;     // Find's syntax: a whole number, a range "A..B", or text
    QString with;     // the new value, or the text put in place of `what`
    bool inSelection; // only the selected rows, else the whole table
};

// A modal dialog (objectName "ReplaceDialog") with the line edits
// "ReplaceWhat" (focused, starting with the last search selected) and
// "ReplaceWith", the check box "ReplaceInSelection", the buttons
// "ReplaceNextBtn" (the default), "ReplaceOneBtn", "ReplaceAllBtn" and
// "CloseBtn". The three action buttons wait for something in ReplaceWhat.
class ReplaceDialog : public SmallDialog {
    Q_OBJECT
public:
    // `selectedRows`: how many rows the window has selected. Two or more
    // check "in selection" at start; none leaves it off and disabled, as
    // there is nothing to limit the work to.
    ReplaceDialog(QWidget* parent, const QString& lastWhat, const QString& lastWith, std::int64_t selectedRows);

    ReplaceRequest request() const;

signals:
    void findNextAsked(const ReplaceRequest& request);
    void replaceOneAsked(const ReplaceRequest& request);
    void replaceAllAsked(const ReplaceRequest& request);

private:
    QLabel* WhatLabel = nullptr;
    QLineEdit* ReplaceWhat = nullptr;
    QLabel* WithLabel = nullptr;
    QLineEdit* ReplaceWith = nullptr;
    QCheckBox* ReplaceInSelection = nullptr;
    QPushButton* ReplaceNextBtn = nullptr;
    QPushButton* ReplaceOneBtn = nullptr;
    QPushButton* ReplaceAllBtn = nullptr;
    QPushButton* CloseBtn = nullptr;
};
