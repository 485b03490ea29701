#include "views/grid/value_editor.h"

#include "document/formats/cp1251.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyleOptionFrame>

#include <limits>

QValidator::State Cp1251Validator::validate(QString& input, int& /*pos*/) const {
    for (const QChar c : input) {
        const char16_t u = c.unicode();
        // A surrogate half is part of a character beyond the code page.
        if (u == u'\0' || u == u'\r' || u == u'\n' || c.isSurrogate() || !vendramo::UnicodeToCp1251(u))
            return Invalid;
    }
    return Acceptable;
}

ValueEditor::ValueEditor(QWidget* parent) : QLineEdit(parent) {
    // Values read from a file can be far longer than QLineEdit's default
    // limit, and a cut text would be written back cut.
    setMaxLength(std::numeric_limits<int>::max());
    setFrame(false);
    setValidator(new Cp1251Validator(this));
    connect(this, &QLineEdit::textEdited, this, &ValueEditor::write);
}

void ValueEditor::setCellTextIndent(int indent) {
    // A line editor draws its text inside its contents (within any frame),
    // after its text margins and a fixed side margin of 2 pixels of its own.
    constexpr int kLineEditSideMargin = 2;
    QStyleOptionFrame option;
    initStyleOption(&option);
    const int contents =
        style()->subElementRect(QStyle::SE_LineEditContents, &option, this).left() - option.rect.left();
    // Centring a line in a height that leaves an odd number of pixels over,
    // a cell puts the odd pixel below the text and a line editor above it; a
    // pixel off the bottom margin makes both put it below.
    const QMargins margins(indent - contents - kLineEditSideMargin, 0, 0, 1);
    if (textMargins() != margins)
        setTextMargins(margins);
}

void ValueEditor::take(const QString& text, bool whole) {
    if (writing_)
        return;
    const bool tooLong = text.size() > kLongestEditable;
    const QString shown = tooLong ? text.first(kLongestEditable) : text;
    const bool readOnly = tooLong || !whole;
    if (readOnly == isReadOnly() && shown == this->text())
        return;
    setReadOnly(readOnly); // nothing typed into a part can cut the value short
    taken_ = shown;
    setText(shown); // also clears isModified(): nothing typed yet
}

void ValueEditor::open(const QString& text, bool whole) {
    if (writing_)
        return;
    taken_.clear();
    setText(QString()); // forgets the typing and its undo history
    take(text, whole);
}

void ValueEditor::write(const QString& text) {
    const QScopedValueRollback<bool> writing(writing_, true);
    emit written(text);
}

bool ValueEditor::event(QEvent* e) {
    // Escape belongs to the editor, before any shortcut of the window.
    if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        e->accept();
        return true;
    }
    // Undo and redo belong to the window: what is typed here is written to
    // the table at once and is part of the document's history, so the line
    // editor's own undo would be a second history beside it.
    if (e->type() == QEvent::ShortcutOverride && isHistoryKey(static_cast<QKeyEvent*>(e))) {
        e->ignore();
        return false;
    }
    return QLineEdit::event(e);
}

bool ValueEditor::isHistoryKey(const QKeyEvent* e) {
    const QKeyCombination key = e->keyCombination();
    return e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo) ||
           key == QKeyCombination(Qt::ControlModifier, Qt::Key_Y) ||
           key == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
}

bool ValueEditor::isEditKey(const QKeyEvent* e) {
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) || e->key() == Qt::Key_Backspace ||
        e->key() == Qt::Key_Delete)
        return true;
    const QString text = e->text();
    return !text.isEmpty() && text.front().isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

void ValueEditor::keyPressEvent(QKeyEvent* e) {
    if (isHistoryKey(e)) {
        e->ignore(); // never the line editor's own undo
        return;
    }
    if (isReadOnly() && isEditKey(e)) {
        e->accept();
        emit editRefused();
        return;
    }
    if (e->key() != Qt::Key_Escape) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    e->accept();
    if (isModified()) {
        setText(taken_);
        write(taken_);
    } else {
        // The receiver may remove the row, and this editor with it (later,
        // through deleteLater): nothing of the editor is touched after this.
        emit escapedUnchanged();
    }
}

void ValueEditor::contextMenuEvent(QContextMenuEvent* e) {
    // The menu offers the line editor's own undo and redo; the document's
    // history is the window's (its toolbar button and keys), so they go.
    QPointer<QMenu> menu = createStandardContextMenu();
    for (QAction* action : menu->actions())
        if (action->objectName() == QLatin1String("edit-undo") || action->objectName() == QLatin1String("edit-redo"))
            menu->removeAction(action);
    menu->exec(e->globalPos());
    delete menu;
}
