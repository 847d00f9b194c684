// file_tree.h - the entries a set of command-line paths stands for, in archive order.
//
// Hosted code (the packer). Walks each given path with the C library's directory calls and
// keeps one record per file or folder; no file content is read here. Every refusal (a name
// too long, a file too large, an unreadable file) is found here, before anything is written.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "base/format.h"

namespace koz::pack {

class Exclusions;

constexpr uint64_t MAX_FILE_SIZE = 0x7FFFFFFF;  // sizes are signed 32-bit in the headers

struct SourceEntry {
    std::string name;  // archive name: relative path with '\' separators
    std::string path;  // where to read it on this machine
    bool is_directory;
    uint64_t size;        // bytes, as stat reported them (0 for a folder)
    uint32_t timestamp;   // DOS date (high half) and time (low half), local time
    bool date_clamped;    // the time lay outside what the DOS date can hold
    uint16_t attributes;  // 0x20 or 0x10, plus 0x01 when the owner may not write
    uint32_t mode;        // st_mode, for the tagged extended header
    int64_t mtime_seconds;   // the exact modification time, UTC
    uint32_t mtime_nanoseconds;
    uint32_t owner;
    uint32_t group;
    uint64_t device;      // with `inode`, tells the file apart from the archive written
    uint64_t inode;
    std::string long_name;  // the name before --dos-names gave it an 8.3 one; else empty
    bool is_link = false;   // a symbolic link, stored as such: its data is link_target
    std::string link_target;
};

// A path given to create: stored under the path as given (given_path.h), read from `folder`
// when it is relative (-C).
struct InputPath {
    InputPath(std::string given, std::string from = {})
        : path(std::move(given)), folder(std::move(from)) {}
    InputPath(const char* given) : path(given) {}
    std::string path;
    std::string folder;  // "" for the current folder
    // Where it is read on this machine.
    std::string read_path() const {
        if (folder.empty() || (!path.empty() && path[0] == '/')) return path;
        return folder.back() == '/' ? folder + path : folder + "/" + path;
    }
};

struct WalkOptions {
    const Exclusions* exclusions = nullptr;  // what to leave out silently
    // A name the extractor would refuse or split, or one too long for it, is an error instead
    // of a file left out with a warning.
    bool strict = false;
    // Every link is taken for what it points to (-L), not only a given path.
    bool dereference = false;
};

// Opens a file the walk found, for reading, and returns the descriptor; -1 with `error` when
// it is no longer the regular file the walk saw (the same device and inode). It is opened
// long after the walk: a link put in its place is not followed (O_NOFOLLOW), and a pipe is
// not waited on (O_NONBLOCK).
int open_seen_file(const SourceEntry& source, std::string& error);

// Whether the file open at `fd` still has the size and modification time the walk saw; false
// with "PATH: changed while being read" in `error` when not (or when it cannot be asked). Read
// after the file's last byte was, it tells that what was read is one version of the file.
bool unchanged_since_walk(int fd, const SourceEntry& source, std::string& error);

// Appends the entries for `paths` to `entries`: each path named as given, a folder followed
// by its contents (sorted by name, recursively); a path with no name of its own (".", "..",
// "/") is named after the folder it stands for. A given path that is a symbolic link is
// followed; a link inside a folder becomes an entry of its own, its target read now (refused
// when it is LINK_TARGET_LIMIT bytes or longer), unless `dereference` asks for what every
// link points to instead (a link that then leads back into a folder being walked is left out
// with a warning). Devices, sockets and pipes are left out with a line in `warnings`, and so
// is the head of a path that would lead out of the target ("/", "../"),
// once for each such head. What the exclusions match is left out silently; an odd name (see
// WalkOptions) with a warning, counted in `left_out`. A path met twice is taken once. Returns
// false with a one-line `error` on the first refusal.
bool collect_entries(const std::vector<InputPath>& paths, std::vector<SourceEntry>& entries,
                     std::vector<std::string>& warnings, std::string& error,
                     const WalkOptions& options = {}, size_t* left_out = nullptr);

}  // namespace koz::pack
