// Failures raised by the document core. Each carries the exact message the
// user sees in the error box; the window layer shows what() and nothing else.
// All messages are UTF-8.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vendramo {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A row index past the end of the table: "List index out of bounds (%d)".
class ListIndexError : public Error {
public:
    explicit ListIndexError(std::int64_t index);
};

// A text that the integer conversion rejects: "'%s' is not a valid integer value".
// The text is given as the table holds it (code page 1251).
class ConvertError : public Error {
public:
    explicit ConvertError(std::string_view cp1251Text);
};

// A row too long to edit in the grid, which shows only its start: "Row %d
// is too long to edit in the grid: its text is %d bytes, and the grid shows
// only its start. Saving writes it back whole".
class LongRowError : public Error {
public:
    LongRowError(std::int64_t gridRow, std::uint64_t bytes);
};

// A typed-file failure, numbered as the file system numbers it:
// 2 "File not found", 3 "Invalid filename", 4 "Too many open files",
// 5 "File access denied", 100 "Read beyond end of file", 101 "Disk full",
// 106 "Invalid numeric input", anything else "I/O error %d".
class InOutError : public Error {
public:
    explicit InOutError(int code);
    int code() const noexcept { return code_; }

    // The number for a failed call's errno, as the typed-file messages expect.
    static int codeForErrno(int err) noexcept;

private:
    int code_;
};

// A table file that cannot be opened for reading:
// "Cannot open file "<full path>". <system description>"
class FileOpenError : public Error {
public:
    FileOpenError(const std::string& path, int err);
};

// A table file that cannot be created: "Cannot create file "<full path>". <system description>"
class FileCreateError : public Error {
public:
    FileCreateError(const std::string& path, int err);
};

// A file whose new bytes could not all be written and synced: "Cannot write
// file "<full path>". <system description>". Such a file is never left half
// written: the old one stays as it was.
class FileWriteError : public Error {
public:
    FileWriteError(const std::string& path, int err);
};

// A table file whose text could not be written completely.
class StreamWriteError : public Error {
public:
    StreamWriteError();
};

// A typed save refused before anything is written, because a row's value
// could not be stored faithfully.
class SaveRefusedError : public Error {
public:
    using Error::Error;
};

// A typed save refused before anything is written, because the values are
// not all integers and so fit no element type's records: "The values cannot
// be saved as a typed file: not every value is an integer (detection code
// %d)". Carries the detection code.
class NoRecordTypeError : public Error {
public:
    explicit NoRecordTypeError(std::uint8_t detected);
    std::uint8_t detected() const noexcept { return detected_; }

private:
    std::uint8_t detected_;
};

// A save whose target is no regular file (a FIFO, a device, a socket):
// nothing is written to it, so that a save never waits for a reader or
// sends the table to a device.
class NotAFileError : public Error {
public:
    explicit NotAFileError(const std::string& path);
};

// An opened file whose bytes could not be read when they were wanted:
// "Cannot read file "<full path>". <system description>", or, for a file
// that is now shorter than when it was opened (err 0), that.
class FileReadError : public Error {
public:
    FileReadError(const std::string& path, int err);
    int error() const noexcept { return err_; }

private:
    int err_;
};

// A save in place refused because an earlier one into the same file never
// ended and its copy of the file's old bytes is still there.
class EarlierSaveLeftError : public Error {
public:
    explicit EarlierSaveLeftError(const std::string& path);
};

// A save in place refused because another save into the same file, in
// another window or program, is running now.
class SaveRunningError : public Error {
public:
    explicit SaveRunningError(const std::string& path);
};

// A save into the file itself refused because the user's state folder,
// where such a save keeps its record, cannot be used: names the file, the
// folder and the reason, and points to Save As, which needs no such folder.
class NoStateFolderError : public Error {
public:
    NoStateFolderError(const std::string& path, const std::string& folder, const std::string& reason);
    const std::string& folder() const noexcept { return folder_; }
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string folder_;
    std::string reason_;
};

// errno when the call that failed set it, else the fallback: a failure
// always has a number to report.
int errnoOr(int fallback) noexcept;

// The system's description of errno, without trailing spaces and full stops.
std::string systemErrorText(int err);

// The full path name of a file, as the table-file messages show it.
std::string fullPathName(const std::string& path);

} // namespace vendramo
