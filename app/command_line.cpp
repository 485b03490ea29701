/*
 * Turns the argument list into a CommandLine value and prints the answers that need no window.
 * ParseCommandLine fills in that value without printing anything, and AnswerCommandLine turns its
 * outcome into terminal output and an exit status. Parsing and the help text each build the same
 * Options afresh, so the options accepted and the options described stay in step. The names of the
 * element types come from one table, which serves the help, the lookup and the error message.
 */
#include "app/command_line.h"

#include "app/version.h"
#include "document/formats/element_types.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

QString typeNames() {
    QStringList names;
    // The length goes along with the data, so the name needs no terminating zero.
    for (const vendramo::ElementType& type : vendramo::ElementTypes())
        names << QString::fromLatin1(type.name.data(), static_cast<qsizetype>(type.name.size()));
    return names.join(QStringLiteral(", "));
}

// The options, the same for reading the arguments and for the help text.
struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the program's version and exit.")};
    QCommandLineOption type{QStringLiteral("type"),
                            QStringLiteral("Read FILE as a typed file of this element type, without asking: ") +
                                typeNames() + QLatin1Char('.'),
                            QStringLiteral("NAME")};

    void addTo(QCommandLineParser& parser) const {
        parser.setApplicationDescription(
            QStringLiteral("Vendramo: an editor for typed files, headerless files of fixed-width integer "
                           "records, shown as a numbered table of values.\n"
                           "A FILE named *.nkw is read as a table file; any other is read as a typed file, "
                           "and its element type is asked for unless --type names it."));
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(type);
        parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The file to open."),
                                     QStringLiteral("[FILE]"));
    }
};

// Upper and lower case match alike. A name not in the table gives 0, which ParseCommandLine
// reports as an unknown type.
int typeCodeOf(const QString& name) {
    for (const vendramo::ElementType& type : vendramo::ElementTypes())
        if (name.compare(QString::fromLatin1(type.name.data(), static_cast<qsizetype>(type.name.size())),
                         Qt::CaseInsensitive) == 0)
            return type.code;
    return 0;
}

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    Options options;
    QCommandLineParser parser;
    options.addTo(parser);
    CommandLine line;
    auto answer = [&](CommandLine::Outcome outcome, const QString& error = QString()) {
        line.outcome = outcome;
        line.error = error;
        return line;
    };
    // With a known --type but no FILE, typeCode is already set when the check fails; the fresh
    // value puts it back to 0.
    auto fail = [&](const QString& error) {
        line = CommandLine(); // nothing of a wrong command line is acted on
        return answer(CommandLine::Outcome::Error, error);
    };
    // parse() hands a failure back, where process() would print it and end the program itself.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    // Help comes before the version, and both before the checks of file and type, so --help
    // together with an unknown --type still gives the help.
    if (parser.isSet(options.help))
        return answer(CommandLine::Outcome::Help);
    if (parser.isSet(options.version))
        return answer(CommandLine::Outcome::Version);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return fail(QStringLiteral("Only one file can be opened; given %1.").arg(files.size()));
    if (parser.isSet(options.type)) {
        const QString name = parser.value(options.type);
        line.typeCode = typeCodeOf(name);
        if (line.typeCode == 0)
            return fail(QStringLiteral("Unknown element type \"%1\"; the types are %2.").arg(name, typeNames()));
        if (files.isEmpty())
            return fail(QStringLiteral("--type names the type of a FILE, and no FILE is given."));
    }
    if (!files.isEmpty()) {
        // An empty argument is refused here because an empty fileName means that no file was
        // named.
        if (files.front().isEmpty())
            return fail(QStringLiteral("The file name is empty."));
        line.fileName = files.front();
    }
    return line;
}

QString CommandLineHelp() {
    Options options;
    QCommandLineParser parser;
    options.addTo(parser);
    return parser.helpText();
}

int AnswerCommandLine(const CommandLine& line) {
    switch (line.outcome) {
    case CommandLine::Outcome::Help:
        std::fputs(CommandLineHelp().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Outcome::Version:
        std::fprintf(stdout, "Vendramo %s\n", kVendramoVersion);
        return 0;
    case CommandLine::Outcome::Error:
        // The error is an argument of the format, not the format itself, so a percent sign typed
        // by the user is printed as it stands.
        std::fprintf(stderr, "vendramo: %s\nTry 'vendramo --help' for more information.\n",
                     line.error.toLocal8Bit().constData());
        return 2;
    case CommandLine::Outcome::Run:
        break;
    }
    return 0;
}
