#include "app/file_commands.h"

#include "app/file_notice_bar.h"
#include "app/interrupted_save_question.h"
#include "app/long_work.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "dialogs/choose_type.h"
#include "dialogs/exit_confirm.h"
#include "document/document_state.h"
#include "document/errors.h"
#include "document/files/opened_file.h"
#include "document/formats/cp1251.h"
#include "document/formats/element_types.h"
#include "document/formats/table_file.h"
#include "document/formats/typed_save.h"
#include "document/progress.h"
#include "document/table/text_lines.h"
#include "document/table/value_table.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <string>
#include <string_view>
#include <utility>

namespace {

const QStringList kFilters = {
    QStringLiteral("ZKF Typed Files (*.nkf)"),
    QStringLiteral("Vendramo Tables (*.nkw)"),
    QStringLiteral("Другие типизированые файлы (*.*)"),
};
constexpr int kTableFileFilter = 2;
constexpr int kAnyFileFilter = 3;

// What the progress dialog of long work says.
const QString kOpening = QStringLiteral("Открытие файла...");
const QString kSaving = QStringLiteral("Сохранение файла...");

// An untitled document as the status bar and the save-changes question name
// it; from start-up and after New they differ in the case of the first letter.
const QString kUntitledFile = kUntitled + QStringLiteral(".nkf");
const QString kUntitledFileCapital = kUntitledFile.at(0).toUpper() + kUntitledFile.mid(1);

std::string nativePath(const QString& name) { return QFile::encodeName(name).toStdString(); }

QString nameOf(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

vendramo::FileFormat formatOf(int filterIndex) {
    return filterIndex == kTableFileFilter ? vendramo::FileFormat::Table : vendramo::FileFormat::Typed;
}

// Whether the last part of a path has an extension: a "." counts until a
// folder separator follows it.
bool hasExtension(const QString& name) {
    bool dot = false;
    for (const QChar c : name) {
        if (c == QLatin1Char('.'))
            dot = true;
        else if (dot && (c == QLatin1Char('\\') || c == QLatin1Char('/')))
            dot = false;
    }
    return dot;
}

int filterIndexOf(const QFileDialog& dialog) {
    const int index = static_cast<int>(kFilters.indexOf(dialog.selectedNameFilter()));
    return index < 0 ? 1 : index + 1;
}

char decimalSeparator() {
    const QString point = QLocale::system().decimalPoint();
    if (point.size() == 1)
        if (const auto byte = vendramo::UnicodeToCp1251(point.front().unicode()))
            return static_cast<char>(*byte);
    return '.';
}

// Loading a file must not mark the document modified; the flag is set again
// however the command ends.
class TrackChangesOff {
public:
    explicit TrackChangesOff(bool& flag) : flag_(flag) { flag_ = false; }
    ~TrackChangesOff() { flag_ = true; }
    TrackChangesOff(const TrackChangesOff&) = delete;
    TrackChangesOff& operator=(const TrackChangesOff&) = delete;

private:
    bool& flag_;
};

} // namespace

FileCommands::FileCommands(TMainForm& window, vendramo::ValueTable& table)
    : window_(window), table_(table), watch_(table, &window) {}

void FileCommands::TellNewsIn(FileNoticeBar* bar, std::function<void(const QString&, int)> openAgain) {
    bar_ = bar;
    watch_.TellNewsIn(bar, std::move(openAgain));
}

bool FileCommands::isModified() const { return window_.document().modified; }

QString FileCommands::CurrentFileName() const {
    if (const auto& file = window_.document().file)
        return nameOf(*file);
    switch (untitled_) {
    case Untitled::FromNew:
        return kUntitledFile;
    case Untitled::NamedByQuestion:
        return kUntitledFileCapital;
    case Untitled::FromStartUp:
        break;
    }
    return {};
}

QString FileCommands::ShownName() const {
    if (const auto& file = window_.document().file)
        return nameOf(*file);
    return untitled_ == Untitled::FromNew ? kUntitledFileCapital : kUntitledFile;
}

// --- the file dialogs ----------------------------------------------------

// The open and save dialogs are the window's own: each is made when first
// asked for and kept, and each use starts it from what the window remembers
// for it.
QFileDialog& FileCommands::fileDialog(QFileDialog*& dialog, const char* name, QFileDialog::AcceptMode mode) {
    if (!dialog) {
        dialog = new QFileDialog(&window_);
        dialog->setObjectName(QString::fromLatin1(name));
        dialog->setAcceptMode(mode);
        dialog->setFileMode(QFileDialog::AnyFile); // a typed name of a missing file is reported, not refused
        dialog->setNameFilters(kFilters);
    }
    return *dialog;
}

std::optional<QString> FileCommands::askOpenFileName() {
    OpenDialogState& remembered = window_.OpenDialog;
    QFileDialog& dialog = fileDialog(openDialog_, "OpenDialog", QFileDialog::AcceptOpen);
    dialog.setOptions(window_.FileDialogOptions);
    dialog.selectNameFilter(kFilters.value(remembered.FilterIndex - 1, kFilters.front()));
    if (!remembered.Directory.isEmpty())
        dialog.setDirectory(remembered.Directory);
    if (!remembered.FileName.isEmpty())
        dialog.selectFile(remembered.FileName);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    remembered.Directory = dialog.directory().absolutePath();
    remembered.FilterIndex = filterIndexOf(dialog);
    if (!chosen)
        return std::nullopt;
    remembered.FileName = dialog.selectedFiles().front();
    return remembered.FileName;
}

std::optional<SaveDialogState> FileCommands::askSaveFileName(const QString& preset) {
    QFileDialog& dialog = fileDialog(saveDialog_, "SaveDialog", QFileDialog::AcceptSave);
    dialog.setOptions(window_.FileDialogOptions | QFileDialog::DontConfirmOverwrite);
    dialog.selectNameFilter(kFilters.value(window_.SaveDialog.FilterIndex - 1, kFilters.front()));
    if (QFileInfo(preset).isRelative() && !window_.OpenDialog.Directory.isEmpty())
        dialog.setDirectory(window_.OpenDialog.Directory);
    dialog.selectFile(preset);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return SaveDialogState{dialog.selectedFiles().front(), filterIndexOf(dialog)};
}

// --- New and Open ------------------------------------------------------------

void FileCommands::NewDocument() {
    if (!MaybeSaveChanges())
        return;
    table_.NewDocument(); // with an empty history
    untitled_ = Untitled::FromNew;
    setCurrentFile(nullptr); // and the next Save asks for a name
    window_.TrackChanges = true;
}

void FileCommands::OpenDocument() {
    if (!MaybeSaveChanges())
        return;
    const std::optional<QString> chosen = askOpenFileName();
    if (!chosen)
        return;
    const QString name = *chosen;
    vendramo::ReadOnlyFile file;
    if (!openChosenFile(name, file))
        return;
    const int filterIndex = window_.OpenDialog.FilterIndex;
    int typeCode = 0;
    if (filterIndex != kTableFileFilter) {
        typeCode = askTypeCode();
        if (!vendramo::IsTypeCode(typeCode)) {
            window_.ReportCriticalError(0);
            return;
        }
    }
    loadDocument(name, file, filterIndex, typeCode);
}

void FileCommands::OpenFromCommandLine(const QString& fileName, int typeCode) {
    const QFileInfo file(fileName);
    const QString name = file.absoluteFilePath();
    // The open dialog starts from this file next time, as after Open, with
    // a filter that shows it.
    const QString suffix = file.suffix().toLower();
    const int filterIndex = suffix == QLatin1String("nkw") && typeCode == 0 ? kTableFileFilter
                            : suffix == QLatin1String("nkf")                ? 1
                                                                            : kAnyFileFilter;
    window_.OpenDialog = {file.absolutePath(), name, filterIndex};
    vendramo::ReadOnlyFile opened;
    if (!openChosenFile(name, opened))
        return;
    if (filterIndex != kTableFileFilter && typeCode == 0) {
        typeCode = askTypeCode();
        if (!vendramo::IsTypeCode(typeCode)) {
            window_.ReportCriticalError(0);
            return;
        }
    }
    loadDocument(name, opened, filterIndex, typeCode);
}

int FileCommands::askTypeCode() {
    TChooseType chooser(&window_);
    chooser.setObjectName(QStringLiteral("ChooseType"));
    chooser.exec();
    return chooser.TypeCode();
}

bool FileCommands::openChosenFile(const QString& name, vendramo::ReadOnlyFile& file) {
    // The one look at the name: what it leads to now is the file read,
    // whatever the name leads to later. A file that cannot be opened is
    // told of now only when it is no regular file (missing, a folder):
    // one that is there is told of as the read fails.
    if (file.Open(nativePath(name)) != 0 && !QFileInfo(name).isFile()) {
        window_.ReportCriticalError(1);
        return false;
    }
    return true;
}

bool FileCommands::loadDocument(const QString& name, vendramo::ReadOnlyFile& file, int filterIndex, int typeCode) {
    // An earlier save into the file that never ended: restore it first, or
    // not. A record of one that does not prove itself is told of once the
    // file is open.
    std::optional<vendramo::UnprovenRecord> unproven;
    if (!interrupted_save_question::AskBeforeOpening(window_, name, file, &unproven))
        return false;
    // The file is read off this thread (whole, unless it is a big typed
    // file) before the table lets go of its rows: a file that cannot be
    // read, or a Cancel, leaves the document as it was. The read notes
    // what the file is as it begins, to tell later whether another program
    // changed it.
    vendramo::FileRead read;
    try {
        read = long_work::Run<vendramo::FileRead>(window_, kOpening, name, [&](const vendramo::Progress& progress) {
            return vendramo::ReadOpenedFile(file, formatOf(filterIndex), typeCode, progress);
        });
    } catch (const vendramo::Cancelled&) {
        return false;
    }
    file.Close(); // a big file is held through a descriptor of its own
    {
        TrackChangesOff loading(window_.TrackChanges);
        if (read.lines) {
            table_.LoadLines(read.lines);
        } else {
            table_.Clear();
            table_.LoadRecords(read.records);
        }
    }
    setCurrentFile(std::make_shared<const vendramo::OpenedFile>(std::move(read.file)));
    window_.SaveDialog.FilterIndex = filterIndex;
    table_.ClearHistory();            // an opened document starts with nothing to undo
    unshown_.TellAfterOpen(&window_); // once the rows are shown
    watch_.TellAfterOpen();
    if (unproven && bar_)
        bar_->Tell(QStringLiteral("UnprovenSaveRecord"),
                   interrupted_save_question::UnprovenRecordNotice(name, *unproven));
    return true;
}

void FileCommands::OpenAgain(const QString& name, int typeCode) {
    if (!MaybeSaveChanges())
        return;
    vendramo::ReadOnlyFile file;
    if (!openChosenFile(name, file))
        return;
    // A table file has no element type.
    const int filterIndex = typeCode == 0                                                ? kTableFileFilter
                            : QFileInfo(name).suffix().toLower() == QLatin1String("nkf") ? 1
                                                                                         : kAnyFileFilter;
    loadDocument(name, file, filterIndex, typeCode);
}

void FileCommands::setCurrentFile(std::shared_ptr<const vendramo::OpenedFile> file) {
    vendramo::DocumentState document = window_.document();
    if (file)
        document.Became(file->path, file->format, file->typeCode);
    else
        document.MakeNew();
    unshown_.Became(file);
    watch_.Became(file);
    window_.setDocument(document); // and the status bar shows it
    window_.SaveDialog.FileName = file ? nameOf(file->path) : kUntitled;
}

// --- Save and Save As ------------------------------------------------------

bool FileCommands::SaveDocument(bool AskForName) {
    SaveDialogState& remembered = window_.SaveDialog;
    const QString previous = remembered.FileName;
    QString name = previous;
    if (AskForName || previous == kUntitled) {
        name.clear();
        if (const auto chosen = askSaveFileName(previous)) {
            // The choice is kept even when the save then stops, so that
            // the next Save goes to the same name without asking again.
            remembered = *chosen;
            name = chosen->FileName;
        }
    }
    if (name.isEmpty()) {
        remembered.FileName = previous;
        return false;
    }
    if (!hasExtension(name))
        name += remembered.FilterIndex == kTableFileFilter ? QStringLiteral(".nkw") : QStringLiteral(".nkf");
    std::optional<int> typeCode;
    try {
        typeCode = writeDocument(name, remembered.FilterIndex);
    } catch (const vendramo::NoStateFolderError& failure) {
        // Nothing was written, and the file may still be saved under
        // another name: that is offered, as the Save As command.
        enum { SaveAs, Cancel };
        const int answer = messages::Ask(
            &window_, QStringLiteral("NoStateFolderQuestion"), messages::ErrorText(QString::fromUtf8(failure.what())),
            {{"SaveAsButton", QStringLiteral("Сохранить как...")}, {"CancelButton", QStringLiteral("Отмена")}});
        return answer == SaveAs && SaveDocument(true);
    }
    if (!typeCode)
        return false;
    setCurrentFile(std::make_shared<const vendramo::OpenedFile>(
        vendramo::WrittenFile(nativePath(name), formatOf(remembered.FilterIndex), *typeCode)));
    return true;
}

std::optional<int> FileCommands::writeDocument(const QString& name, int filterIndex) {
    const std::string path = nativePath(name);
    // A save over the file the document was read from would drop what that
    // file holds beyond the rows shown: that is asked before anything else.
    if (!unshown_.MayOverwrite(&window_, name) || !watch_.MayOverwrite(name))
        return std::nullopt;
    try {
        if (filterIndex == kTableFileFilter) {
            long_work::Run(window_, kSaving, name, [&](const vendramo::Progress& progress) {
                vendramo::WriteTableFile(table_, path, progress);
            });
            return 0;
        }
        // Every value is checked before any file is touched, and the new
        // file takes the old one's place only once it is complete.
        const char separator = decimalSeparator();
        int typeCode = 0;
        try {
            typeCode = long_work::Run<int>(window_, kSaving, name, [&](const vendramo::Progress& progress) {
                return vendramo::SaveTypedFile(table_, path, separator, progress);
            });
        } catch (const vendramo::NoRecordTypeError&) {
            window_.ReportCriticalError(255);
            return std::nullopt;
        }
        const std::string_view type = vendramo::Name(typeCode);
        messages::ShowInfo(QStringLiteral("Файл был сохранен под типом ") +
                           QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size())));
        return typeCode;
    } catch (const vendramo::Cancelled&) {
        return std::nullopt; // the old file is as it was, and the document still modified
    }
}

// --- the save-changes question ---------------------------------------------

// What "Да" runs: the Save command. The save completed when nothing is left
// marked modified.
bool FileCommands::saveForQuestion() {
    if (isModified())
        SaveDocument(false);
    return !isModified();
}

bool FileCommands::MaybeSaveChanges() {
    if (!isModified())
        return true;
    if (CurrentFileName().isEmpty())
        untitled_ = Untitled::NamedByQuestion;
    TExitConfirmForm question(
        CurrentFileName(), [this] { return saveForQuestion(); },
        [](const std::exception& failure) { messages::ShowError(messages::FailureText(failure)); }, &window_);
    question.setObjectName(QStringLiteral("ExitConfirmForm"));
    switch (question.exec()) {
    case TExitConfirmForm::Ok:
    case TExitConfirmForm::No:
        return true;
    default: // Cancel, or "Да" when the save did not happen: keep the document
        return false;
    }
}
