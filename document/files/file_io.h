// Whole-file reading and replacing writes, shared by the typed-file and
// table-file formats. Failures come back as errno values; each format turns
// them into its own messages.
#pragma once

#include "document/files/big_buffer.h"
#include "document/files/replacing_file.h"
#include "document/files/system_files.h"
#include "document/progress.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vendramo {

// Reads the whole file into out, to its end: the size the file reports is
// only a first guess (files such as those in /proc report none, and a file
// may grow while it is read). The file is opened for reading only, and must
// be a regular file: a FIFO or a device could keep the read waiting or
// never end. Reports the bytes read against the size reported. Returns 0 or
// an errno value; throws Cancelled when the progress callback says stop.
int ReadWholeFile(const std::string& path, BigBuffer& out, const Progress& progress = {});
// The same, of a file opened already (from its start); a file that could not
// be opened gives back its open's errno value.
int ReadWholeFile(ReadOnlyFile& file, BigBuffer& out, const Progress& progress = {});

// A small write-behind buffer in front of a ReplacingFile, so that the bulk
// writers can emit records and lines a few bytes at a time.
class BufferedWriter {
public:
    explicit BufferedWriter(ReplacingFile& file);
    BufferedWriter(const BufferedWriter&) = delete;
    BufferedWriter& operator=(const BufferedWriter&) = delete;

    // Room for at least `size` bytes (size <= capacity); flushes when needed.
    unsigned char* Reserve(std::size_t size);
    void Commit(unsigned char* end) noexcept { used_ = static_cast<std::size_t>(end - buffer_.get()); }
    int Append(const void* data, std::size_t size);
    int Flush();
    int error() const noexcept { return error_; }

    static constexpr std::size_t kCapacity = 1u << 20;

private:
    ReplacingFile& file_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t used_ = 0;
    int error_ = 0;
};

// What a save throws for a failure, in its format's own words: each of
// these throws.
struct SaveFailures {
    void (*cannotCreate)(const std::string& path, int err);
    void (*cannotWrite)(int err);
};

// Saves to `path` through a new file that `write` fills and that replaces
// the old one only once complete: until then any old file stays as it was.
// The counter's last report comes just before the replacing, the last
// moment to stop (Cancelled). Throws EarlierSaveLeftError while an earlier
// save's copy of the file is still there, SaveRunningError while another
// save into it in place runs, NotAFileError for a target that
// is no regular file, and what `failures` throw for the rest.
void SaveThroughNewFile(const std::string& path, const ProgressCounter& counter,
                        const std::function<void(BufferedWriter&)>& write, const SaveFailures& failures);

// Saves `bytes` as the whole of the file `path`, through a new file as
// SaveThroughNewFile does: the old file stays as it was until the new one
// is complete and synced. Throws as SaveThroughNewFile does for a refused
// target, FileCreateError when the new file cannot be made and
// FileWriteError when its bytes cannot be written or synced.
void SaveWholeFile(const std::string& path, std::string_view bytes);

} // namespace vendramo
