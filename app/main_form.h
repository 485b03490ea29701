// The main window: toolbar, menus, the value grid and the status bar, and
// the commands they run. The window owns the document (the value table) and
// is the one place where commands are carried out.
#pragma once

#include "app/version.h"
#include "app/opened_file_watch.h"
#include "app/unshown_data.h"
#include "document/document_state.h"
#include "document/files/opened_file.h"
#include "document/edits_by_rule/value_changes.h"
#include "document/table/value_table.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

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
class OverviewStrip;
class QSplitter;
class ValuePlot;
class StatusPanels;
class THelpForm;
class ValueGrid;
struct ReplaceRequest;

// What the save dialog offers as the name of an untitled document; the
// status bar and the save-changes question show it with the typed file's
// extension.
inline const QString kUntitled = QStringLiteral("noname");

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

    // What the save dialog starts with next time; the filter index also
    // carries the document's format from Open to Save (1 typed file,
    // 2 table file).
    struct TSaveDialogState {
        QString FileName = kUntitled;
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
    void SpeedButton1Click();  // New
    void SpeedButton2Click();  // Open
    void SpeedButton3Click();  // Save
    void SpeedButton4Click();  // Save As
    void SpeedButton5Click();  // add a row at the end
    void SpeedButton11Click(); // Undo
    void SpeedButton12Click(); // About
    void RedoClick();          // Redo: the window's keys only
    void AddTopClick();        // add a row at the top and renumber
    void AddPosClick();        // add a row at a chosen position and renumber
    void DelStringClick();     // delete the selected rows (or the current one) and renumber
    void FindItemClick();      // ask what to find, and find it below the current row
    void FindNextItemClick();  // the last search again, downwards
    void FindPrevItemClick();  // the last search again, upwards
    void ReplaceItemClick();   // the Replace dialog: find, replace one, replace all
    void ChangeValuesItemClick(); // an operation on every value that is a number
    void SelectAllItemClick();
    void CopyItemClick();      // the selected rows (or the current one) to the clipboard
    void PasteItemClick();     // the clipboard's values into the rows from the current one down
    void OverviewItemClick();  // shows or hides the overview of the values, for this run and the next
    void PlotItemClick();      // shows or hides the plot of the values, for this run and the next
    void PlotSaveItemClick();  // writes the plot as shown to a PNG or SVG file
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

    // The file commands (main_form_files.cpp), made of steps that ask
    // (the dialogs), load and save.
    void OpenDocument();
    bool SaveDocument(bool AskForName); // true when the document was written
    int askTypeCode();                  // the type chooser's answer
    // Opens the chosen file: false, said to the user, when it is no file to
    // open. A file that is there but cannot be read is told of where the
    // read would be.
    bool openChosenFile(const QString& name, vendramo::ReadOnlyFile& file);
    // Reads the opened file and makes it the document; false when cancelled.
    bool LoadDocument(const QString& name, vendramo::ReadOnlyFile& file, int filterIndex, int typeCode);
    // The notice bar's "open again" of a file changed on disk: Open of that
    // file as the same element type, asking what Open asks first.
    void openAgain(const QString& name, int typeCode);
    // The one place the document becomes another file, for New (none),
    // Open (the record of the file read) and Save (of the file written):
    // the document's state, what is known of its file, the status bar and
    // the name the next Save goes to.
    void setCurrentFile(std::shared_ptr<const vendramo::OpenedFile> file);
    // Writes the document to name in the format of the filter: gives the
    // element type written (0 for a table file), none when refused or
    // cancelled.
    std::optional<int> WriteDocument(const QString& name, int filterIndex);
    bool MaybeSaveChanges();            // false: the user kept the document
    bool SaveForQuestion();
    bool isModified() const;
    std::optional<QString> askOpenFileName();
    std::optional<TSaveDialogState> askSaveFileName(const QString& preset);
    char decimalSeparator() const;
    // The commands on rows (main_form_rows.cpp).
    void findNext(bool backward);
    vendramo::RowRange rowsToWorkOn() const;
    // Replace's actions and the rows they work on (main_form_replace.cpp).
    using RowSpan = vendramo::RowRange;
    void replaceOne(const ReplaceRequest& request);
    void replaceAll(const ReplaceRequest& request, RowSpan rows);

    // The document's name as status panel 0 shows it.
    QString shownName() const;
    void showDocument();

    // The toolbar, the menus and the keys (main_form_menus.cpp).
    void buildSpeedBar();
    void buildMenus();
    void buildKeys();
    void buildOverview();
    void buildPlot(QWidget* upper); // the splitter of the grid's area and the plot below it
    void FormConstrainedResize();

    vendramo::ValueTable table_;
    vendramo::DocumentState document_;
    // How an untitled document is named depends on how it came to be: from
    // start-up it has no name until the save-changes question calls it
    // "Noname.nkf", while the status bar shows "noname.nkf"; New names it
    // "noname.nkf" and has the status bar show "Noname.nkf".
    enum class Untitled { FromStartUp, NamedByQuestion, FromNew };
    Untitled untitled_ = Untitled::FromStartUp;
    UnshownData unshown_; // what Open could not show of the current file
    OpenedFileWatch watch_{table_, this}; // the file opened, as it was and as it is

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
    OverviewStrip* ValueOverview = nullptr;
    SelectionFiguresLabel* SelectionFigures = nullptr; // the selection's figures, under the grid
    QSplitter* PlotSplitter = nullptr; // the grid and the overview above, the plot below
    ValuePlot* Plot = nullptr;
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

    // OpenDialog and SaveDialog, made when first used and kept.
    QFileDialog* openDialog_ = nullptr;
    QFileDialog* saveDialog_ = nullptr;
    QFileDialog& fileDialog(QFileDialog*& dialog, const char* name, QFileDialog::AcceptMode mode);

    FirstPlacement* placement_ = nullptr;
};
