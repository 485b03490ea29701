// What a power cut may leave of the files, built from the calls recorded
// during an operation (see recorded_calls.h), and laid out for real, so that
// the program's own code can be run over it.
//
// The disk as this model takes it, at the cut, after the first `point`
// calls of the operation (stricter than ext4 with data=ordered, which
// keeps names in the order they were made, and a file's bytes before the
// names that follow them):
// - A file's bytes and size are on the disk as they were at its last
//   fsync. Each write since is kept or lost in pieces of a sector (512
//   bytes, at the file's multiples of 512), each piece on its own: any of
//   them may be kept while earlier ones are lost. A change of size since is
//   kept or lost as a piece of its own.
// - A folder's names (made, linked, renamed, removed) are on the disk as
//   they were at the folder's last fsync. Of the changes since, the first
//   few are kept, in the order they were made, any number of them: each
//   folder on its own.
// - A file's modification time is the one it had after the last call made
//   on it, or the one it had when last synced: the program compares it with
//   its records to tell a copy to put back from one to keep as a file of
//   its own. Its mode is the one it had last.
// At each point the cases tried are: of the changes to the names of each
// folder, every number kept (or, past a dozen ways, the ends and a sample);
// of the sectors written, every subset when they are few, else none, all
// and a sample of kSamples; and both times. The sample is drawn from a seeded generator: every run tries
// the same cases. Cases that leave the same files are one state.
//
// Laid out, the files get new inodes: the save records, which name the
// file they belong to and its copy by device and inode, are translated to
// the new ones, as a restart would have kept them.
#pragma once

#include "document/files/linux/save_record.h"
#include "recorded_calls.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace vendramo::test {

class CrashStates {
public:
    static constexpr std::uint64_t kSector = 512;
    // Cases drawn at a point where there are too many to try them all.
    static constexpr int kSamples = 48;

    struct File {
        std::string bytes;
        mode_t mode = 0600;
        struct timespec modified {};
        std::uint64_t device = 0; // as the operation found or made it
        std::uint64_t inode = 0;
    };
    struct State {
        std::map<std::string, int> names; // path: file
        std::map<int, File> files;
        std::string description; // how the cut left it, for a failure's message
    };

    // `folders`: where the operation may make, change or remove files,
    // none within another; `records`: the one of them that holds the save
    // records. Takes the files in them as they are now, all on the disk.
    CrashStates(std::vector<std::filesystem::path> folders, std::filesystem::path records)
        : folders_(std::move(folders)), records_(std::move(records)) {
        for (const auto& folder : folders_)
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                struct stat st {};
                if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                    ADD_FAILURE() << entry.path() << " is no file";
                    continue;
                }
                const auto key = std::pair<std::uint64_t, std::uint64_t>(st.st_dev, st.st_ino);
                if (!byInode_.count(key)) {
                    File file;
                    file.bytes = readBytes(entry.path());
                    file.mode = st.st_mode & 07777;
                    file.modified = st.st_mtim;
                    file.device = st.st_dev;
                    file.inode = st.st_ino;
                    byInode_[key] = newFile(file, entry.path().filename().string());
                }
                initialNames_[entry.path().string()] = byInode_[key];
                liveNames_[entry.path().string()] = byInode_[key];
            }
    }

    // Takes the calls the operation made.
    void Replay(const CallLog& log) {
        calls_ = log.calls();
        fileOf_.assign(calls_.size(), -1);
        folderOf_.assign(calls_.size(), -1);
        bytes_.assign(calls_.size(), {});
        for (std::size_t i = 0; i < calls_.size(); ++i)
            replay(i, log);
    }

    std::size_t points() const { return calls_.size() + 1; }
    std::string describeCall(std::size_t i) const {
        static const char* const kinds[] = {"create", "open unnamed", "write",  "resize", "grow",
                                            "fsync",  "fsync folder", "rename", "link",   "unlink"};
        const RecordedCall& c = calls_[i];
        std::string text = kinds[static_cast<int>(c.kind)];
        if (c.path[0] != '\0')
            text += " " + std::filesystem::path(normal(c.path)).filename().string();
        if (c.kind == RecordedCall::Kind::Renamed)
            text += " to " + std::filesystem::path(c.to).filename().string();
        if (c.kind == RecordedCall::Kind::Wrote)
            text += " " + std::to_string(c.length) + " bytes at " + std::to_string(c.offset);
        if (c.kind == RecordedCall::Kind::Resized || c.kind == RecordedCall::Kind::Grown)
            text += " to " + std::to_string(c.length);
        if (c.kind != RecordedCall::Kind::SyncedFolder && fileOf_[i] >= 0)
            text += " [file " + std::to_string(fileOf_[i]) + ": " + labels_[fileOf_[i]] + "]";
        return text;
    }

    // Every state tried at the cut after the first `point` calls, by `visit`.
    void ForEachState(std::size_t point, const std::function<void(const State&)>& visit) const {
        std::mt19937 random(static_cast<unsigned>(point * 7919 + 17));
        const Pending pending = pendingAt(point);
        // The numbers of changes kept, per folder.
        std::vector<std::vector<std::size_t>> nameCases;
        std::size_t ways = 1;
        for (const std::size_t n : pending.namesPerFolder)
            ways = std::min<std::size_t>(ways * (n + 1), 1000);
        if (ways <= 12) {
            std::vector<std::size_t> kept(pending.namesPerFolder.size(), 0);
            for (;;) {
                nameCases.push_back(kept);
                std::size_t f = 0;
                while (f < kept.size() && kept[f] == pending.namesPerFolder[f])
                    kept[f++] = 0;
                if (f == kept.size())
                    break;
                ++kept[f];
            }
        } else {
            nameCases.push_back(std::vector<std::size_t>(pending.namesPerFolder.size(), 0));
            nameCases.push_back(pending.namesPerFolder);
            for (int sample = 0; sample < kSamples; ++sample) {
                std::vector<std::size_t> kept;
                for (const std::size_t n : pending.namesPerFolder)
                    kept.push_back(std::uniform_int_distribution<std::size_t>(0, n)(random));
                nameCases.push_back(kept);
            }
        }
        // The sectors kept.
        const std::size_t pieces = pending.pieces.size();
        std::vector<std::vector<bool>> pieceCases;
        if (pieces <= 4) {
            for (std::uint32_t bits = 0; bits < (1u << pieces); ++bits) {
                std::vector<bool> kept(pieces);
                for (std::size_t p = 0; p < pieces; ++p)
                    kept[p] = (bits >> p) & 1;
                pieceCases.push_back(kept);
            }
        } else {
            pieceCases.push_back(std::vector<bool>(pieces, false));
            pieceCases.push_back(std::vector<bool>(pieces, true));
            for (int sample = 0; sample < kSamples; ++sample) {
                std::vector<bool> kept(pieces);
                for (std::size_t p = 0; p < pieces; ++p)
                    kept[p] = random() & 1;
                pieceCases.push_back(kept);
            }
        }
        for (const auto& names : nameCases)
            for (const auto& kept : pieceCases)
                for (const bool latestTimes : {true, false})
                    visit(stateOf(point, pending, names, kept, latestTimes));
    }

    // A digest of the files the state leaves: states alike have the same.
    static std::string Fingerprint(const State& state) {
        std::string text;
        std::map<int, std::string> firstName;
        for (const auto& [name, file] : state.names) {
            const auto [it, first] = firstName.emplace(file, name);
            const File& f = state.files.at(file);
            text += name + '\0' + it->second + '\0';
            if (first) {
                char meta[96];
                std::snprintf(meta, sizeof meta, "%o %lld.%ld %zu ", static_cast<unsigned>(f.mode),
                              static_cast<long long>(f.modified.tv_sec), static_cast<long>(f.modified.tv_nsec),
                              std::hash<std::string>{}(f.bytes));
                text += meta;
            }
        }
        return text;
    }

    // Lays the state out in the folders, in place of what they hold.
    void LayOut(const State& state) const {
        for (const auto& folder : folders_)
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                std::filesystem::remove_all(entry.path());
        std::map<int, std::string> laidOut;
        for (const auto& [name, id] : state.names) {
            if (const auto it = laidOut.find(id); it != laidOut.end()) {
                ASSERT_EQ(::link(it->second.c_str(), name.c_str()), 0) << name;
                continue;
            }
            const File& file = state.files.at(id);
            const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0) << name;
            ASSERT_EQ(::write(fd, file.bytes.data(), file.bytes.size()), static_cast<ssize_t>(file.bytes.size()));
            ::fchmod(fd, file.mode);
            const struct timespec times[2] = {file.modified, file.modified};
            ::futimens(fd, times);
            ::close(fd);
            laidOut[id] = name;
        }
        translateRecords(state, laidOut);
    }

private:
    struct Piece {
        std::size_t call;
        std::uint64_t offset = 0; // within the file
        std::uint64_t at = 0;     // within the call's bytes
        std::uint64_t length = 0;
    };
    struct Pending {
        std::vector<std::size_t> lastSync;       // per file: index of its last fsync + 1, or 0
        std::vector<std::size_t> lastFolderSync; // per folder
        std::vector<std::size_t> namesPerFolder; // changes of names since
        std::vector<Piece> pieces;               // sectors written since
    };

    int newFile(const File& file, std::string label) {
        labels_.push_back(std::move(label));
        initialFiles_.push_back(file);
        return static_cast<int>(initialFiles_.size()) - 1;
    }

    int folderIndexOf(const std::string& path) const {
        const std::filesystem::path parent = std::filesystem::path(path).lexically_normal().parent_path();
        for (std::size_t f = 0; f < folders_.size(); ++f)
            if (parent == folders_[f])
                return static_cast<int>(f);
        return -1;
    }
    static std::string normal(const char* path) {
        std::string normal = std::filesystem::path(path).lexically_normal().string();
        if (normal.size() > 1 && normal.back() == '/')
            normal.pop_back(); // "folder/." of an unnamed file
        return normal;
    }

    void replay(std::size_t i, const CallLog& log) {
        const RecordedCall& c = calls_[i];
        const auto key = std::pair<std::uint64_t, std::uint64_t>(c.device, c.inode);
        auto known = [&]() -> int {
            const auto it = byInode_.find(key);
            return it == byInode_.end() ? -1 : it->second;
        };
        switch (c.kind) {
        case RecordedCall::Kind::Created: {
            const std::string path = normal(c.path);
            folderOf_[i] = folderIndexOf(path);
            if (folderOf_[i] < 0)
                break;
            const auto live = liveNames_.find(path);
            if (live != liveNames_.end() && live->second == known()) {
                folderOf_[i] = -1; // an open of a file that was there
                break;
            }
            File file;
            file.mode = c.mode & 07777;
            file.modified = c.modified;
            file.device = c.device;
            file.inode = c.inode;
            fileOf_[i] = byInode_[key] = newFile(file, std::filesystem::path(path).filename().string());
            liveNames_[path] = fileOf_[i];
            break;
        }
        case RecordedCall::Kind::Unnamed: {
            File file;
            file.mode = c.mode & 07777;
            file.modified = c.modified;
            file.device = c.device;
            file.inode = c.inode;
            fileOf_[i] = byInode_[key] =
                newFile(file, "unnamed, in " + std::filesystem::path(normal(c.path)).filename().string());
            break;
        }
        case RecordedCall::Kind::Wrote:
            fileOf_[i] = known();
            bytes_[i] = std::string(log.bytesOf(c));
            break;
        case RecordedCall::Kind::Resized:
        case RecordedCall::Kind::Grown:
        case RecordedCall::Kind::Synced:
            fileOf_[i] = known();
            break;
        case RecordedCall::Kind::SyncedFolder:
            for (std::size_t f = 0; f < folders_.size(); ++f)
                if (std::filesystem::path(normal(c.path)) == folders_[f])
                    folderOf_[i] = static_cast<int>(f);
            break;
        case RecordedCall::Kind::Renamed: {
            const std::string from = normal(c.path), to = normal(c.to);
            folderOf_[i] = folderIndexOf(from);
            EXPECT_EQ(folderOf_[i], folderIndexOf(to)) << "a rename between folders: " << from << " to " << to;
            const auto it = liveNames_.find(from);
            if (folderOf_[i] < 0 || it == liveNames_.end()) {
                folderOf_[i] = -1;
                break;
            }
            fileOf_[i] = it->second;
            liveNames_.erase(it);
            liveNames_[to] = fileOf_[i];
            break;
        }
        case RecordedCall::Kind::Linked: {
            const std::string path = normal(c.path);
            folderOf_[i] = folderIndexOf(path);
            fileOf_[i] = known();
            if (folderOf_[i] < 0 || fileOf_[i] < 0) {
                folderOf_[i] = fileOf_[i] = -1;
                break;
            }
            liveNames_[path] = fileOf_[i];
            labels_[fileOf_[i]] += ", linked as " + std::filesystem::path(path).filename().string();
            break;
        }
        case RecordedCall::Kind::Unlinked: {
            const std::string path = normal(c.path);
            folderOf_[i] = folderIndexOf(path);
            liveNames_.erase(path);
            break;
        }
        }
    }

    bool changesNames(std::size_t i) const {
        const auto kind = calls_[i].kind;
        return folderOf_[i] >= 0 && kind != RecordedCall::Kind::SyncedFolder && kind != RecordedCall::Kind::Unnamed;
    }
    bool changesBytes(std::size_t i) const {
        const auto kind = calls_[i].kind;
        return fileOf_[i] >= 0 && (kind == RecordedCall::Kind::Wrote || kind == RecordedCall::Kind::Resized ||
                                   kind == RecordedCall::Kind::Grown);
    }

    Pending pendingAt(std::size_t point) const {
        Pending p;
        p.lastSync.assign(initialFiles_.size(), 0);
        p.lastFolderSync.assign(folders_.size(), 0);
        p.namesPerFolder.assign(folders_.size(), 0);
        for (std::size_t i = 0; i < point; ++i) {
            if (calls_[i].kind == RecordedCall::Kind::Synced && fileOf_[i] >= 0)
                p.lastSync[fileOf_[i]] = i + 1;
            if (calls_[i].kind == RecordedCall::Kind::SyncedFolder && folderOf_[i] >= 0)
                p.lastFolderSync[folderOf_[i]] = i + 1;
        }
        for (std::size_t i = 0; i < point; ++i) {
            if (changesNames(i) && i >= p.lastFolderSync[folderOf_[i]])
                ++p.namesPerFolder[folderOf_[i]];
            if (!changesBytes(i) || i < p.lastSync[fileOf_[i]])
                continue;
            const RecordedCall& c = calls_[i];
            if (c.kind != RecordedCall::Kind::Wrote) {
                p.pieces.push_back({i});
                continue;
            }
            for (std::uint64_t at = 0; at < c.length;) {
                const std::uint64_t offset = c.offset + at;
                const std::uint64_t length = std::min(c.length - at, kSector - offset % kSector);
                p.pieces.push_back({i, offset, at, length});
                at += length;
            }
        }
        return p;
    }

    State stateOf(std::size_t point, const Pending& p, const std::vector<std::size_t>& namesKept,
                  const std::vector<bool>& piecesKept, bool latestTimes) const {
        State state;
        state.names = initialNames_;
        std::vector<std::size_t> seen(folders_.size(), 0);
        for (std::size_t i = 0; i < point; ++i) {
            if (!changesNames(i))
                continue;
            const int f = folderOf_[i];
            if (i >= p.lastFolderSync[f] && seen[f]++ >= namesKept[f])
                continue;
            const RecordedCall& c = calls_[i];
            const std::string path = normal(c.path);
            switch (c.kind) {
            case RecordedCall::Kind::Created:
            case RecordedCall::Kind::Linked:
                state.names[path] = fileOf_[i];
                break;
            case RecordedCall::Kind::Renamed:
                if (const auto it = state.names.find(path); it != state.names.end()) {
                    const int file = it->second;
                    state.names.erase(it);
                    state.names[normal(c.to)] = file;
                }
                break;
            case RecordedCall::Kind::Unlinked:
                state.names.erase(path);
                break;
            default:
                break;
            }
        }
        std::set<int> named;
        for (const auto& [name, file] : state.names)
            named.insert(file);
        for (const int id : named)
            state.files[id] = initialFiles_[id];
        // The bytes: what was synced, and the pieces kept since.
        std::size_t piece = 0;
        for (std::size_t i = 0; i < point; ++i) {
            if (fileOf_[i] >= 0 && named.count(fileOf_[i])) {
                File& file = state.files[fileOf_[i]];
                file.mode = calls_[i].mode & 07777;
                if (latestTimes || i < p.lastSync[fileOf_[i]])
                    file.modified = calls_[i].modified;
            }
            if (!changesBytes(i))
                continue;
            const bool durable = i < p.lastSync[fileOf_[i]];
            const auto keptHere = [&] { return durable || piecesKept[piece++]; };
            File* file = named.count(fileOf_[i]) ? &state.files[fileOf_[i]] : nullptr;
            const RecordedCall& c = calls_[i];
            if (c.kind != RecordedCall::Kind::Wrote) {
                if (keptHere() && file && (c.kind == RecordedCall::Kind::Resized || file->bytes.size() < c.length))
                    file->bytes.resize(c.length, '\0');
                continue;
            }
            for (std::uint64_t at = 0; at < c.length;) {
                const std::uint64_t offset = c.offset + at;
                const std::uint64_t length = std::min(c.length - at, kSector - offset % kSector);
                if (keptHere() && file) {
                    if (file->bytes.size() < offset + length)
                        file->bytes.resize(offset + length, '\0');
                    file->bytes.replace(offset, length, bytes_[i], at, length);
                }
                at += length;
            }
        }
        // How the cut left it.
        state.description = "cut after " + std::to_string(point) + " of " + std::to_string(calls_.size()) + " calls" +
                            (point > 0 ? " (the last: " + describeCall(point - 1) + ")" : "") +
                            "; changes of names kept:";
        for (std::size_t f = 0; f < folders_.size(); ++f)
            if (p.namesPerFolder[f] > 0)
                state.description += " " + folders_[f].filename().string() + " " + std::to_string(namesKept[f]) +
                                     " of " + std::to_string(p.namesPerFolder[f]);
        state.description += "; sectors kept since the last fsync: ";
        std::string kept;
        std::size_t count = 0;
        for (std::size_t q = 0; q < p.pieces.size(); ++q)
            if (piecesKept[q]) {
                ++count;
                if (kept.size() < 200)
                    kept += (kept.empty() ? "" : ", ") + std::string("call ") + std::to_string(p.pieces[q].call + 1) +
                            " @" + std::to_string(p.pieces[q].offset);
            }
        state.description += std::to_string(count) + " of " + std::to_string(p.pieces.size()) +
                             (kept.empty() ? std::string() : " (" + kept + ")") +
                             (latestTimes ? "; times as last changed" : "; times as last synced");
        return state;
    }

    // The records name files by the device and inode they had: they now
    // name those the files got when laid out. The record is rewritten by
    // the program's own code (a record that is not whole stays as the cut
    // left it), and takes the name of the file's new key, as do the copies
    // in its folder named after the key.
    void translateRecords(const State& state, const std::map<int, std::string>& laidOut) const {
        auto laidOutAs = [&](std::uint64_t device, std::uint64_t inode) -> const std::string* {
            for (const auto& [id, name] : laidOut) {
                const File& f = state.files.at(id);
                if (f.device == device && f.inode == inode)
                    return &name;
            }
            return nullptr;
        };
        std::vector<std::filesystem::path> records;
        for (const auto& entry : std::filesystem::directory_iterator(records_))
            records.push_back(entry.path());
        for (const auto& record : records) {
            const std::string name = record.filename().string();
            unsigned long long device = 0, inode = 0;
            if (name.size() < 5 || name.compare(name.size() - 5, 5, ".save") != 0 ||
                std::sscanf(name.c_str(), "%llu-%llu", &device, &inode) != 2)
                continue;
            const std::string oldKey = name.substr(0, name.size() - 5);
            const std::string* file = laidOutAs(device, inode);
            if (!file)
                continue; // its file is gone: the record names none
            const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
            const std::string newKey = SaveRecordKey(fd);
            ::close(fd);
            // "KEY.old", "KEY.vendramo-XXXXXXXX.old" in the records' folder: named after the new key.
            auto renamed = [&](const std::filesystem::path& path) {
                const std::string base = path.filename().string();
                if (path.parent_path() != records_ || base.compare(0, oldKey.size() + 1, oldKey + ".") != 0)
                    return path;
                return records_ / (newKey + base.substr(oldKey.size()));
            };
            writeBytes(record, ChangedSaveRecordForTesting(readBytes(record), [&](SaveRecordData& data) {
                           data.key = newKey;
                           if (const std::string* copy = laidOutAs(data.copyDevice, data.copyInode)) {
                               struct stat st {};
                               ::stat(copy->c_str(), &st);
                               data.copyDevice = static_cast<std::uint64_t>(st.st_dev);
                               data.copyInode = static_cast<std::uint64_t>(st.st_ino);
                           }
                           data.copy = renamed(std::filesystem::path(data.copy).lexically_normal()).string();
                       }));
            if (newKey == oldKey)
                continue;
            for (const auto& other : records)
                if (other != record && renamed(other) != other)
                    std::filesystem::rename(other, renamed(other));
            std::filesystem::rename(record, records_ / (newKey + ".save"));
        }
    }

    std::vector<std::filesystem::path> folders_;
    std::filesystem::path records_;
    std::vector<File> initialFiles_;
    std::vector<std::string> labels_; // per file: what it is, for a failure's message
    std::map<std::string, int> initialNames_;
    std::map<std::string, int> liveNames_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, int> byInode_;
    std::vector<RecordedCall> calls_;
    std::vector<int> fileOf_;   // per call: the file it changed or named
    std::vector<int> folderOf_; // per call: the folder whose names it changed or synced
    std::vector<std::string> bytes_;
};

} // namespace vendramo::test
