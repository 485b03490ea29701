// The main window: toolbar, menus, the value grid and the status bar, and
// the commands they run. The window owns the document (the value table) and
// is the one place where commands are carried out.
#pragma once

#include "app/unshown_data.h"
#include "document/value_table.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <optional>

class QAction;
class QCloseEvent;
class QEvent;
class QMenu;
class QMenuBar;
class QResizeEvent;
class QShowEvent;
class QStatusBar;
class QToolButton;
class StatusPanelRow;
class ValueGrid;

// Application-wide start-up settings: the title that captions the window's
// message boxes and task bar entry, the version and the program icon. Called
// once, before the main window is created.
void InitApplication();

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* Version = "0.1.0.3";

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The name of the current document; empty from start-up until the
    // first New, Open or save.
    QString CurrentFileName;

    // While cleared, changes to the table do not mark the document modified
    // (opening a file loads its rows with it cleared).
    bool TrackChanges = true;

    // What the save dialog starts with next time; the filter index also
    // carries the document's format from Open to Save (1 typed file,
    // 2 table file).
    struct TSaveDialogState {
        QString FileName = QStringLiteral("noname");
        int FilterIndex = 1;
    };
    TSaveDialogState SaveDialog;

    // The open dialog keeps its folder, file name and filter from one use to
    // the next (filter 1 typed files, 2 table files, 3 any file).
    struct TOpenDialogState {
        QString Directory;
        QString FileName;
        int FilterIndex = 1;
    };
    TOpenDialogState OpenDialog;

    // Options for both file dialogs; the tests ask for Qt's own dialog.
    QFileDialog::Options FileDialogOptions;

    vendramo::ValueTable& table() noexcept { return table_; }

    // Status panel 0 holds the document name, panel 1 the Modified mark.
    QString panelText(int panel) const;
    void setPanelText(int panel, const QString& text);
    int panelWidth(int panel) const;

    // The program's own error conditions, by code (0, 1 or 255). Shows the
    // message and returns; the caller then gives up its command.
    void ReportCriticalError(std::uint8_t code);

public slots:
    void SpeedButton1Click();  // New
    void SpeedButton2Click();  // Open
    void SpeedButton3Click();  // Save
    void SpeedButton4Click();  // Save As
    void SpeedButton5Click();  // add a row at the end
    void SpeedButton12Click(); // About
    void AddTopClick();        // add a row at the top and renumber
    void DelStringClick();     // delete the current row and renumber
    void FileExitItemClick();
    void HelpContentsItemClick();
    void ValueListStringsChange();

protected:
    bool event(QEvent* e) override;
    // FormClose: asks about unsaved changes before the window closes.
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    // The file commands (main_form_files.cpp).
    void OpenDocument();
    bool SaveDocument(bool AskForName); // true when the document was written
    bool MaybeSaveChanges();            // false: the user kept the document
    bool SaveForQuestion();
    bool isModified() const;
    std::optional<QString> askOpenFileName();
    std::optional<TSaveDialogState> askSaveFileName(const QString& preset);
    char decimalSeparator() const;

    void buildSpeedBar();
    void buildMenus();
    void buildStatusBar();
    void FormConstrainedResize();
    void placeAtDesignSize();
    QSize frameExtra() const;

    vendramo::ValueTable table_;
    UnshownData unshown_; // what Open could not show of the current file

    QWidget* SpeedBar = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QToolButton* SpeedButton11 = nullptr;
    QToolButton* SpeedButton12 = nullptr;
    ValueGrid* ValueList = nullptr;
    QStatusBar* StatusBar = nullptr;
    StatusPanelRow* StatusPanels = nullptr;

    QMenuBar* MainMenu = nullptr;
    QMenu* FileMenu = nullptr;
    QAction* FileNewItem = nullptr;
    QAction* FileOpenItem = nullptr;
    QAction* FileSaveItem = nullptr;
    QAction* FileSaveAsItem = nullptr;
    QAction* N4 = nullptr;
    QAction* FileExitItem = nullptr;
    QMenu* TableMenu = nullptr;
    QMenu* AddString = nullptr;
    QAction* AddEnd = nullptr;
    QAction* AddTop = nullptr;
    QAction* AddPos = nullptr;
    QAction* DelString = nullptr;
    QMenu* HelpMenu = nullptr;
    QAction* HelpContentsItem = nullptr;
    QAction* HelpSearchItem = nullptr;
    QAction* HelpHowToUseItem = nullptr;
    QAction* N3 = nullptr;
    QAction* HelpAboutItem = nullptr;

    bool shownOnce_ = false;
    bool framePending_ = false; // shown, but the window manager has not framed it yet
};
