/*
 * Builds the message texts and numbers behind the document core's failures. The constructors put
 * the whole text together before the base is built, so what() is fixed from then on. File messages
 * take their path through fullPathName, and those with an errno value add systemErrorText.
 * Typed-file failures go another way: codeForErrno turns errno into a number, and inOutMessage
 * turns that number into text.
 */
#include "document/errors.h"

#include "document/formats/cp1251.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vendramo {

ListIndexError::ListIndexError(std::int64_t index)
    : Error("List index out of bounds (" + std::to_string(index) + ")") {}

ConvertError::ConvertError(std::string_view cp1251Text)
    : Error("'" + Cp1251ToUtf8(cp1251Text) + "' is not a valid integer value") {}

LongRowError::LongRowError(std::int64_t gridRow, std::uint64_t bytes)
    : Error("Row " + std::to_string(gridRow) + " is too long to edit in the grid: its text is " +
            std::to_string(bytes) + " bytes, and the grid shows only its start. Saving writes it back whole") {}

// std::to_string takes the byte as an int, so a code of 3 is shown as the digit 3, not as a
// control character.
NoRecordTypeError::NoRecordTypeError(std::uint8_t detected)
    : Error("The values cannot be saved as a typed file: not every value is an integer (detection code " +
            std::to_string(detected) + ")"),
      detected_(detected) {}

// Calls that succeed need not reset errno, so a caller sets it to 0 before the call; otherwise an
// older failure's number comes back instead of the fallback.
int errnoOr(int fallback) noexcept { return errno != 0 ? errno : fallback; }

namespace {
// Numbers without a case keep their digits in the text: 31 from codeForErrno gives "I/O error 31".
std::string inOutMessage(int code) {
    switch (code) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    case 100:
        return "Read beyond end of file";
    case 101:
        return "Disk full";
    case 106:
        return "Invalid numeric input";
    default:
        return "I/O error " + std::to_string(code);
    }
}
} // namespace

InOutError::InOutError(int code) : Error(inOutMessage(code)), code_(code) {}

// Several errno values share one number, so the original errno cannot be recovered from code(). A
// value without a case is returned unchanged.
int InOutError::codeForErrno(int err) noexcept {
    switch (err) {
    case ENOENT:
        return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return 5; // a folder cannot be read as records: Windows says access denied too
    // A used-up quota or a file size limit stops the bytes as a full disk does, so these share its
    // number.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return 101;
    // The disk itself failed. Its errno, 5, would read as "File access
    // denied"; Windows' number for a device that fails is 31.
    case EIO:
        return 31;
    default:
        return err;
    }
}

std::string systemErrorText(int err) {
    std::string text = std::system_category().message(err);
    // Callers put the text inside longer messages. The loop takes off any mix of endings, so
    // "Access denied. " becomes "Access denied"; the empty check guards back().
    while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

std::string fullPathName(const std::string& path) {
    std::error_code ec;
    // The error_code form does not throw, so an exception being built cannot be replaced by a
    // filesystem_error; on failure the path is shown as given.
    auto full = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec)
        return path;
    // Works on the text alone, so the file need not exist: "/data/x/../a.txt" becomes
    // "/data/a.txt". Symbolic links are not resolved.
    return full.lexically_normal().string();
}

FileOpenError::FileOpenError(const std::string& path, int err)
    : Error("Cannot open file \"" + fullPathName(path) + "\". " + systemErrorText(err)) {}

// An err of 0 means no call failed, and the system's text for 0 would describe success, so it gets
// its own wording.
FileReadError::FileReadError(const std::string& path, int err)
    : Error("Cannot read file \"" + fullPathName(path) + "\". " +
            (err != 0 ? systemErrorText(err) : std::string("It is now shorter than when it was opened"))),
      err_(err) {}

EarlierSaveLeftError::EarlierSaveLeftError(const std::string& path)
    : Error("An earlier save into \"" + fullPathName(path) +
            "\" was interrupted, and the copy it made of the file's old bytes is still there. Open the file to "
            "restore that copy or to drop it, then save again") {}

SaveRunningError::SaveRunningError(const std::string& path)
    : Error("Another save into \"" + fullPathName(path) +
            "\" is running now, in another window or program. Wait until it ends, then save again") {}

NoStateFolderError::NoStateFolderError(const std::string& path, const std::string& folder, const std::string& reason)
    : Error("\"" + fullPathName(path) + "\" can only be saved into the file itself, and such a save keeps its " +
            "record in the folder \"" + folder + "\", which cannot be used: " + reason +
            ". Nothing was written. Save As saves the document under another name without that folder"),
      folder_(folder), reason_(reason) {}

FileCreateError::FileCreateError(const std::string& path, int err)
    : Error("Cannot create file \"" + fullPathName(path) + "\". " + systemErrorText(err)) {}

namespace {
// status() follows symbolic links, so a link to a FIFO is described as a FIFO. A failed lookup
// does not throw and ends in the default text.
const char* kindOf(const std::string& path) {
    std::error_code ec;
    switch (std::filesystem::status(path, ec).type()) {
    case std::filesystem::file_type::fifo:
        return "именованный канал (FIFO)";
    case std::filesystem::file_type::character:
        return "символьное устройство";
    case std::filesystem::file_type::block:
        return "блочное устройство";
    case std::filesystem::file_type::socket:
        return "сокет";
    default:
        return "особый файл";
    }
}
} // namespace

NotAFileError::NotAFileError(const std::string& path)
    : Error("Сохранить в \"" + fullPathName(path) + "\" нельзя: это " + kindOf(path) +
            ", а не обычный файл. Ничего не записано") {}

FileWriteError::FileWriteError(const std::string& path, int err)
    : Error("Cannot write file \"" + fullPathName(path) + "\". " + systemErrorText(err)) {}

StreamWriteError::StreamWriteError() : Error("Stream write error") {}

} // namespace vendramo
