// A small file system of the tests' own, to make saves fail the way real
// disks do: a tmpfs mounted on a folder for the life of the object, which
// can be filled up or turned read-only. Mounting needs root (or the right to
// mount); where it is not allowed, ok() is false and why() says so, and the
// test skips.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace vendramo::test {

class SmallDisk {
public:
    // options as for mount -o, e.g. "size=64k" or "size=64k,nr_inodes=2".
    SmallDisk(std::filesystem::path where, const std::string& options) : where_(std::move(where)) {
        std::filesystem::create_directories(where_);
        if (::geteuid() != 0) {
            why_ = "mounting a small tmpfs needs root";
            return;
        }
        if (::mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why_ = "cannot mount a tmpfs on " + where_.string() + ": " + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::filesystem::path& folder() const { return where_; }
    std::string path(const std::string& name) const { return (where_ / name).string(); }

    // Remounts the medium read-only, or writable again; true on success.
    bool SetReadOnly(bool readOnly) {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount("tmpfs", where_.c_str(), "tmpfs", flags, nullptr) == 0;
    }
    // Gives the medium a new size ("4m"), keeping its files; true on success.
    bool Resize(const std::string& size) {
        const std::string options = "size=" + size;
        return ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
    }

private:
    std::filesystem::path where_;
    std::string why_;
    bool mounted_ = false;
};

} // namespace vendramo::test
