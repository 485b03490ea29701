// The main window's status bar ("StatusBar") with its two panels: panel 0
// the document's name, panel 1 the Modified mark.
#pragma once

#include <QStatusBar>
#include <QString>

class PanelRow;

class StatusPanels : public QStatusBar {
public:
    explicit StatusPanels(QWidget* window);

    void showName(const QString& name);
    void showModified(bool modified);

    QString text(int panel) const;
    void setText(int panel, const QString& text);
    int panelWidth(int panel) const;
    // Panel 1, the last, takes whatever panel 0 leaves of the bar.
    void setFirstWidth(int width);

private:
    PanelRow* row_ = nullptr;
};
