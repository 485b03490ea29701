// Small file systems of the tests' own, to make saves and reads fail the
// way real disks do. Mounting needs root (or the right to mount); where it
// is not allowed, ok() is false and why() says so, and the test skips.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace vendramo::test {

// A tmpfs mounted on a folder for the life of the object, which can be
// filled up or turned read-only.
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
    // Takes the rest of the medium with a file of the given name, as a full
    // disk's room is taken: written until the medium has no room left.
    void FillUp(const std::string& name = "filler") {
        const int fd = ::open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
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

// A disk whose end can be cut off under a mounted file system, so that
// reading a file's bytes fails as on a failing disk: an ext4 image on a loop
// device. Needs root, a free loop device and mkfs.ext4; where any is
// missing, ok() is false and why() says so.
class FailingReadDisk {
public:
    explicit FailingReadDisk(const std::filesystem::path& folder)
        : image_(folder / "disk.img"), where_(folder / "disk") {
        std::filesystem::create_directories(where_);
        if (::geteuid() != 0) {
            why_ = "a loop device needs root";
            return;
        }
        if (std::system(
                ("truncate -s 64M '" + image_.string() + "' && mkfs.ext4 -q '" + image_.string() + "' 2>/dev/null")
                    .c_str()) != 0) {
            why_ = "no mkfs.ext4 to make a disk image";
            return;
        }
        if (FILE* out = ::popen(("losetup -f --show '" + image_.string() + "' 2>/dev/null").c_str(), "r")) {
            char name[64] = {};
            if (std::fgets(name, sizeof name, out))
                device_ = std::string(name, std::strcspn(name, "\n"));
            ::pclose(out);
        }
        if (device_.empty()) {
            why_ = "no free loop device";
            return;
        }
        if (::mount(device_.c_str(), where_.c_str(), "ext4", 0, nullptr) != 0) {
            why_ = "cannot mount " + device_ + ": " + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~FailingReadDisk() {
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
        if (!device_.empty()) [[maybe_unused]]
            const int rc = std::system(("losetup -d " + device_).c_str());
    }

    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }
    std::string path(const std::string& name) const { return (where_ / name).string(); }

    // Cuts the disk down to its first megabyte, past which reads fail, and
    // drops what the system holds of `file`, so that its bytes must be read.
    bool CutOff(const std::string& file) {
        ::sync();
        const int fd = ::open(file.c_str(), O_RDONLY);
        const bool dropped = fd >= 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
        if (fd >= 0)
            ::close(fd);
        return dropped &&
               std::system(("truncate -s 1M '" + image_.string() + "' && losetup -c " + device_).c_str()) == 0;
    }

private:
    std::filesystem::path image_, where_;
    std::string device_, why_;
    bool mounted_ = false;
};

} // namespace vendramo::test
