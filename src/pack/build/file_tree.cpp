// file_tree.cpp - walking the given paths into archive entries (see file_tree.h).
#include "pack/build/file_tree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "base/console.h"
#include "base/format.h"
#include "extract/paths.h"
#include "pack/build/dos_time.h"

namespace koz::pack {

namespace {

struct Walk {
    std::vector<SourceEntry>& entries;
    std::vector<std::string>& warnings;
    std::string& error;
    std::set<std::string> names;  // to refuse two entries of one name
};

const char* kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "symbolic link";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "device";
    if (S_ISSOCK(mode)) return "socket";
    if (S_ISFIFO(mode)) return "pipe";
    return "special file";
}

bool add(Walk& walk, const std::string& path, const std::string& name, bool given);
bool refuse_name(const std::string& path, std::string& error);

bool add_folder_contents(Walk& walk, const std::string& path, const std::string& name) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        walk.error = "cannot read folder " + path + ": " + strerror(errno);
        return false;
    }
    std::vector<std::string> children;
    while (const dirent* item = readdir(dir)) {
        if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0) continue;
        children.emplace_back(item->d_name);
    }
    closedir(dir);
    // Byte order, not the locale's, so that the same tree gives the same archive anywhere.
    std::sort(children.begin(), children.end());
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    for (const std::string& child : children) {
        if (child.find('\\') != std::string::npos) return refuse_name(prefix + child, walk.error);
        if (!add(walk, prefix + child, name.empty() ? child : name + "\\" + child, false))
            return false;
    }
    return true;
}

// A name the extractor would refuse (a drive, a control byte) or split differently (a '\\'
// inside a Linux name, which it takes for a separator) is refused before anything is written.
bool refuse_name(const std::string& path, std::string& error) {
    std::string shown = path;
    for (char& c : shown)
        if (is_control_byte(c)) c = '?';
    error = "name the extractor would refuse or split (control byte, '\\', drive or \"..\"): " +
            shown;
    return false;
}

// A path given on the command line is taken for what it points to, as the user named it;
// links met inside folders are left out.
bool add(Walk& walk, const std::string& path, const std::string& name, bool given) {
    struct stat info {};
    if ((given ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0) {
        walk.error = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    const bool is_directory = S_ISDIR(info.st_mode);
    if (!is_directory && !S_ISREG(info.st_mode)) {
        walk.warnings.push_back("skipping " + std::string(kind_of(info.st_mode)) + " " + path);
        return true;
    }
    if (!name.empty()) {
        if (name.size() > MAX_NAME_LENGTH) {
            walk.error = "name too long (" + std::to_string(name.size()) +
                         " characters, at most 511): " + name;
            return false;
        }
        if (is_unsafe_name(name.c_str())) return refuse_name(path, walk.error);
        if (!walk.names.insert(name).second) {
            walk.error = "two entries would have the same name: " + name;
            return false;
        }
        if (!is_directory) {
            if (static_cast<uint64_t>(info.st_size) > MAX_FILE_SIZE) {
                walk.error = "file too large (" + std::to_string(info.st_size) +
                             " bytes, at most 2147483647): " + path;
                return false;
            }
            // Found now rather than halfway through writing the archive.
            const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (probe < 0) {
                walk.error = "cannot read " + path + ": " + strerror(errno);
                return false;
            }
            close(probe);
        }
        SourceEntry entry;
        entry.name = name;
        entry.path = path;
        // A given link is read through what it names, so that the file can be opened later
        // without following links and checked to be the one seen here.
        char resolved[PATH_MAX];
        if (given && !is_directory && realpath(path.c_str(), resolved) != nullptr)
            entry.path = resolved;
        entry.is_directory = is_directory;
        entry.size = is_directory ? 0 : static_cast<uint64_t>(info.st_size);
        entry.timestamp = clamped_dos_timestamp(info.st_mtim.tv_sec, &entry.date_clamped);
        entry.attributes = is_directory ? ATTR_DIRECTORY : ATTR_ARCHIVE;
        if ((info.st_mode & S_IWUSR) == 0) entry.attributes |= ATTR_READ_ONLY;
        entry.mode = static_cast<uint32_t>(info.st_mode);
        entry.mtime_seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
        entry.mtime_nanoseconds = static_cast<uint32_t>(info.st_mtim.tv_nsec);
        entry.owner = static_cast<uint32_t>(info.st_uid);
        entry.group = static_cast<uint32_t>(info.st_gid);
        entry.device = static_cast<uint64_t>(info.st_dev);
        entry.inode = static_cast<uint64_t>(info.st_ino);
        walk.entries.push_back(std::move(entry));
    }
    return is_directory ? add_folder_contents(walk, path, name) : true;
}

// The name a command-line path gets: its last component. A path that has none of its own
// ("/", ".", "..", "dir/..") is named after the folder it resolves to; the root has no
// name, and its contents go to the top of the archive.
bool top_name(const std::string& path, std::string& name, std::string& error) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    std::string last = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) == nullptr) {
            error = "cannot read " + path + ": " + strerror(errno);
            return false;
        }
        const std::string full = resolved;
        last = full == "/" ? "" : full.substr(full.rfind('/') + 1);
    }
    name = last;
    return true;
}

}  // namespace

int open_seen_file(const SourceEntry& source, std::string& error) {
    const int fd = open(source.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot read " + source.path + ": " + strerror(errno);
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_dev) != source.device ||
        static_cast<uint64_t>(info.st_ino) != source.inode) {
        error = "not the regular file it was when the folders were read: " + source.path;
        close(fd);
        return -1;
    }
    return fd;
}

bool unchanged_since_walk(int fd, const SourceEntry& source, std::string& error) {
    struct stat info {};
    if (fstat(fd, &info) == 0 && static_cast<uint64_t>(info.st_size) == source.size &&
        static_cast<int64_t>(info.st_mtim.tv_sec) == source.mtime_seconds &&
        static_cast<uint32_t>(info.st_mtim.tv_nsec) == source.mtime_nanoseconds)
        return true;
    error = source.path + ": changed while being read";
    return false;
}

bool collect_entries(const std::vector<std::string>& paths, std::vector<SourceEntry>& entries,
                     std::vector<std::string>& warnings, std::string& error) {
    Walk walk{entries, warnings, error, {}};
    for (const SourceEntry& entry : entries) walk.names.insert(entry.name);
    for (const std::string& path : paths) {
        if (path.empty()) {
            error = "empty path";
            return false;
        }
        std::string name;
        if (!top_name(path, name, error)) return false;
        if (name.find('\\') != std::string::npos) return refuse_name(path, error);
        if (!add(walk, path, name, true)) return false;
    }
    return true;
}

}  // namespace koz::pack
