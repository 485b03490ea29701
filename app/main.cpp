#include "app/command_line.h"
#include "app/main_form.h"
#include "app/own_home.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

namespace {

QStringList argumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char* argv[]) {
    const CommandLine line = ParseCommandLine(argumentsOf(argc, argv));
    if (line.outcome != CommandLine::Outcome::Run) {
        // Help, the version and wrong arguments are answered in the
        // terminal, without a window, so without a display too.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("vendramo"));
        return AnswerCommandLine(line);
    }
    // Before Qt or the program looks for its folders.
    KeepToOwnHome();
    QApplication app(argc, argv);
    InitApplication();
    TMainForm MainForm;
    MainForm.show();
    if (!line.fileName.isEmpty()) {
        // The window shows first, and has its place, so that the type chooser
        // and any message come centred over it.
        auto open = [&] { MainForm.OpenFromCommandLine(line.fileName, line.typeCode); };
        if (MainForm.isPlaced())
            QTimer::singleShot(0, &MainForm, open);
        else
            QObject::connect(&MainForm, &TMainForm::placed, &MainForm, open,
                             Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    return app.exec();
}
