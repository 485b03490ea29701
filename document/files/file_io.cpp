#include "document/files/file_io.h"

#include "document/errors.h"
#include "document/files/system_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <system_error>

namespace vendramo {

namespace {

// Files are read in steps, so that a stop asked for takes effect soon; big
// enough that the steps cost nothing.
constexpr std::size_t kStep = 8u << 20;

// Reads the opened file to its end.
int readToEnd(ReadOnlyFile& file, std::uint64_t sizeHint, BigBuffer& out, const Progress& progress) {
    if (sizeHint > SIZE_MAX)
        throw std::bad_alloc();
    BigBuffer bytes(static_cast<std::size_t>(sizeHint));
    std::size_t got = 0;
    progress.Report(0, sizeHint);
    for (;;) {
        if (got == bytes.size()) {
            // As long as the file said; it may hold more. A small read tells
            // without making room first.
            unsigned char probe[4096];
            errno = 0;
            const std::ptrdiff_t read = file.ReadSome(probe, sizeof probe);
            if (read < 0)
                return errnoOr(EIO);
            if (read == 0)
                break;
            const auto n = static_cast<std::size_t>(read);
            BigBuffer bigger(std::max<std::size_t>(2 * bytes.size(), bytes.size() + kStep));
            if (got > 0)
                std::memcpy(bigger.data(), bytes.data(), got);
            std::memcpy(bigger.data() + got, probe, n);
            got += n;
            bytes = std::move(bigger);
        } else {
            errno = 0;
            const std::ptrdiff_t n = file.ReadSome(bytes.data() + got, std::min(kStep, bytes.size() - got));
            if (n < 0)
                return errnoOr(EIO);
            if (n == 0)
                break; // shorter than it said: what is there is the file
            got += static_cast<std::size_t>(n);
        }
        progress.Report(got, std::max<std::uint64_t>(sizeHint, got));
    }
    bytes.truncate(got);
    out = std::move(bytes);
    return 0;
}

} // namespace

int ReadWholeFile(ReadOnlyFile& file, BigBuffer& out, const Progress& progress) {
    if (!file.isOpen())
        return file.error() != 0 ? file.error() : EBADF;
    const std::optional<FileStamp> stamp = file.Stamp();
    return readToEnd(file, stamp ? stamp->size : 0, out, progress);
}

int ReadWholeFile(const std::string& path, BigBuffer& out, const Progress& progress) {
    ReadOnlyFile file;
    if (const int err = file.Open(path))
        return err;
    return ReadWholeFile(file, out, progress);
}

BufferedWriter::BufferedWriter(ReplacingFile& file)
    : file_(file), buffer_(std::make_unique_for_overwrite<unsigned char[]>(kCapacity)) {}

unsigned char* BufferedWriter::Reserve(std::size_t size) {
    if (kCapacity - used_ < size)
        Flush();
    return buffer_.get() + used_;
}

int BufferedWriter::Append(const void* data, std::size_t size) {
    auto* bytes = static_cast<const unsigned char*>(data);
    if (size >= kCapacity && error_ == 0) {
        // Large runs (a whole file's records) go straight through.
        Flush();
        if (error_ == 0)
            error_ = file_.Write(bytes, size);
        return error_;
    }
    while (size > 0 && error_ == 0) {
        if (used_ == kCapacity)
            Flush();
        const std::size_t n = std::min(size, kCapacity - used_);
        std::memcpy(buffer_.get() + used_, bytes, n);
        used_ += n;
        bytes += n;
        size -= n;
    }
    return error_;
}

int BufferedWriter::Flush() {
    if (used_ > 0 && error_ == 0)
        error_ = file_.Write(buffer_.get(), used_);
    used_ = 0;
    return error_;
}

namespace {
// Throws for the targets a save refuses (see ReplacingFile::Open); any other
// failure is left to the caller.
void throwIfRefused(const ReplacingFile& file, const std::string& path, int err) {
    if (err == kEarlierCopyLeft)
        throw EarlierSaveLeftError(path);
    if (err == kAnotherSaveRunning)
        throw SaveRunningError(path);
    if (err == kNotAFile)
        throw NotAFileError(path);
    if (err == kNoStateFolder)
        throw NoStateFolderError(path, file.unusableStateFolder().path, file.unusableStateFolder().reason);
}
} // namespace

void SaveThroughNewFile(const std::string& path, const ProgressCounter& counter,
                        const std::function<void(BufferedWriter&)>& write, const SaveFailures& failures) {
    ReplacingFile file(path);
    if (const int err = file.Open()) {
        throwIfRefused(file, path, err);
        return failures.cannotCreate(path, err);
    }
    {
        BufferedWriter out(file);
        write(out);
        if (const int err = out.Flush())
            return failures.cannotWrite(err);
    }
    // The last moment to stop: until Commit the old file is untouched.
    counter.Finish();
    if (const int err = file.Commit())
        failures.cannotWrite(err);
}

void SaveWholeFile(const std::string& path, std::string_view bytes) {
    ReplacingFile file(path);
    if (const int err = file.Open()) {
        throwIfRefused(file, path, err);
        throw FileCreateError(path, err);
    }
    int err = file.Write(bytes.data(), bytes.size());
    if (err == 0)
        err = file.Commit();
    if (err != 0)
        throw FileWriteError(path, err);
}

} // namespace vendramo
