// Save through the window onto disks that fail: the error box says why, the
// old file stays as it was, no temporary file is left, and the document
// stays modified, under its old name, so that the user can save again once
// the disk has room. The full and read-only media are small tmpfs mounts of
// the test's own (root only); the permission cases run as a user, which
// root becomes for them.
#include "document/files/big_buffer.h"
#include "document/formats/typed_file.h"
#include "document/table/record_block.h"
#include "tests/support/small_disk.h"
#include "tests/support/unprivileged_user.h"
#include "window_files.h"

using namespace window_files;
using vendramo::test::SmallDisk;
using vendramo::test::UnprivilegedUser;

namespace {

class FailingDiskWindow : public WindowTest {
protected:
    // n rows of the value 1, as an opened typed file gives them; loading
    // them marks the document modified.
    void loadOnes(std::size_t n) {
        vendramo::BigBuffer bytes(n);
        std::fill(bytes.data(), bytes.data() + n, 1);
        table().LoadRecords(std::make_shared<const vendramo::RecordBlock>(std::move(bytes), 1));
        ASSERT_TRUE(modified());
    }

    // Saves to the remembered name and checks that the failure changed
    // nothing but what the error box says.
    void expectFailedSave(const fs::path& name, int filterIndex, const QString& message) {
        form->SaveDialog = {q(name), filterIndex};
        const QString panel = form->panelText(0);
        const QString current = form->CurrentFileName();
        const std::string before = fs::is_regular_file(name) ? readBytes(name) : std::string();
        const Lines entries = entriesOf(name.parent_path());

        QMessageBox::Icon icon = QMessageBox::NoIcon;
        EXPECT_EQ(saveAndCatchFailure(&icon), message);
        EXPECT_EQ(icon, QMessageBox::Critical);
        EXPECT_TRUE(modified());
        EXPECT_EQ(form->panelText(0), panel);
        EXPECT_EQ(form->CurrentFileName(), current);
        EXPECT_EQ(form->SaveDialog.FileName, q(name)); // the next Save tries the same name
        if (!before.empty()) {
            EXPECT_EQ(readBytes(name), before);
        }
        EXPECT_EQ(entriesOf(name.parent_path()), entries);
    }
};

QString cannotCreate(const fs::path& name, const char* reason) {
    return QStringLiteral("Cannot create file \"%1\". %2.").arg(q(name), QString::fromLatin1(reason));
}

} // namespace

TEST_F(FailingDiskWindow, AFullOrReadOnlyDiskKeepsTheOldFileUntilTheDiskIsFixed) {
    struct Case {
        const char* what;
        const char* name;
        int filterIndex;
        bool readOnly; // else full
        QString message;
    };
    const Case cases[] = {
        {"typed file, full disk", "keep.nkf", 1, false, QStringLiteral("Disk full.")},
        {"table file, full disk", "keep.nkw", 2, false, QStringLiteral("Stream write error.")},
        {"typed file, read-only medium", "keep.nkf", 1, true, QStringLiteral("File access denied.")},
        {"table file, read-only medium", "keep.nkw", 2, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallDisk disk(dir / "disk", "size=64k");
        if (!disk.ok())
            GTEST_SKIP() << disk.why();
        const fs::path name = disk.folder() / c.name;
        writeBytes(name, "old\r\n");
        loadOnes(100'000); // 100 KB as records, more as text: more than the disk holds
        if (c.readOnly) {
            ASSERT_TRUE(disk.SetReadOnly(true));
        }

        expectFailedSave(name, c.filterIndex,
                         c.message.isEmpty() ? cannotCreate(name, "Read-only file system") : c.message);

        // Once the disk is put right, Save writes the same name without asking.
        if (c.readOnly) {
            ASSERT_TRUE(disk.SetReadOnly(false));
        }
        ASSERT_TRUE(disk.Resize("4m"));
        EXPECT_EQ(saveAndCatchFailure(), QString());
        EXPECT_FALSE(modified());
        EXPECT_EQ(form->panelText(0), q(name));
        EXPECT_EQ(readBytes(name).size(), c.filterIndex == 1 ? 100'000u : 888'895u);
        EXPECT_EQ(entriesOf(disk.folder()), Lines{c.name});
    }
}

TEST_F(FailingDiskWindow, TableFilesInAMissingFolderOrUnderAFolderNameAreReported) {
    // The typed-file messages for these are checked with the other file commands.
    fs::create_directories(dir / "folder.nkw");
    const struct {
        fs::path name;
        const char* reason;
    } cases[] = {
        {dir / "missing" / "t.nkw", "No such file or directory"},
        {dir / "folder.nkw", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table().SetValue(vendramo::GridRow(1), "5");
        expectFailedSave(c.name, 2, cannotCreate(c.name, c.reason));
    }
    EXPECT_EQ(entriesOf(dir), Lines{"folder.nkw"});
    EXPECT_TRUE(fs::is_empty(dir / "folder.nkw"));
}

TEST_F(FailingDiskWindow, AReadOnlyFileIsKeptAndAWritableFileInAReadOnlyFolderIsWrittenInPlace) {
    // As a user: root, who writes through permission bits, becomes one.
    const UnprivilegedUser user({dir});
    if (!user.ok())
        GTEST_SKIP() << user.why();
    fs::create_directories(dir / "locked");
    for (const char* name : {"ro.nkf", "ro.nkw", "locked/keep.nkf", "locked/keep.nkw"})
        writeBytes(dir / name, "old\r\n");
    fs::permissions(dir / "ro.nkf", fs::perms::owner_read);
    fs::permissions(dir / "ro.nkw", fs::perms::owner_read);
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const struct Unlock {
        fs::path folder;
        ~Unlock() {
            std::error_code ec;
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
        }
    } unlock{dir / "locked"};
    loadOnes(3);
    expectFailedSave(dir / "ro.nkf", 1, QStringLiteral("File access denied."));
    expectFailedSave(dir / "ro.nkw", 2, cannotCreate(dir / "ro.nkw", "Permission denied"));
    EXPECT_EQ(readBytes(dir / "ro.nkf"), "old\r\n");
    EXPECT_EQ(readBytes(dir / "ro.nkw"), "old\r\n");

#if defined(VENDRAMO_PORTABLE_FILES)
    // Only Linux's files write a file in place: the portable ones put a new
    // file in its place, which the folder does not take.
    expectFailedSave(dir / "locked" / "keep.nkw", 2, cannotCreate(dir / "locked" / "keep.nkw", "Permission denied"));
    expectFailedSave(dir / "locked" / "keep.nkf", 1, QStringLiteral("File access denied."));
    EXPECT_EQ(readBytes(dir / "locked" / "keep.nkw"), "old\r\n");
    EXPECT_EQ(readBytes(dir / "locked" / "keep.nkf"), "old\r\n");
#else
    // The folder takes no new file, but the file itself can be written.
    form->SaveDialog = {q(dir / "locked" / "keep.nkw"), 2};
    EXPECT_EQ(saveAndCatchFailure(), QString());
    EXPECT_EQ(readBytes(dir / "locked" / "keep.nkw"), "1=1\r\n2=1\r\n3=1\r\n");
    table().SetValue(vendramo::GridRow(1), "2");
    form->SaveDialog = {q(dir / "locked" / "keep.nkf"), 1};
    EXPECT_EQ(saveAndCatchFailure(), QString());
    EXPECT_EQ(readBytes(dir / "locked" / "keep.nkf"), "\x02\x01\x01");
#endif
    EXPECT_EQ(entriesOf(dir / "locked"), (Lines{"keep.nkf", "keep.nkw"}));
}
