// What the small question dialogs (row number, find, replace, change values)
// share: a fixed-size frame with a title and a close button, centring over
// the parent when shown, action buttons that wait for usable input, and the
// modal ask that gives back the answer or nothing.
#pragma once

#include <QDialog>

#include <functional>
#include <initializer_list>
#include <optional>
#include <type_traits>

class QLineEdit;
class QPushButton;
class QShowEvent;
class QWidget;

// A fixed-size dialog with a title bar, a system menu and a close button,
// and no other frame buttons. Each time it is shown it centres itself over
// its parent (dialogs/window_placement.h says why Qt's own centring will
// not do), unless whoever shows it has moved it.
class SmallDialog : public QDialog {
    Q_OBJECT
public:
    explicit SmallDialog(QWidget* parent);

    // Enter (or anything else that accepts) closes the dialog only while the
    // input is usable, as waitForInput() judges it; before waitForInput() is
    // called, always.
    void accept() override;

protected:
    // Keeps `buttons` enabled only while `usable` says the input is: checked
    // now and each time `field`'s text changes. accept() waits for the same.
    void waitForInput(QLineEdit& field, std::function<bool()> usable, std::initializer_list<QPushButton*> buttons);

    void showEvent(QShowEvent* event) override;

private:
    std::function<bool()> usable_;
};

namespace small_dialog_detail {
template <typename T>
struct Answer {
    using type = std::optional<T>;
};
template <typename T>
struct Answer<std::optional<T>> {
    using type = std::optional<T>;
};
} // namespace small_dialog_detail

// Shows `dialog` modally and gives back what `read` reads from it once the
// user accepts it, or nullopt when the user cancels or closes it. A reading
// that may itself be nothing (an optional) is handed back as it is.
template <typename Read>
auto AskModally(QDialog& dialog, Read read) -> typename small_dialog_detail::Answer<std::invoke_result_t<Read>>::type {
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return read();
}
