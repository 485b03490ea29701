#include "document/files/replacing_file.h"

#include "document/errors.h"
#include "document/files/file_steps.h"
#include "document/files/held_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace vendramo {

using file_steps::ErrnoOf;

namespace {

// A short name of our own: it fits beside any valid name in any folder.
std::string shortName() {
    static thread_local std::mt19937 random(std::random_device{}());
    char name[64];
    std::snprintf(name, sizeof name, ".vendramo-%08x.tmp", static_cast<unsigned>(random()));
    return name;
}

} // namespace

// The writer: a named temporary file beside the target, renamed over it.
class ReplacingFile::Writer {
public:
    explicit Writer(std::string path) : target_(std::move(path)) {}
    ~Writer() { discard(); }

    int Open();
    int Write(const void* data, std::size_t size);
    int Commit();
    bool inPlace() const noexcept { return false; }

private:
    void discard() noexcept;

    std::string target_; // the file written: links followed
    fs::path temp_;      // the new file, until it is renamed
    std::FILE* file_ = nullptr;
    bool existed_ = false;
    fs::perms mode_ = fs::perms::none; // the old file's
    bool done_ = false;
};

ReplacingFile::ReplacingFile(std::string path) : writer_(std::make_unique<Writer>(std::move(path))) {}
ReplacingFile::~ReplacingFile() = default;
int ReplacingFile::Open() { return writer_->Open(); }
int ReplacingFile::Write(const void* data, std::size_t size) { return writer_->Write(data, size); }
int ReplacingFile::Commit() { return writer_->Commit(); }
bool ReplacingFile::inPlace() const noexcept { return writer_->inPlace(); }
const UnusableFolder& ReplacingFile::unusableStateFolder() const noexcept {
    static const UnusableFolder none; // nothing here needs a state folder
    return none;
}

int ReplacingFile::Writer::Open() {
    if (file_ || done_)
        return EBUSY;
    if (const int err = file_steps::FollowLinks(target_))
        return err;
    const fs::path target(target_);
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..")
        return EISDIR;

    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (fs::exists(status)) {
        if (fs::is_directory(status))
            return EISDIR;
        if (!fs::is_regular_file(status))
            return kNotAFile; // opening a FIFO for writing would wait for a reader
        // Replacing would put a new file in place of one the user may not
        // write: opened for writing, without a byte changed, it tells.
        errno = 0;
        std::FILE* probe = std::fopen(target_.c_str(), "r+b");
        if (!probe)
            return errnoOr(EACCES);
        std::fclose(probe);
        existed_ = true;
        mode_ = status.permissions();
    } else if (ec && ec != std::errc::no_such_file_or_directory) {
        return ErrnoOf(ec);
    }

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
        temp_ = folder / shortName();
        errno = 0;
        file_ = std::fopen(temp_.string().c_str(), "wbx"); // only a name that is free
        if (!file_ && errno != EEXIST)
            break;
    }
    if (!file_) {
        temp_.clear();
        return errnoOr(EEXIST);
    }
    return 0;
}

int ReplacingFile::Writer::Write(const void* data, std::size_t size) {
    if (!file_)
        return EBADF;
    errno = 0;
    return std::fwrite(data, 1, size, file_) == size ? 0 : errnoOr(EIO);
}

int ReplacingFile::Writer::Commit() {
    if (!file_)
        return EBADF;
    errno = 0;
    int err = std::fflush(file_) == 0 ? 0 : errnoOr(EIO);
    errno = 0;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (err == 0 && closed != 0)
        err = errnoOr(EIO);
    std::error_code ec;
    if (err == 0 && existed_)
        fs::permissions(temp_, mode_, ec); // the mode only: owner and attributes are not kept here
    // A document reading its rows from the old file reads them from memory
    // from now on: the file is no longer under its name after the rename
    // (where an open file can be renamed over at all), and a file it finds
    // under that name then is this save's, not another program's change.
    if (err == 0 && existed_)
        if (const auto old = StampOf(target_))
            err = ReleaseHeldFile(old->identity);
    if (err == 0) {
        fs::rename(temp_, target_, ec);
        if (ec)
            err = ErrnoOf(ec);
    }
    if (err != 0) {
        discard();
        return err;
    }
    temp_.clear();
    done_ = true;
    return 0;
}

void ReplacingFile::Writer::discard() noexcept {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
        temp_.clear();
    }
}

} // namespace vendramo
