// The in-place editor of the grid's value cells. It stays open on the
// current cell, passes every change of its text on at once, and keeps the
// text it took the cell with, which Escape brings back.
#pragma once

#include <QLineEdit>
#include <QValidator>

class QContextMenuEvent;
class QKeyEvent;

// Refuses text that a table file could not carry: characters outside code
// page 1251, and the line breaks and NUL that would cut its line.
class Cp1251Validator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

class ValueEditor : public QLineEdit {
    Q_OBJECT
public:
    explicit ValueEditor(QWidget* parent = nullptr);

    // Shows the cell's text and makes it the one Escape returns to. While the
    // editor's own change is being written, the table echoes it back (at
    // times through a step that does not hold the text yet); that is ignored.
    // A text longer than kLongestEditable is shown in part and cannot be
    // edited: the line editor lays out its whole text at every keystroke,
    // which for a value of megabytes takes seconds to minutes. Nor can a
    // text that is not the whole value (`whole` false: the start of a value
    // too long to read whole). A try to edit either is told by editRefused.
    void take(const QString& text, bool whole = true);
    // Opens the editor on another cell, or on other content come into its
    // place: as take, but afresh even when the text is the same, so that
    // nothing typed and no earlier text is carried over to it.
    void open(const QString& text, bool whole = true);

    static constexpr qsizetype kLongestEditable = 65536;

    // Puts the text where a cell of the editor's place draws its text: from
    // `indent` pixels in from the left, and centred up and down as a cell
    // centres it.
    void setCellTextIndent(int indent);

signals:
    // Each change of the text by the user, and Escape's return to the taken text.
    void written(const QString& text);
    // Escape with no typing left to undo.
    void escapedUnchanged();
    // A key that would change the text, or a paste, on a text that cannot
    // be edited.
    void editRefused();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    static bool isHistoryKey(const QKeyEvent* e);
    static bool isEditKey(const QKeyEvent* e);
    void write(const QString& text);

    QString taken_;
    bool writing_ = false;
};
