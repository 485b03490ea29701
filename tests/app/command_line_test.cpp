// The command line: what it asks for, and a file named on it opened through
// the real window, with its type chooser and messages; and the installed
// program's --help and --version, answered without a display.
#include "app/command_line.h"
#include "app/main_form.h"
#include "tests/program_path.h" // VENDRAMO_PROGRAM, the program built
#include "tests/support/unprivileged_user.h"
#include "window_files.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace window_files;
using vendramo::test::UnprivilegedUser;

namespace {

// ParseCommandLine gets the list as the program would, with its own name first, so the cases below
// list just what the user types after it.
CommandLine parse(QStringList arguments) {
    arguments.prepend(QStringLiteral("vendramo"));
    return ParseCommandLine(arguments);
}

TEST(CommandLineArguments, NameAFileATypeHelpOrVersion) {
    using O = CommandLine::Outcome;
    // The expected result of one command line. A field that does not apply keeps its empty value:
    // no file name is "", and no type is 0.
    struct Case {
        QStringList arguments;
        O outcome;
        QString fileName;
        int typeCode;
        QString error;
    };
    // A type's code is its place in the list that the error message prints: Word is fourth and
    // gives 4, Int64 is seventh and gives 7. The name matches in either case, as int64 shows. "--"
    // ends the options, so "-odd name" is a file. Help drops the file named beside it, and an
    // error reports neither file nor type, even when one was given.
    const Case cases[] = {
        {{}, O::Run, {}, 0, {}},
        {{"data.nkf"}, O::Run, "data.nkf", 0, {}},
        {{"--type", "Word", "data.nkf"}, O::Run, "data.nkf", 4, {}},
        {{"--type=int64", "data.bin"}, O::Run, "data.bin", 7, {}},
        {{"--", "-odd name"}, O::Run, "-odd name", 0, {}},
        {{"--help"}, O::Help, {}, 0, {}},
        {{"-h", "data.nkf"}, O::Help, {}, 0, {}},
        {{"--version"}, O::Version, {}, 0, {}},
        {{"--type", "Float", "data.nkf"},
         O::Error,
         {},
         0,
         "Unknown element type \"Float\"; the types are ShortInt, Byte, SmallInt, Word, Integer, Cardinal, Int64."},
        {{"--type", "Byte"}, O::Error, {}, 0, "--type names the type of a FILE, and no FILE is given."},
        {{"a.nkf", "b.nkf"}, O::Error, {}, 0, "Only one file can be opened; given 2."},
        {{"--bogus"}, O::Error, {}, 0, "Unknown option 'bogus'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.outcome, c.outcome);
        EXPECT_EQ(line.fileName, c.fileName);
        EXPECT_EQ(line.typeCode, c.typeCode);
        EXPECT_EQ(line.error, c.error);
    }
}

// The built program itself: --help and --version print and end, with no
// display to open a window on; wrong arguments end with status 2.
TEST(CommandLineArguments, TheProgramAnswersInTheTerminalWithoutADisplay) {
    // printed is a fragment of the output, so the rest of the help text can change without
    // breaking the test.
    struct Case {
        QStringList arguments;
        int status;
        QString printed;
    };
    const Case cases[] = {
        {{"--help"}, 0, "--type <NAME>"},
        {{"--version"}, 0, "Vendramo " + QString::fromLatin1(kVendramoVersion)},
        {{"--type", "Nibble", "x.nkf"}, 2, "Unknown element type \"Nibble\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // All three variables have to go. A QT_QPA_PLATFORM such as offscreen, set for the test
        // run, would let the program create a window without a display and hide that it tried to.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VENDRAMO_PROGRAM), c.arguments);
        // This has to stop the test on failure, because the exit status and output mean nothing
        // until the process has ended.
        ASSERT_TRUE(program.waitForFinished(10000));
        // The exit code is meaningless after a crash, and a Qt program that needs a display aborts
        // without one, so a normal end is checked first.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.status);
        // Both streams are joined, so the test does not fix whether a text goes to standard output
        // or standard error.
        const QString printed =
            QString::fromLocal8Bit(program.readAllStandardOutput() + program.readAllStandardError());
        EXPECT_TRUE(printed.contains(c.printed)) << printed.toStdString();
    }
}

class CommandLineWindowTest : public WindowTest {};

TEST_F(CommandLineWindowTest, AFileOfEachKindOpensAsOpenWouldOpenIt) {
    writeBytes(dir / "table.nkw", "1=5\r\n2=x\r\n");
    // The length is given because the bytes contain zeros: built from the bare literal, the string
    // would end after \x05.
    writeBytes(dir / "data.nkf", std::string("\x05\x00\xC8\x00", 4));
    writeBytes(dir / "data.bin", "\x07\x08");
    struct Case {
        fs::path file;
        int typeCode; // given with --type; 0 for none
        int chosen;   // the chooser's answer; 0 when it must not be asked
        Lines shown;
        int filter; // of both dialogs afterwards
    };
    // The extension picks the format and the filter: .nkw is a table with filter 2 and needs no
    // type, .nkf gives filter 1, and .bin filter 3. The four bytes of data.nkf make two 2-byte
    // records, C8 00 being 200, under type 3 from the chooser as under type 4 from the command
    // line.
    const Case cases[] = {
        {dir / "table.nkw", 0, 0, {"1=5", "2=x"}, 2},
        {dir / "data.nkf", 0, 3, {"1=5", "2=200"}, 1},
        {dir / "data.nkf", 4, 0, {"1=5", "2=200"}, 1},
        {dir / "data.bin", 0, 2, {"1=7", "2=8"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string() + " " + std::to_string(c.typeCode));
        // An answer is in place even where no chooser is expected, so that a wrong question shows
        // up in answered() below. Type 1 would also give other rows for data.nkf: 5, 0, 200, 0.
        ModalAnswer<TChooseType> type(chooseType(c.chosen == 0 ? 1 : c.chosen));
        form->OpenFromCommandLine(q(c.file), c.typeCode);
        EXPECT_EQ(type.answered(), c.chosen != 0);
        EXPECT_EQ(lines(), c.shown);
        EXPECT_EQ(form->panelText(0), q(c.file));
        EXPECT_FALSE(modified());
        EXPECT_EQ(form->SaveDialog.FileName, q(c.file));
        EXPECT_EQ(form->SaveDialog.FilterIndex, c.filter);
        EXPECT_EQ(form->OpenDialog.Directory, q(dir));
        EXPECT_EQ(form->OpenDialog.FilterIndex, c.filter);
    }
}

TEST_F(CommandLineWindowTest, AFileThatCannotBeOpenedLeavesTheEmptyDocument) {
    fs::create_directories(dir / "folder.nkf");
    writeBytes(dir / "locked.nkw", "1=1\r\n");
    fs::permissions(dir / "locked.nkw", fs::perms::none);
    struct Case {
        fs::path file;
        QString message;
    };
    // A folder is reported just like a missing file, although the path exists.
    std::vector<Case> cases = {
        {dir / "missing.nkf", "Critical error #01: невозможно найти файл ввода. Process stoped"},
        {dir / "folder.nkf", "Critical error #01: невозможно найти файл ввода. Process stoped"},
    };
    // Opened by a user: root, who reads through permission bits, becomes one.
    const UnprivilegedUser user;
    // The list is a vector so that this case can be left out when no unprivileged user is
    // available; the other two still run.
    if (user.ok())
        cases.push_back({dir / "locked.nkw",
                         QStringLiteral("Cannot open file \"%1\". Permission denied.").arg(q(dir / "locked.nkw"))});
    // The cases share one window, and each relies on the failure before it having left the
    // document untouched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        Box seen;
        ModalAnswer<TChooseType> never(chooseType(1));
        ModalAnswer<QMessageBox> box(seen.answer());
        form->OpenFromCommandLine(q(c.file), 0);
        EXPECT_FALSE(never.answered());
        EXPECT_EQ(seen.text, c.message);
        // An empty document is one row without a value, not a table without rows.
        EXPECT_EQ(lines(), Lines{"1="});
        EXPECT_EQ(form->panelText(0), QStringLiteral("noname.nkf"));
        EXPECT_FALSE(modified());
        EXPECT_TRUE(form->isVisible());
    }
    // The skip comes last so that the checks above have run and can still fail the test.
    if (!user.ok())
        GTEST_SKIP() << "the unreadable file: " << user.why();
}

} // namespace
