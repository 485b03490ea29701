// The bar above the grid for news of the file that needs no answer (a file
// that cannot be held as opened, one changed on disk, rows that could not
// be read), as text editors show a file changed on disk: the user reads it
// and goes on working, and closes it when done. Questions before a save
// stay message boxes; they must be answered first.
#pragma once

#include <QFrame>
#include <QString>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;

class FileNoticeBar : public QFrame {
    Q_OBJECT
public:
    explicit FileNoticeBar(QWidget* parent = nullptr);

    // Shows `text` under the key `what`: a later notice with the same key
    // takes its place, others are shown below the earlier ones. The action
    // button shows `actionText` and runs `action`; a notice with no action
    // leaves the button to the last action given.
    void Tell(const QString& what, const QString& text, const QString& actionText = {},
              std::function<void()> action = {});

    // Hides the bar and forgets its notices: the document is another file.
    void Clear();

private:
    void showNotices();

    struct Notice {
        QString what;
        QString text;
    };
    std::vector<Notice> notices_;
    std::function<void()> action_;
    QLabel* text_ = nullptr;
    QPushButton* actionButton_ = nullptr;
    QToolButton* close_ = nullptr;
};
