#include "app/status_panels.h"

#include <QApplication>
#include <QLabel>

#include <algorithm>

// The panels side by side, the last one taking whatever is left. A box
// layout would make panel 0's width a minimum for the whole window, which
// would stop the window shrinking back after it was widened; here a panel
// wider than the bar is simply cut off.
class PanelRow : public QWidget {
public:
    explicit PanelRow(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("StatusPanels"));
        for (int i = 0; i < 2; ++i) {
            auto* panel = new QLabel(this);
            panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
            panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            panel->setMargin(1);
            panel->setIndent(2);
            panel->setTextFormat(Qt::PlainText);
            panels_[i] = panel;
        }
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    QLabel* panel(int i) const { return panels_[i]; }

    void setFirstWidth(int width) {
        firstWidth_ = std::max(0, width);
        placePanels();
    }

    QSize sizeHint() const override { return {firstWidth_, panels_[0]->sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {0, panels_[0]->sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent*) override { placePanels(); }

private:
    static constexpr int kGap = 2;

    void placePanels() {
        const int h = height();
        panels_[0]->setGeometry(0, 0, firstWidth_, h);
        const int x = firstWidth_ + kGap;
        panels_[1]->setGeometry(x, 0, std::max(0, width() - x), h);
    }

    QLabel* panels_[2] = {};
    int firstWidth_ = 200;
};

StatusPanels::StatusPanels(QWidget* window) : QStatusBar(window) {
    setObjectName(QStringLiteral("StatusBar"));
    setFont(QApplication::font("QStatusBar"));
    setSizeGripEnabled(true);
    setFixedHeight(24);
    row_ = new PanelRow(this);
    addWidget(row_, 1);
}

void StatusPanels::showName(const QString& name) { setText(0, name); }

void StatusPanels::showModified(bool modified) { setText(1, modified ? QStringLiteral("Modified") : QString()); }

QString StatusPanels::text(int panel) const { return row_->panel(panel)->text(); }

void StatusPanels::setText(int panel, const QString& text) { row_->panel(panel)->setText(text); }

int StatusPanels::panelWidth(int panel) const { return row_->panel(panel)->width(); }

void StatusPanels::setFirstWidth(int width) { row_->setFirstWidth(width); }
