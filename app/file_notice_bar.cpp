#include "app/file_notice_bar.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

FileNoticeBar::FileNoticeBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("FileNoticeBar"));
    setAccessibleName(QStringLiteral("Сообщение о файле"));
    setFrameShape(QFrame::StyledPanel);
    // The colours of a tooltip: a note beside the work, not a warning box.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::ToolTipBase));
    colours.setColor(QPalette::WindowText, colours.color(QPalette::ToolTipText));
    setPalette(colours);

    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("FileNoticeText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    actionButton_ = new QPushButton(this);
    actionButton_->setObjectName(QStringLiteral("FileNoticeAction"));
    actionButton_->setAutoDefault(false);
    connect(actionButton_, &QPushButton::clicked, this, [this] {
        // The action may make the document another file, which clears the
        // bar and its action: it runs on a copy. Given up (a Cancel in its
        // questions), it leaves the bar as it was.
        const std::function<void()> action = action_;
        if (action)
            action();
    });

    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("FileNoticeClose"));
    close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close_->setAutoRaise(true);
    close_->setToolTip(QStringLiteral("Закрыть сообщение"));
    close_->setAccessibleName(QStringLiteral("Закрыть сообщение"));
    connect(close_, &QToolButton::clicked, this, &FileNoticeBar::Clear);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 3, 3);
    row->addWidget(text_, 1);
    row->addWidget(actionButton_, 0, Qt::AlignTop);
    row->addWidget(close_, 0, Qt::AlignTop);
    hide();
}

void FileNoticeBar::Tell(const QString& what, const QString& text, const QString& actionText,
                         std::function<void()> action) {
    bool replaced = false;
    for (Notice& notice : notices_)
        if (notice.what == what) {
            notice.text = text;
            replaced = true;
        }
    if (!replaced)
        notices_.push_back({what, text});
    if (action) {
        action_ = std::move(action);
        actionButton_->setText(actionText);
        actionButton_->setAccessibleName(actionText);
    }
    showNotices();
}

void FileNoticeBar::Clear() {
    notices_.clear();
    action_ = nullptr;
    hide();
}

void FileNoticeBar::showNotices() {
    QStringList texts;
    for (const Notice& notice : notices_)
        texts << notice.text;
    const QString text = texts.join(QStringLiteral("\n\n"));
    text_->setText(text);
    text_->setAccessibleName(text);
    actionButton_->setVisible(static_cast<bool>(action_));
    show();
    // Screen readers say it as it comes, as they would a message box.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}
