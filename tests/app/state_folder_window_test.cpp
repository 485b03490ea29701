// A save in place with no state folder the program may use: the window
// says which folder and why, and offers Save As, which saves the document
// under another name. Driven through the real toolbar, message box and save
// dialog.
#include "message_boxes.h"
#include "tests/support/scoped_environment.h"
#include "window_files.h"

using namespace window_files;
using vendramo::test::ScopedEnvironmentVariable;

namespace {

class StateFolderWindow : public WindowTest {};

} // namespace

TEST_F(StateFolderWindow, ASaveInPlaceWithoutAStateFolderSaysWhyAndOffersSaveAs) {
    // The state folder is a symbolic link: not used.
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(dir / "state");
    const fs::path folder = dir / "state" / "vendramo";
    fs::create_directory_symlink(dir / "elsewhere", folder);
    const ScopedEnvironmentVariable state("XDG_STATE_HOME", (dir / "state").string());

    for (const char* answer : {"CancelButton", "SaveAsButton"}) {
        SCOPED_TRACE(answer);
        const fs::path file = dir / "data.nkf";
        const fs::path other = dir / "other.nkf"; // a second name: saves go in place
        const fs::path saveAs = dir / "saved.nkf";
        fs::remove(other);
        writeBytes(file, std::string("\x01\x02", 2));
        fs::create_hard_link(file, other);
        open(file, 1, 2);
        ASSERT_EQ(form->panelText(0), q(file));
        table().SetValue(vendramo::GridRow(1), "5");
        ASSERT_TRUE(modified());

        Boxes boxes(table(), answer);
        ModalAnswer<QFileDialog> name(chooseFile(q(saveAs), 1));
        click("SpeedButton3");
        ASSERT_FALSE(boxes.seen.empty());
        EXPECT_EQ(boxes.seen[0].name, QStringLiteral("NoStateFolderQuestion"));
        const QString& text = boxes.seen[0].text;
        EXPECT_TRUE(text.contains(QStringLiteral("\"%1\"").arg(q(folder)))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("it is a symbolic link"))) << text.toStdString();
        EXPECT_TRUE(text.contains(q(file))) << text.toStdString();
        EXPECT_EQ(readBytes(file), std::string("\x01\x02", 2)); // not written
        if (std::string(answer) == "CancelButton") {
            EXPECT_EQ(boxes.names(), QStringList{QStringLiteral("NoStateFolderQuestion")});
            EXPECT_FALSE(name.answered());
            EXPECT_TRUE(modified());
            EXPECT_EQ(form->panelText(0), q(file));
            form->setModified(false);
        } else {
            EXPECT_TRUE(name.answered());
            EXPECT_EQ(readBytes(saveAs), std::string("\x05\x02", 2));
            EXPECT_FALSE(modified());
            EXPECT_EQ(form->panelText(0), q(saveAs));
        }
    }
}
