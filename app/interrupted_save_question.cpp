/*
 * Settles an interrupted save before its file is opened, and words the notice for a record that
 * was not obeyed. AskBeforeOpening looks for such a save and takes one of three paths: no copy
 * left, file changed since, or a copy that can be put back. Each path ends in true, meaning the
 * file may be opened, or false, meaning it stays unopened. Copying and restoring run through
 * long_work, and a cancelled run becomes false here. Error numbers from the document functions
 * reach the user through reasonFor.
 */
#include "app/interrupted_save_question.h"

#include "app/long_work.h"
#include "app/messages.h"
#include "document/errors.h"
#include "document/files/interrupted_save.h"
#include "document/files/replacing_file.h"
#include "document/progress.h"

#include <QFile>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

namespace interrupted_save_question {

namespace {

const QString kRestoring = QStringLiteral("Восстановление файла...");
const QString kKeeping = QStringLiteral("Сохранение копии...");

// For messages only: file operations keep working on the std::string path, so a name that does not
// decode cleanly is still reached by its own bytes.
QString shown(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The codes with a meaning of their own here are picked out first; the usual system text for
// EAGAIN speaks of a resource temporarily unavailable, which would tell the user nothing about
// replaced files.
QString reasonFor(int err) {
    if (err == EAGAIN)
        return QStringLiteral("файл или копия заменены другими");
    if (err == vendramo::kAnotherSaveRunning)
        return QStringLiteral("файл сейчас сохраняется в другом окне или программе");
    if (err == vendramo::kChangedSinceSave)
        return QStringLiteral("файл изменён после прерванного сохранения");
    return QString::fromStdString(vendramo::systemErrorText(err));
}

// A name beside the file for its old bytes, not taken yet: "data.nkf" gives
// "data.old.nkf", then "data.old-2.nkf" and on, so that the kept file has
// the file's own extension.
std::string freeNameForOldBytes(const std::string& file) {
    namespace fs = std::filesystem;
    // Only the last extension is split off: "data.tar.gz" gives "data.tar.old.gz", and a name such
    // as ".nkf", which has no extension, gives ".nkf.old".
    const fs::path path(file);
    const std::string stem = path.stem().string();
    const std::string extension = path.extension().string();
    for (int n = 1; n < 1000; ++n) {
        const std::string suffix = n == 1 ? ".old" : ".old-" + std::to_string(n);
        const fs::path candidate = path.parent_path() / (stem + suffix + extension);
        struct stat st;
        // lstat does not follow links, so a dangling symbolic link counts as a taken name. Only
        // ENOENT proves a name free; any other failure, such as a folder that may not be searched,
        // moves on to the next number.
        if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT)
            return candidate.string();
    }
    // Empty means that none of the 999 names was found free; the caller must check for it before
    // using the result as a path.
    return {};
}

// "Open as it is": the file is taken as it is, the copy dropped.
void openAsItIs(const vendramo::InterruptedSave& found) {
    // A failure is told only when there is a copy the user could remove by hand. It does not stop
    // the opening: the callers return true either way.
    if (const int err = vendramo::DiscardInterruptedSave(found); err != 0 && !found.copy.empty())
        messages::ShowError(QStringLiteral("Копию «%1» удалить не удалось: %2. Файл будет открыт как есть")
                                .arg(shown(found.copy), reasonFor(err)));
}

// The copy is gone: nothing to restore, but the file may be cut short.
bool askWithoutCopy(QWidget& window, const QString& name, const vendramo::InterruptedSave& found) {
    // The answer is compared with these values, so they must keep the order of the buttons listed
    // below.
    enum { Keep, Cancel };
    const int answer = messages::Ask(
        &window, QStringLiteral("InterruptedSaveQuestion"),
        QStringLiteral("Прошлое сохранение файла «%1» было прервано, и файл может быть повреждён.\n\n"
                       "Копии файла в том виде, каким он был до этого сохранения, не осталось.\n\n"
                       "Открыть файл как есть?")
            .arg(name),
        {{"KeepFileButton", QStringLiteral("Открыть как есть")}, {"CancelButton", QStringLiteral("Отмена")}});
    if (answer != Keep)
        return false;
    openAsItIs(found);
    return true;
}

// The file was changed since the save was interrupted: its copy is not put
// back over the newer bytes, but may be kept as a file of its own.
bool askChangedSince(QWidget& window, const QString& name, const vendramo::InterruptedSave& found) {
    // Chosen before the question because the question names it; the same string is used for the
    // copying, so the copy goes where the user was told.
    const std::string destination = freeNameForOldBytes(found.file);
    const QString copy = shown(found.copy);
    enum { KeepCopy, Keep, Cancel };
    const int answer = messages::Ask(
        &window, QStringLiteral("InterruptedSaveQuestion"),
        QStringLiteral("Прошлое сохранение файла «%1» было прервано, но после этого файл был изменён, и "
                       "восстанавливать его из копии нельзя: более новые данные пропали бы.\n\n"
                       "Копия файла в том виде, каким он был до прерванного сохранения, осталась в «%2».\n\n"
                       "Сохранить её отдельным файлом «%3»? «Открыть как есть» откроет файл и удалит копию.")
            .arg(name, copy, shown(destination)),
        {{"KeepCopyButton", QStringLiteral("Сохранить копию")},
         {"KeepFileButton", QStringLiteral("Открыть как есть")},
         {"CancelButton", QStringLiteral("Отмена")}});
    if (answer == Keep) {
        openAsItIs(found);
        return true;
    }
    if (answer != KeepCopy)
        return false;
    // With no free name the work is skipped, and EEXIST takes the same road to the error box as a
    // failed copy.
    int err = destination.empty() ? EEXIST : 0;
    try {
        // Run needs its result type spelled out, since a lambda gives the std::function parameter
        // nothing to deduce it from. Capturing by reference is sound because Run joins the work's
        // thread before it returns or throws.
        if (err == 0)
            err = long_work::Run<int>(window, kKeeping, name, [&](const vendramo::Progress& progress) {
                return vendramo::KeepCopyAsFile(found, destination, progress);
            });
    } catch (const vendramo::Cancelled&) {
        return false; // the copy stays: the question comes again at the next open
    }
    if (err != 0) {
        messages::ShowError(QStringLiteral("Сохранить копию файла «%1» в «%2» не удалось: %3. Копия осталась в «%4»")
                                .arg(name, shown(destination), reasonFor(err), copy));
        return false;
    }
    return true;
}

} // namespace

QString UnprovenRecordNotice(const QString& name, const vendramo::UnprovenRecord& record) {
    using Fault = vendramo::UnprovenRecord::Fault;
    // Filled by the switch, which has no default: a Fault added later leaves the reason empty
    // until it gets a case.
    QString why;
    switch (record.fault) {
    case Fault::Unreadable:
        why = QStringLiteral("её нельзя прочитать (%1)").arg(reasonFor(record.error));
        break;
    case Fault::NotOurs:
        why = QStringLiteral("она принадлежит другому пользователю или не является обычным файлом");
        break;
    case Fault::Damaged:
        why = QStringLiteral("она повреждена (обрезана или искажена)");
        break;
    case Fault::CopyElsewhere:
        why = QStringLiteral("копией файла в ней назван «%1», а программа копий там не держит; этот файл не тронут")
                  .arg(shown(record.namedCopy));
        break;
    }
    // All values go into one arg call, which replaces the places in a single pass: a file named
    // "a%3.nkf" keeps its "%3" instead of having the reason put into it.
    QString text = QStringLiteral("Найдена запись о прерванном сохранении файла «%1» — «%2», но она не принята: %3. "
                                  "Файл открыт как есть; если сохранение было прервано, он может быть повреждён.")
                       .arg(name, shown(record.record), why);
    // This is a different path from namedCopy above: that one is what the record claims, this one
    // is a copy the program made, so a notice may mention both.
    if (!record.copy.empty())
        text += QStringLiteral(" Копия файла, сделанная программой, лежит в «%1»: если в ней прежнее содержимое "
                               "файла, её можно открыть.")
                    .arg(shown(record.copy));
    return text;
}

bool AskBeforeOpening(QWidget& window, const QString& name, const vendramo::ReadOnlyFile& file,
                      std::optional<vendramo::UnprovenRecord>* unproven) {
    // A file that could not be opened is read no further than the failure
    // the read then tells of: its copy is looked for by its name.
    const std::optional<vendramo::InterruptedSave> found = file.isOpen()
                                                               ? vendramo::FindInterruptedSave(file, unproven)
                                                               : vendramo::FindInterruptedSave(file.path(), unproven);
    // Also the way out when only an unproven record was found: the caller gets it through the
    // pointer and nothing is asked.
    if (!found)
        return true;
    // Tested before changedSince, because the two later questions both offer to use the copy.
    if (found->copy.empty())
        return askWithoutCopy(window, name, *found);
    // Must come before the restore question, which would otherwise offer to overwrite the newer
    // bytes with the old ones.
    if (found->changedSince)
        return askChangedSince(window, name, *found);
    const QString copy = shown(found->copy);

    enum { Restore, Keep, Cancel };
    const int answer =
        messages::Ask(&window, QStringLiteral("InterruptedSaveQuestion"),
                      QStringLiteral("Прошлое сохранение файла «%1» было прервано, и файл может быть повреждён.\n\n"
                                     "Копия файла в том виде, каким он был до этого сохранения, осталась в «%2».\n\n"
                                     "Восстановить файл из копии? «Открыть как есть» откроет файл в нынешнем виде "
                                     "и удалит копию.")
                          .arg(name, copy),
                      {{"RestoreButton", QStringLiteral("Восстановить")},
                       {"KeepFileButton", QStringLiteral("Открыть как есть")},
                       {"CancelButton", QStringLiteral("Отмена")}});

    if (answer == Keep) {
        openAsItIs(*found);
        return true;
    }
    if (answer != Restore)
        return false;
    vendramo::RestoreResult result;
    try {
        result =
            long_work::Run<vendramo::RestoreResult>(window, kRestoring, name, [&](const vendramo::Progress& progress) {
                return vendramo::RestoreInterruptedSave(*found, progress);
            });
    } catch (const vendramo::Cancelled&) {
        return false; // the copy stays: the question comes again at the next open
    }
    // Looked at before copyKept, which matters only once the file has been restored.
    if (result.error != 0) {
        messages::ShowError(QStringLiteral("Восстановить файл «%1» не удалось: %2. Копия осталась в «%3»")
                                .arg(name, reasonFor(result.error), copy));
        return false;
    }
    // An error number rather than a flag: zero means there is nothing to report, and any other
    // value gives the reason shown.
    if (result.copyKept != 0)
        // The file is restored: that is what the user asked for, and the
        // copy, no longer needed, is not offered again.
        messages::ShowError(QStringLiteral("Файл «%1» восстановлен из копии, но саму копию «%2» удалить не удалось: "
                                           "%3. Она больше не нужна, её можно удалить")
                                .arg(name, copy, reasonFor(result.copyKept)));
    return true;
}

} // namespace interrupted_save_question
