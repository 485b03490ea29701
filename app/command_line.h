// The program's command line: `vendramo [--type NAME] [FILE]`, with --help
// and --version. Read before any window exists, so that help, the version
// and wrong arguments are answered in the terminal without a display.
#pragma once

#include <QString>
#include <QStringList>

struct CommandLine {
    enum class Outcome { Run, Help, Version, Error };
    Outcome outcome = Outcome::Run;
    QString error;    // for Outcome::Error
    QString fileName; // the file to open; empty for none
    int typeCode = 0; // the element type named by --type; 0 asks with the chooser
};

// arguments as QCoreApplication::arguments() gives them, the program first.
CommandLine ParseCommandLine(const QStringList& arguments);

// The help text (the usage line names the program, so an application
// object must exist).
QString CommandLineHelp();

// Prints the help, the version or the error, and gives the exit status.
int AnswerCommandLine(const CommandLine& line);
