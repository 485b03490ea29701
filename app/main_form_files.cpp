// The file commands of the main window: Open, Save, Save As, and the
// save-changes question asked before unsaved changes would be lost.
#include "app/main_form.h"

#include "app/messages.h"
#include "app/value_grid.h"
#include "dialogs/choose_type.h"
#include "dialogs/exit_confirm.h"
#include "document/cp1251.h"
#include "document/detect_value_type.h"
#include "document/element_types.h"
#include "document/table_file.h"
#include "document/text_lines.h"
#include "document/typed_file.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

const QStringList kFilters = {
    QStringLiteral("ZKF Typed Files (*.nkf)"),
    QStringLiteral("Vendramo Tables (*.nkw)"),
    QStringLiteral("Другие типизированые файлы (*.*)"),
};
constexpr int kTableFileFilter = 2;

const QString kModified = QStringLiteral("Modified");

std::string nativePath(const QString& name) { return QFile::encodeName(name).toStdString(); }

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

bool TMainForm::isModified() const { return panelText(1) == kModified; }

char TMainForm::decimalSeparator() const {
    const QString point = QLocale::system().decimalPoint();
    if (point.size() == 1)
        if (const auto byte = vendramo::UnicodeToCp1251(point.front().unicode()))
            return static_cast<char>(*byte);
    return '.';
}

// --- the file dialogs ----------------------------------------------------

std::optional<QString> TMainForm::askOpenFileName() {
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setOptions(FileDialogOptions);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile); // a typed name of a missing file is reported, not refused
    dialog.setNameFilters(kFilters);
    dialog.selectNameFilter(kFilters.value(OpenDialog.FilterIndex - 1, kFilters.front()));
    if (!OpenDialog.Directory.isEmpty())
        dialog.setDirectory(OpenDialog.Directory);
    if (!OpenDialog.FileName.isEmpty())
        dialog.selectFile(OpenDialog.FileName);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    OpenDialog.Directory = dialog.directory().absolutePath();
    OpenDialog.FilterIndex = filterIndexOf(dialog);
    if (!chosen)
        return std::nullopt;
    OpenDialog.FileName = dialog.selectedFiles().front();
    return OpenDialog.FileName;
}

std::optional<TMainForm::TSaveDialogState> TMainForm::askSaveFileName(const QString& preset) {
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setOptions(FileDialogOptions | QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(kFilters);
    dialog.selectNameFilter(kFilters.value(SaveDialog.FilterIndex - 1, kFilters.front()));
    if (QFileInfo(preset).isRelative() && !OpenDialog.Directory.isEmpty())
        dialog.setDirectory(OpenDialog.Directory);
    dialog.selectFile(preset);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return TSaveDialogState{dialog.selectedFiles().front(), filterIndexOf(dialog)};
}

// --- Open ------------------------------------------------------------------

void TMainForm::SpeedButton2Click() {
    messages::RunCommand([this] { OpenDocument(); });
}

void TMainForm::OpenDocument() {
    if (!MaybeSaveChanges())
        return;
    const std::optional<QString> chosen = askOpenFileName();
    if (!chosen)
        return;
    const QString name = *chosen;
    if (!QFileInfo(name).isFile()) { // a folder is no file to open
        ReportCriticalError(1);
        return;
    }
    const int filterIndex = OpenDialog.FilterIndex;
    {
        TrackChangesOff loading(TrackChanges);
        if (filterIndex == kTableFileFilter) {
            const auto lines = vendramo::ReadTableFile(nativePath(name));
            table_.LoadLines(lines);
            unshown_.NoteTableFile(name, *lines);
        } else {
            TChooseType chooser(this);
            chooser.setObjectName(QStringLiteral("ChooseType"));
            chooser.exec();
            const int typeCode = chooser.TypeCode();
            if (!vendramo::IsTypeCode(typeCode)) {
                ReportCriticalError(0);
                return;
            }
            // All records are read before the table lets go of its rows, so
            // a file that cannot be read leaves the document as it was.
            std::uint64_t unread = 0;
            auto records = vendramo::ReadRecords(nativePath(name), vendramo::Width(typeCode), &unread);
            table_.Clear();
            table_.LoadRecords(std::move(records));
            unshown_.NoteTypedFile(name, typeCode, unread);
        }
    }
    setPanelText(0, name);
    setPanelText(1, QString());
    SaveDialog.FileName = name;
    SaveDialog.FilterIndex = filterIndex;
    CurrentFileName = name;
    unshown_.TellAfterOpen(this); // once the rows are shown
}

// --- Save and Save As ------------------------------------------------------

void TMainForm::SpeedButton3Click() {
    messages::RunCommand([this] {
        if (isModified())
            SaveDocument(false);
    });
}

void TMainForm::SpeedButton4Click() {
    messages::RunCommand([this] { SaveDocument(true); });
}

bool TMainForm::SaveDocument(bool AskForName) {
    const QString previous = SaveDialog.FileName;
    QString name = previous;
    if (AskForName || previous == QLatin1String("noname")) {
        name.clear();
        if (const auto chosen = askSaveFileName(previous)) {
            // The choice is kept even when the save then stops, so that
            // the next Save goes to the same name without asking again.
            SaveDialog = *chosen;
            name = chosen->FileName;
        }
    }
    if (name.isEmpty()) {
        SaveDialog.FileName = previous;
        return false;
    }

    if (SaveDialog.FilterIndex == kTableFileFilter) {
        if (!hasExtension(name))
            name += QStringLiteral(".nkw");
        if (!unshown_.MayOverwrite(this, CurrentFileName, name))
            return false;
        table_.SaveToFile(nativePath(name));
    } else {
        if (!hasExtension(name))
            name += QStringLiteral(".nkf");
        const int code = vendramo::DetectValueType(table_, decimalSeparator());
        if (code < 11 || code > 15) {
            ReportCriticalError(255);
            return false;
        }
        const int width = vendramo::Width(code - 10);
        // Every value is checked before any file is touched, and the new file
        // takes the old one's place only once it is complete.
        vendramo::CheckRecordValues(table_, width);
        if (!unshown_.MayOverwrite(this, CurrentFileName, name))
            return false;
        vendramo::WriteRecords(table_, nativePath(name), width);
        const int saved = vendramo::DetectValueType(table_, decimalSeparator());
        messages::ShowInfo(QStringLiteral("Файл был сохранен под типом ") +
                           QString::fromUtf8(vendramo::Name(saved - 10).data(),
                                             static_cast<qsizetype>(vendramo::Name(saved - 10).size())));
    }
    setPanelText(0, name);
    setPanelText(1, QString());
    SaveDialog.FileName = name;
    CurrentFileName = name;
    unshown_.Forget();
    return true;
}

// --- the save-changes question ---------------------------------------------

// What "Да" runs: the Save command. The save completed when nothing is left
// marked modified.
bool TMainForm::SaveForQuestion() {
    if (isModified())
        SaveDocument(false);
    return !isModified();
}

bool TMainForm::MaybeSaveChanges() {
    if (!isModified())
        return true;
    if (CurrentFileName.isEmpty())
        CurrentFileName = QStringLiteral("Noname.nkf");
    TExitConfirmForm question(
        CurrentFileName, [this] { return SaveForQuestion(); },
        [](const std::exception& failure) { messages::ShowError(messages::FailureText(failure)); }, this);
    question.setObjectName(QStringLiteral("ExitConfirmForm"));
    switch (question.exec()) {
    case TExitConfirmForm::Ok:
    case TExitConfirmForm::No:
        return true;
    default: // Cancel, or "Да" when the save did not happen: keep the document
        return false;
    }
}

void TMainForm::closeEvent(QCloseEvent* e) {
    // FormClose: the window closes only once unsaved changes are saved or
    // given up.
    bool close = false;
    messages::RunCommand([&] { close = MaybeSaveChanges(); });
    if (close)
        e->accept();
    else
        e->ignore();
}
