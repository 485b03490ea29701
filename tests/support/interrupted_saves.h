// What an in-place save killed part way leaves, made by hand for the tests
// that need a given file and copy: the file's bytes now, the copy of its old
// bytes where the test says, and the save's record naming both, as the save
// itself writes it (see document/files/linux/save_record.h).
#pragma once

#include "document/files/linux/save_record.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace vendramo::test {

// ".NAME.old" beside the file: where a save first puts the copy.
inline std::filesystem::path CopyBeside(const std::filesystem::path& file) {
    return file.parent_path() / ("." + file.filename().string() + ".old");
}

// The state folder of this user's saves.
inline std::filesystem::path StateFolderForTests() {
    std::string folder;
    EXPECT_EQ(StateFolder(true, folder), 0);
    return folder;
}

// Where the copy of `file` goes in the state folder.
inline std::filesystem::path CopyInStateFolder(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string key = SaveRecordKey(fd);
    ::close(fd);
    return StateFolderForTests() / (key + ".old");
}

// `file` holds `now`, `copy` holds `old` (with the file's time before the
// save), and the record of the save says so.
inline void MakeInterruptedSave(const std::filesystem::path& file, const std::string& now, const std::string& old,
                                const std::filesystem::path& copy) {
    writeBytes(file, now);
    writeBytes(copy, old);
    ::chmod(copy.c_str(), 0600);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat c {};
    ASSERT_EQ(::stat(copy.c_str(), &c), 0);
    SaveRecordData data;
    data.phase = SavePhase::Writing;
    data.key = SaveRecordKey(fd);
    data.file = file.string();
    data.copy = copy.string();
    data.copyDevice = static_cast<std::uint64_t>(c.st_dev);
    data.copyInode = static_cast<std::uint64_t>(c.st_ino);
    data.copySize = static_cast<std::uint64_t>(c.st_size);
    // The file as the save left it, in the record's one version: the file
    // holds one text, which a test may spoil as it likes.
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    data.size = static_cast<std::uint64_t>(st.st_size);
    data.modified = st.st_mtim;
    SaveRecord record;
    ASSERT_EQ(record.Create(data), 0);
    ::close(fd);
}

} // namespace vendramo::test
