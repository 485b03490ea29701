#include "app/interrupted_save_question.h"

#include "app/long_work.h"
#include "app/messages.h"
#include "document/errors.h"
#include "document/interrupted_save.h"
#include "document/progress.h"

#include <QFile>

#include <cerrno>

namespace interrupted_save_question {

namespace {

const QString kRestoring = QStringLiteral("Восстановление файла...");

QString shown(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

QString reasonFor(int err) {
    if (err == EAGAIN)
        return QStringLiteral("файл или копия заменены другими");
    return QString::fromStdString(vendramo::systemErrorText(err));
}

} // namespace

bool AskBeforeOpening(QWidget& window, const QString& name, const vendramo::ReadOnlyFile& file) {
    // A file that could not be opened is read no further than the failure
    // the read then tells of: its copy is looked for by its name.
    const std::optional<vendramo::InterruptedSave> found =
        file.isOpen() ? vendramo::FindInterruptedSave(file) : vendramo::FindInterruptedSave(file.path());
    if (!found)
        return true;
    const QString copy = shown(found->copy);

    enum { Restore, Keep, Cancel };
    const int answer = messages::Ask(
        &window, QStringLiteral("InterruptedSaveQuestion"),
        QStringLiteral("Прошлое сохранение файла «%1» было прервано, и файл может быть повреждён.\n\n"
                       "Копия файла в том виде, каким он был до этого сохранения, осталась в «%2».\n\n"
                       "Восстановить файл из копии? «Открыть как есть» откроет файл в нынешнем виде "
                       "и удалит копию.")
            .arg(name, copy),
        {{"RestoreButton", QStringLiteral("Восстановить")},
         {"KeepFileButton", QStringLiteral("Открыть как есть")},
         {"CancelButton", QStringLiteral("Отмена")}});

    if (answer == Keep) {
        if (const int err = vendramo::DiscardInterruptedSave(*found))
            messages::ShowError(QStringLiteral("Копию «%1» удалить не удалось: %2. Файл будет открыт как есть")
                                    .arg(copy, reasonFor(err)));
        return true;
    }
    if (answer != Restore)
        return false;
    int err = 0;
    try {
        err = long_work::Run<int>(window, kRestoring, name, [&](const vendramo::Progress& progress) {
            return vendramo::RestoreInterruptedSave(*found, progress);
        });
    } catch (const vendramo::Cancelled&) {
        return false; // the copy stays: the question comes again at the next open
    }
    if (err != 0) {
        messages::ShowError(QStringLiteral("Восстановить файл «%1» не удалось: %2. Копия осталась в «%3»")
                                .arg(name, reasonFor(err), copy));
        return false;
    }
    return true;
}

} // namespace interrupted_save_question
