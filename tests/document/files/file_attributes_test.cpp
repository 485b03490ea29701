// What a save keeps of the file it saves over: mode bits, owner and group,
// extended attributes, hard links, the link it was reached through; and
// what it refuses (a FIFO, a device). Each case is saved once by root and
// once by an ordinary user (nobody): a child process takes that user's
// identity and runs the real save, and the file is then compared with what
// it was. The table of cases is printed before and after.
//
// Making files of other owners and switching users needs root; run as a
// user, only the cases that need neither run, saved by that user.
#include "document/errors.h"
#include "document/files/linux/test_hooks.h"
#include "document/files/replacing_file.h"
#include "document/formats/table_file.h"
#include "document/formats/typed_file.h"
#include "document/table/value_table.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged_user.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

using namespace vendramo;
using namespace vendramo::test;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

class FileAttributes : public TempDirTest {};

// The test works this out after each save. Refused means a message came back, Created that the
// name led to no file before, InPlace that the file kept its inode, and Replaced that another
// inode now stands under the name.
enum class How { Replaced, InPlace, Created, Refused };

const char* nameOf(How how) {
    switch (how) {
    case How::Replaced:
        return "replaced";
    case How::InPlace:
        return "in place";
    case How::Created:
        return "created";
    default:
        return "refused";
    }
}

struct Saver {
    const char* name;
    uid_t uid;
    gid_t gid;
};

// What a name shows: its kind, and for a regular file (links followed) mode,
// owner, links, its user.comment attribute and its bytes.
struct Look {
    std::string kind;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    nlink_t links = 0;
    // Kept out of text(), since a replaced file has a new inode even when all else was kept. The
    // test compares it on its own to tell a replacement from a save in place.
    ino_t inode = 0;
    std::string comment;
    std::string bytes;

    // Serves both as a column of the printed table and as the value compared before and after a
    // save, so a field added here is also checked. Mode 0640 shows as 00640, and a missing
    // attribute as a dash.
    std::string text() const {
        char line[160];
        std::snprintf(line, sizeof line, "%-9s %05o %5u:%-5u %u %-6s", kind.c_str(), static_cast<unsigned>(mode),
                      static_cast<unsigned>(uid), static_cast<unsigned>(gid), static_cast<unsigned>(links),
                      comment.empty() ? "-" : comment.c_str());
        return line;
    }
};

// Asks about the name itself first, so that a dangling link is told from a missing name. In both
// of those cases the numbers stay zero and the strings for attribute and bytes stay empty.
Look lookAt(const fs::path& name) {
    Look look;
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) {
        look.kind = "missing";
        return look;
    }
    std::string prefix;
    // The second call overwrites st, so from here on mode, owner, links and inode are those of the
    // file the link leads to. A link to a regular file gives "link>file".
    if (S_ISLNK(st.st_mode)) {
        prefix = "link>";
        if (::stat(name.c_str(), &st) != 0) {
            look.kind = "link>none";
            return look;
        }
    }
    look.kind = prefix + (S_ISREG(st.st_mode)    ? "file"
                          : S_ISFIFO(st.st_mode) ? "fifo"
                          : S_ISCHR(st.st_mode)  ? "chardev"
                                                 : "other");
    // Drops the file type and keeps the nine permission bits with setuid, setgid and sticky.
    look.mode = st.st_mode & 07777;
    look.uid = st.st_uid;
    look.gid = st.st_gid;
    look.links = st.st_nlink;
    look.inode = st.st_ino;
    // Only a regular file is read: opening a FIFO for reading would wait for a writer.
    if (S_ISREG(st.st_mode)) {
        char comment[64] = {};
        // A negative result, as for a file without the attribute, leaves the comment empty.
        const ssize_t n = ::getxattr(name.c_str(), "user.comment", comment, sizeof comment - 1);
        if (n > 0)
            look.comment.assign(comment, static_cast<std::size_t>(n));
        look.bytes = readBytes(name);
    }
    return look;
}

// Runs the save in a child process with the saver's identity; gives back the
// failure's message, empty when it saved.
std::string saveAs(const Saver& saver, const std::function<void()>& save, const fs::path& temporary,
                   bool namedTemporary) {
    // The child has its own memory, so its message can come back only through a pipe.
    int pipe[2];
    if (::pipe(pipe) != 0)
        return "no pipe";
    // The message is short: it fits in the pipe until the child has ended.
    const int code = RunInChildAs(saver.uid, saver.gid, [&] {
        ::close(pipe[0]);
        ::setenv("TMPDIR", temporary.c_str(), 1);
        // Set inside the child, as TMPDIR is, so the parent and the next case are not affected.
        RefuseUnnamedFilesForTesting(namedTemporary);
        std::string message;
        try {
            save();
        } catch (const std::exception& e) {
            message = e.what();
        }
        // A save that went through writes zero bytes, which still counts as success, and the
        // parent then reads an empty message.
        return ::write(pipe[1], message.data(), message.size()) < 0 ? 3 : 0;
    });
    ::close(pipe[1]);
    // The parent has to close its own write end before this loop: read reports the end only when
    // nobody holds one, and would otherwise wait forever.
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    // Status 90 stands for a child that could not take the identity. The text given back keeps
    // such a run from passing as a save.
    return code == 90 ? "cannot become " + std::string(saver.name) : message;
}

// Acts on a link itself, not on its target. A failed ASSERT returns from this helper alone; the
// caller goes on, with the test marked as failed.
void setOwner(const fs::path& name, uid_t uid, gid_t gid) { ASSERT_EQ(::lchown(name.c_str(), uid, gid), 0); }

void setMode(const fs::path& name, mode_t mode) { ASSERT_EQ(::chmod(name.c_str(), mode), 0); }

} // namespace

TEST_F(FileAttributes, ASaveKeepsWhatTheFileWasAndRefusesWhatIsNoFile) {
    const bool root = ::geteuid() == 0;
    // A system without this user gives null, and 65534 then stands in for both ids.
    const struct passwd* nobody = ::getpwnam("nobody");
    const Saver user = root ? Saver{"nobody", nobody ? nobody->pw_uid : 65534, nobody ? nobody->pw_gid : 65534}
                            : Saver{"user", ::geteuid(), ::getegid()};
    const Saver admin{"root", 0, 0};
    // Most cases give their files to the ordinary saver. A user may "change" the owner of a file
    // to what it already is, which is why those cases can be laid out without root.
    const uid_t u = user.uid;
    const gid_t g = user.gid;

    ValueTable table;
    fill(table, {"1=1", "2=2", "3=3"});
    // Three one-byte records, against 11 old bytes. A save in place that did not shorten the file
    // would leave 8 old bytes behind and fail the comparison.
    const std::string fresh("\x01\x02\x03", 3);
    const std::string old = "old bytes\r\n";
    // 251 letters and the 4 of the extension make 255 bytes, the longest name Linux file systems
    // commonly take, so nothing can be added to it to form a temporary name.
    const std::string longName = std::string(251, 'n') + ".nkf";

    struct Case {
        // Also a key: the checks after the save pick out some cases by this text, so a case
        // renamed here must be renamed there.
        const char* what;
        bool needsRoot; // to make the files of other owners
        std::function<void(const fs::path& folder)> make;
        std::string name;         // the name saved to
        How byRoot, byUser;       // how the save goes
        // Looked for anywhere within the message, so the wording around it is free.
        std::string refusal = {}; // the message of a refused save
        bool tableFile = false;
        bool namedTemporary = false;
    };
    const std::string notAFifo = "это именованный канал (FIFO), а не обычный файл. Ничего не записано";
    const std::string notADevice = "это символьное устройство, а не обычный файл. Ничего не записано";
    // Gives back a function that runs later, once for each saver. Mode and owner are copied into
    // it because the parameters are gone by then; the old bytes outlive it and are referred to.
    auto file = [&](mode_t mode, uid_t owner, gid_t group) {
        return [=, &old](const fs::path& folder) {
            writeBytes(folder / "f.nkf", old);
            // The owner comes before the mode: chown clears setuid and setgid on an executable
            // file, so 05755 set first would end as 01755.
            setOwner(folder / "f.nkf", owner, group);
            setMode(folder / "f.nkf", mode);
        };
    };
    // The two outcomes differ where root has powers the user lacks. A user cannot give a new file
    // to another owner, so someone else's file keeps its owner only when written in place. Root
    // also passes over the missing write permission of a 0444 file, which stops the user.
    const Case cases[] = {
        {"mode 2775 (setgid)", false, file(02775, u, g), "f.nkf", How::Replaced, How::Replaced},
        {"mode 5755 (setuid, sticky)", false, file(05755, u, g), "f.nkf", How::Replaced, How::Replaced},
        {"mode 0600", false, file(0600, u, g), "f.nkf", How::Replaced, How::Replaced},
        {"owner 65534:100", true, file(0664, 65534, 100), "f.nkf", How::Replaced, How::InPlace},
        {"root's file, mode 0666", true, file(0666, 0, 0), "f.nkf", How::Replaced, How::InPlace},
        {"read-only file", false, file(0444, u, g), "f.nkf", How::Replaced, How::Refused, "File access denied"},
        {"second hard link", false,
         [&](const fs::path& folder) {
             // Replacing the file would leave the second name on the old inode, so even root's
             // save has to write into it.
             file(0644, u, g)(folder);
             fs::create_hard_link(folder / "f.nkf", folder / "g.nkf");
         },
         "f.nkf", How::InPlace, How::InPlace},
        {"folder not writable", true,
         [&](const fs::path& folder) {
             // A replacement needs a new entry in the folder, which 0555 denies the user, while
             // the file itself stays writable to its owner.
             file(0644, u, g)(folder);
             setMode(folder, 0555);
         },
         "f.nkf", How::Replaced, How::InPlace},
        {"sticky folder, root's file", true,
         [&](const fs::path& folder) {
             // Anyone may add names to a sticky folder, but only the owner of the file or folder,
             // or root, may rename over an existing one.
             file(0666, 0, 0)(folder);
             setMode(folder, 01777);
         },
         "f.nkf", How::Replaced, How::InPlace},
        {"xattr user.comment", false,
         [&](const fs::path& folder) {
             file(0644, u, g)(folder);
             ASSERT_EQ(::setxattr((folder / "f.nkf").c_str(), "user.comment", "kept", 4, 0), 0);
         },
         "f.nkf", How::Replaced, How::Replaced},
        {"link to a file", false,
         [&](const fs::path& folder) {
             file(0640, u, g)(folder);
             fs::create_symlink("f.nkf", folder / "l.nkf");
         },
         "l.nkf", How::Replaced, How::Replaced},
        {"dangling link", false, [&](const fs::path& folder) { fs::create_symlink("made.nkf", folder / "l.nkf"); },
         "l.nkf", How::Created, How::Created},
        {"FIFO", false, [&](const fs::path& folder) { ASSERT_EQ(::mkfifo((folder / "f.nkf").c_str(), 0666), 0); },
         "f.nkf", How::Refused, How::Refused, notAFifo},
        {"FIFO, table file", false,
         [&](const fs::path& folder) { ASSERT_EQ(::mkfifo((folder / "f.nkf").c_str(), 0666), 0); }, "f.nkf",
         How::Refused, How::Refused, notAFifo, true},
        {"link to /dev/null", false, [&](const fs::path& folder) { fs::create_symlink("/dev/null", folder / "l.nkf"); },
         "l.nkf", How::Refused, How::Refused, notADevice},
        {"255-byte name", false,
         [&](const fs::path& folder) {
             writeBytes(folder / longName, old);
             setOwner(folder / longName, u, g);
         },
         longName, How::Replaced, How::Replaced},
        {"255-byte name, no O_TMPFILE", false,
         [&](const fs::path& folder) {
             // The same layout as the case before, but with unnamed files refused, so a temporary
             // file needs a name that fits the limit too.
             writeBytes(folder / longName, old);
             setOwner(folder / longName, u, g);
         },
         longName, How::Replaced, How::Replaced, "", false, true},
        {"new 255-byte name", false, [](const fs::path&) {}, longName, How::Created, How::Created},
    };

    std::printf("%-28s %-6s | %-33s | %-33s | %s\n", "case", "saver", "before: kind mode owner links xattr", "after",
                "save");
    int index = 0;
    for (const Case& c : cases) {
        // Pointers, not copies: the saver is recognised below by its address.
        for (const Saver* saver : {&admin, &user}) {
            SCOPED_TRACE(std::string(c.what) + ", saved by " + saver->name);
            const How expected = saver == &admin ? c.byRoot : c.byUser;
            if ((saver == &admin || c.needsRoot) && !root) {
                std::printf("%-28s %-6s | not run: needs root\n", c.what, saver->name);
                continue;
            }
            // Each run gets fresh folders, since the save before it changed its files. Skipped
            // runs use up no number.
            const fs::path folder = dir_ / std::to_string(++index);
            const fs::path temporary = dir_ / ("tmp" + std::to_string(index));
            fs::create_directories(folder);
            fs::create_directories(temporary);
            // The child's user has to pass through the test's directory. The modes are set
            // explicitly because the umask narrows those of new folders, and before make, which
            // may tighten the folder again.
            setMode(dir_, 0755);
            setMode(folder, 0777);
            setMode(temporary, 0777);
            c.make(folder);
            const fs::path name = folder / c.name;
            const Look before = lookAt(name);
            const Names entries = entriesOf(folder);

            const std::string message = saveAs(
                *saver,
                [&] {
                    if (c.tableFile)
                        WriteTableFile(table, name.string());
                    else
                        WriteRecords(table, name.string(), 1);
                },
                temporary, c.namedTemporary);
            const Look after = lookAt(name);
            // The order matters: a refused save also keeps its inode, so the message is asked
            // first. Then "missing" and "link>none" do not contain "file" and count as created,
            // while "link>file" goes on to the inode comparison.
            const How how = !message.empty()                                ? How::Refused
                            : before.kind.find("file") == std::string::npos ? How::Created
                            : after.inode == before.inode                   ? How::InPlace
                                                                            : How::Replaced;
            std::printf("%-28s %-6s | %-33s | %-33s | %s\n", c.what, saver->name, before.text().c_str(),
                        after.text().c_str(), message.empty() ? nameOf(how) : message.c_str());

            // Compared as words, so that a failure prints "in place" and not a number.
            EXPECT_EQ(nameOf(how), std::string(nameOf(expected))) << message;
            if (how == How::Refused) {
                EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
                EXPECT_EQ(after.text(), before.text());
                EXPECT_EQ(after.bytes, before.bytes);
            } else {
                EXPECT_EQ(after.bytes, fresh);
                if (how != How::Created) {
                    EXPECT_EQ(after.text(), before.text()); // mode, owner, links and xattr as they were
                } else {
                    EXPECT_EQ(after.uid, saver->uid); // a new file is its maker's
                }
            }
            // Every name there was is still there, with nothing beside it but
            // the file a dangling link named.
            Names expectedEntries = entries;
            if (c.what == std::string("dangling link"))
                expectedEntries.push_back("made.nkf");
            if (c.what == std::string("new 255-byte name"))
                expectedEntries.push_back(longName);
            // The extra names were added at the end, and the comparison goes by position.
            std::sort(expectedEntries.begin(), expectedEntries.end());
            EXPECT_EQ(entriesOf(folder), expectedEntries);
            EXPECT_TRUE(fs::is_empty(temporary));
            if (c.what == std::string("second hard link")) {
                EXPECT_EQ(readBytes(folder / "g.nkf"), after.bytes); // the other name sees the save
            }
            if (c.what == std::string("link to a file")) {
                // The save went to the link's target and did not put a file in the link's place.
                EXPECT_TRUE(fs::is_symlink(name));
            }
            setMode(folder, 0777);
        }
    }
    std::fflush(stdout);
}
