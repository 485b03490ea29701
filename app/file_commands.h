// The file commands of the main window: New, Open, Save and Save As, the
// opening of a file named on the command line or asked for again from the
// notice bar, and the save-changes question asked before unsaved changes
// would be lost. The window keeps the document's state and what its file
// dialogs remember from one use to the next (its SaveDialog, OpenDialog and
// TrackChanges); this class asks, reads and writes with them, and keeps what
// is known of the file opened (UnshownData, OpenedFileWatch). Every command
// here runs inside the window's command runner: a failure ends it there.
#pragma once

#include "app/opened_file_watch.h"
#include "app/unshown_data.h"
#include "document/files/opened_file.h"

#include <QFileDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class FileNoticeBar;
class TMainForm;

namespace vendramo {
class ValueTable;
}

// What the save dialog offers as the name of an untitled document; the
// status bar and the save-changes question show it with the typed file's
// extension.
inline const QString kUntitled = QStringLiteral("noname");

// What the save dialog starts with next time; the filter index also carries
// the document's format from Open to Save (1 typed file, 2 table file).
struct SaveDialogState {
    QString FileName = kUntitled;
    int FilterIndex = 1;
};

// What the open dialog keeps from one use to the next: its folder, file name
// and filter (1 typed files, 2 table files, 3 any file).
struct OpenDialogState {
    QString Directory;
    QString FileName;
    int FilterIndex = 1;
};

class FileCommands {
public:
    FileCommands(TMainForm& window, vendramo::ValueTable& table);

    // Where news of the file opened is told, and what the notice bar's
    // "open again" runs (the file's name, its element type).
    void TellNewsIn(FileNoticeBar* bar, std::function<void(const QString&, int)> openAgain);

    // The document's name as the save-changes question shows it (empty from
    // start-up until the first New, or until the question itself names it),
    // and as status panel 0 shows it.
    QString CurrentFileName() const;
    QString ShownName() const;

    void NewDocument();  // after the save-changes question, an empty untitled document
    void OpenDocument(); // the save-changes question, the open dialog, the type chooser, the read
    // A file named on the command line, as Open would open it: a *.nkw file
    // as a table file, any other as a typed file of typeCode's type, asked
    // for when typeCode is 0.
    void OpenFromCommandLine(const QString& fileName, int typeCode);
    // The notice bar's "open again" of a file changed on disk: Open of that
    // file as the same element type, asking what Open asks first.
    void OpenAgain(const QString& name, int typeCode);
    // Save (AskForName false: the save dialog only while untitled) and Save
    // As; true when the document was written.
    bool SaveDocument(bool AskForName);
    // The save-changes question, when the document is modified: false when
    // the user kept the document (Cancel, or a save that did not happen).
    bool MaybeSaveChanges();

private:
    bool isModified() const;
    int askTypeCode(); // the type chooser's answer
    // Opens the chosen file: false, said to the user, when it is no file to
    // open. A file that is there but cannot be read is told of where the
    // read would be.
    bool openChosenFile(const QString& name, vendramo::ReadOnlyFile& file);
    // Reads the opened file and makes it the document; false when cancelled.
    bool loadDocument(const QString& name, vendramo::ReadOnlyFile& file, int filterIndex, int typeCode);
    // The one place the document becomes another file, for New (none),
    // Open (the record of the file read) and Save (of the file written):
    // the document's state, what is known of its file, the status bar and
    // the name the next Save goes to.
    void setCurrentFile(std::shared_ptr<const vendramo::OpenedFile> file);
    // Writes the document to name in the format of the filter: gives the
    // element type written (0 for a table file), none when refused or
    // cancelled.
    std::optional<int> writeDocument(const QString& name, int filterIndex);
    bool saveForQuestion(); // what the question's "Да" runs
    std::optional<QString> askOpenFileName();
    std::optional<SaveDialogState> askSaveFileName(const QString& preset);
    // The open and save dialogs, made when first asked for and kept.
    QFileDialog& fileDialog(QFileDialog*& dialog, const char* name, QFileDialog::AcceptMode mode);

    TMainForm& window_;
    vendramo::ValueTable& table_;
    // How an untitled document is named depends on how it came to be: from
    // start-up it has no name until the save-changes question calls it
    // "Noname.nkf", while the status bar shows "noname.nkf"; New names it
    // "noname.nkf" and has the status bar show "Noname.nkf".
    enum class Untitled { FromStartUp, NamedByQuestion, FromNew };
    Untitled untitled_ = Untitled::FromStartUp;
    UnshownData unshown_;   // what Open could not show of the current file
    OpenedFileWatch watch_; // the file opened, as it was and as it is
    FileNoticeBar* bar_ = nullptr;
    QFileDialog* openDialog_ = nullptr;
    QFileDialog* saveDialog_ = nullptr;
};
