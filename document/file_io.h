// Whole-file reading and replacing writes, shared by the typed-file and
// table-file formats. Failures come back as errno values; each format turns
// them into its own messages.
#pragma once

#include "document/big_buffer.h"
#include "document/progress.h"
#include "document/replacing_file.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace vendramo {

// Reads the whole file into out, to its end: the size the file reports is
// only a first guess (files such as those in /proc report none, and a file
// may grow while it is read). The file is opened for reading only, and must
// be a regular file: a FIFO or a device could keep the read waiting or
// never end. Reports the bytes read against the size reported. Returns 0 or
// an errno value; throws Cancelled when the progress callback says stop.
int ReadWholeFile(const std::string& path, BigBuffer& out, const Progress& progress = {});

// A small write-behind buffer in front of a ReplacingFile, so that the bulk
// writers can emit records and lines a few bytes at a time.
class BufferedWriter {
public:
    explicit BufferedWriter(ReplacingFile& file);
    ~BufferedWriter();

    // Room for at least `size` bytes (size <= capacity); flushes when needed.
    unsigned char* Reserve(std::size_t size);
    void Commit(unsigned char* end) noexcept { used_ = static_cast<std::size_t>(end - buffer_); }
    int Append(const void* data, std::size_t size);
    int Flush();
    int error() const noexcept { return error_; }

    static constexpr std::size_t kCapacity = 1u << 20;

private:
    ReplacingFile& file_;
    unsigned char* buffer_;
    std::size_t used_ = 0;
    int error_ = 0;
};

} // namespace vendramo
