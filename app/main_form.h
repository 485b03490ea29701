// The main window: toolbar, menus, the value grid and the status bar, and
// the commands they run. The window owns the document (the value table),
// its state and what the commands remember from one use to the next; each
// handler runs its command inside the one command runner (messages.h),
// handing the work to the class of its concern: the file commands, the
// search commands, the row commands, the view panes.
#pragma once

#include "app/file_commands.h"
#include "app/version.h"
#include "document/document_state.h"
#include "document/edits_by_rule/value_changes.h"
#include "document/table/value_table.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <memory>

class QAction;
class QCloseEvent;
class QShortcut;
class QEvent;
class QMenu;
class QMenuBar;
class QResizeEvent;
class QToolButton;
class FileNoticeBar;
class SelectionFiguresLabel;
class FirstPlacement;
class RowCommands;
class SearchCommands;
class StatusPanels;
class THelpForm;
class ValueGrid;
class ViewPanes;

// Application-wide start-up settings: the title that captions the window's
// message boxes and task bar entry, the version and the program icon. Called
// once, before the main window is created.
void InitApplication();

class TMainForm : public QMainWindow, private vendramo::TableObserver {
    Q_OBJECT
public:
    static constexpr const char* Version = kVendramoVersion;

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The name of the current document, as the save-changes question shows
    // it: the file's full name; while untitled, empty from start-up until
    // the first New or the question itself names it.
    QString CurrentFileName() const;

    // Which file the document is, and whether it is modified. Setting it
    // shows it in the status bar.
    const vendramo::DocumentState& document() const noexcept { return document_; }
    void setDocument(const vendramo::DocumentState& document);
    void setModified(bool modified);

    // While cleared, changes to the table do not mark the document modified
    // (opening a file loads its rows with it cleared).
    bool TrackChanges = true;

    // What the save dialog starts with next time, and what the open dialog
    // keeps from one use to the next (see file_commands.h).
    SaveDialogState SaveDialog;
    OpenDialogState OpenDialog;

    // What Find looked for last; Find Next and Find Previous look for it again.
    QString LastSearch;
    // What Replace put in place last, and what Change values did last: the
    // dialogs start with them. (Replace looks for LastSearch, as Find does.)
    QString LastReplacement;
    struct TLastChange {
        vendramo::ChangeOperation Operation = vendramo::ChangeOperation::Add;
        QString Operand;
    };
    TLastChange LastChange;

    // Options for both file dialogs; the tests ask for Qt's own dialog.
    QFileDialog::Options FileDialogOptions;

    vendramo::ValueTable& table() noexcept { return table_; }

    // Status panel 0 holds the document name, panel 1 the Modified mark.
    // Setting a panel's text leaves the document as it is.
    QString panelText(int panel) const;
    void setPanelText(int panel, const QString& text);
    int panelWidth(int panel) const;

    // Opens a file named on the command line, as Open would: a *.nkw file as
    // a table file, any other as a typed file of typeCode's type, asked for
    // when typeCode is 0. Open's dialog and the save dialog then follow it.
    void OpenFromCommandLine(const QString& fileName, int typeCode);

    // The program's own error conditions, by code (0, 1 or 255). Shows the
    // message and returns; the caller then gives up its command.
    void ReportCriticalError(std::uint8_t code);

    // Whether the window has its place on the screen for good: framed by
    // the window manager and centred, or shown where nothing frames it.
    bool isPlaced() const noexcept;

signals:
    void placed();

public slots:
    void SpeedButton1Click();     // New
    void SpeedButton2Click();     // Open
    void SpeedButton3Click();     // Save
    void SpeedButton4Click();     // Save As
    void SpeedButton5Click();     // add a row at the end
    void SpeedButton11Click();    // Undo
    void SpeedButton12Click();    // About
    void RedoClick();             // Redo: the window's keys only
    void AddTopClick();           // add a row at the top and renumber
    void AddPosClick();           // add a row at a chosen position and renumber
    void DelStringClick();        // delete the selected rows (or the current one) and renumber
    void FindItemClick();         // ask what to find, and find it below the current row
    void FindNextItemClick();     // the last search again, downwards
    void FindPrevItemClick();     // the last search again, upwards
    void ReplaceItemClick();      // the Replace dialog: find, replace one, replace all
    void ChangeValuesItemClick(); // an operation on every value that is a number
    void SelectAllItemClick();
    void CopyItemClick();     // the selected rows (or the current one) to the clipboard
    void PasteItemClick();    // the clipboard's values into the rows from the current one down
    void OverviewItemClick(); // shows or hides the overview of the values, for this run and the next
    void PlotItemClick();     // shows or hides the plot of the values, for this run and the next
    void PlotSaveItemClick(); // writes the plot as shown to a PNG or SVG file
    void FileExitItemClick();
    void HelpContentsItemClick();
    void HelpSearchItemClick();
    void HelpHowToUseItemClick();
    void ValueListStringsChange();

protected:
    bool event(QEvent* e) override;
    // FormClose: asks about unsaved changes before the window closes.
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // The table's change event marks the document modified; its history's
    // changes enable or disable the Undo button.
    void Changed() override { ValueListStringsChange(); }
    void HistoryChanged() override;

    void showDocument(); // the document's name and Modified mark in the status bar

    // The toolbar, the menus and the keys (main_form_menus.cpp).
    void buildSpeedBar();
    void buildMenus();
    void buildKeys();
    void FormConstrainedResize();

    vendramo::ValueTable table_;
    vendramo::DocumentState document_;

    // The commands' work, by concern.
    FileCommands files_{*this, table_};
    std::unique_ptr<SearchCommands> search_; // made once the grid and the status bar are
    std::unique_ptr<RowCommands> rows_;      // made once the grid is
    std::unique_ptr<ViewPanes> panes_;       // made with the grid; the overview, the splitter and the plot

    QWidget* SpeedBar = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QToolButton* SpeedButton11 = nullptr;
    QToolButton* SpeedButton12 = nullptr;
    FileNoticeBar* NoticeBar = nullptr; // news of the file above the grid
    ValueGrid* ValueList = nullptr;
    SelectionFiguresLabel* SelectionFigures = nullptr; // the selection's figures, under the grid
    StatusPanels* StatusBar = nullptr;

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
    QAction* N5 = nullptr;
    QAction* FindItem = nullptr;
    QAction* FindNextItem = nullptr;
    QAction* FindPrevItem = nullptr;
    QAction* ReplaceItem = nullptr;
    QAction* ChangeValuesItem = nullptr;
    QAction* N6 = nullptr;
    QAction* SelectAllItem = nullptr;
    QAction* CopyItem = nullptr;
    QAction* PasteItem = nullptr;
    QAction* N7 = nullptr;
    QAction* PlotItem = nullptr;
    QAction* PlotSaveItem = nullptr;
    QAction* OverviewItem = nullptr;
    QMenu* HelpMenu = nullptr;
    QAction* HelpContentsItem = nullptr;
    QAction* HelpSearchItem = nullptr;
    QAction* HelpHowToUseItem = nullptr;
    QAction* N3 = nullptr;
    QAction* HelpAboutItem = nullptr;
    THelpForm* HelpForm = nullptr; // made when help is first asked for
    THelpForm& helpForm();

    // Undo and Redo step the table's history; the Undo button shows
    // whether there is a step to undo.
    QShortcut* UndoKey = nullptr;
    QShortcut* RedoKey = nullptr;
    QShortcut* RedoKey2 = nullptr;

    FirstPlacement* placement_ = nullptr;
};
