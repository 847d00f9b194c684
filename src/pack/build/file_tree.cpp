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
#include <map>
#include <set>

#include "base/console.h"
#include "base/format.h"
#include "extract/paths.h"
#include "pack/build/dos_time.h"
#include "pack/build/exclusion.h"
#include "pack/build/given_path.h"

namespace koz::pack {

namespace {

struct SeenFile {
    uint64_t device, inode;
};

struct Walk {
    std::vector<SourceEntry>& entries;
    std::vector<std::string>& warnings;
    std::string& error;
    const WalkOptions& options;
    size_t left_out = 0;
    std::map<std::string, SeenFile> names;  // to refuse two files of one name
    // The folders being walked, by device and inode: followed links can lead back into them.
    std::set<std::pair<uint64_t, uint64_t>> open_folders;
};

const char* kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "symbolic link";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "device";
    if (S_ISSOCK(mode)) return "socket";
    if (S_ISFIFO(mode)) return "pipe";
    return "special file";
}

bool add(Walk& walk, const std::string& path, const std::string& name, const std::string& shown,
         bool given);

bool add_folder_contents(Walk& walk, const std::string& path, const std::string& name,
                         const std::string& shown) {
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
        if (!add(walk, prefix + child, name.empty() ? child : name + "\\" + child,
                 shown.empty() ? child : shown + "/" + child, false))
            return false;
    }
    return true;
}

std::string without_control_bytes(std::string text) {
    for (char& c : text)
        if (is_control_byte(c)) c = '?';
    return text;
}

// A name the extractor cannot take: left out with a warning, or with --strict an error.
bool leave_out(Walk& walk, const std::string& error, const std::string& warning) {
    if (walk.options.strict) {
        walk.error = error;
        return false;
    }
    walk.warnings.push_back(warning);
    ++walk.left_out;
    return true;
}

// `shown`: the path as it will be named, with '/' between its components; a '\' in it lies
// inside a Linux name, which the extractor would take for a separator.
bool name_is_usable(Walk& walk, const std::string& path, const std::string& name,
                    const std::string& shown, bool& ok) {
    ok = true;
    if (shown.find('\\') != std::string::npos || is_unsafe_name(name.c_str())) {
        const std::string reason =
            "name the extractor would refuse or split (control byte, '\\', drive or \"..\")";
        ok = leave_out(walk, reason + ": " + without_control_bytes(path),
                       "leaving out " + without_control_bytes(path) + ": a " + reason);
        return false;
    }
    if (name.size() > MAX_NAME_LENGTH) {
        const std::string reason =
            "name too long (" + std::to_string(name.size()) + " characters, at most 511)";
        ok = leave_out(walk, reason + ": " + name,
                       "leaving out " + without_control_bytes(path) + ": " + reason);
        return false;
    }
    return true;
}

// A path given on the command line is taken for what it points to, as the user named it;
// links met inside folders are kept as links (or followed with -L).
bool add(Walk& walk, const std::string& path, const std::string& name, const std::string& shown,
         bool given) {
    struct stat info {};
    const bool follow = given || walk.options.dereference;
    if ((follow ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0) {
        walk.error = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    const bool is_directory = S_ISDIR(info.st_mode);
    const bool is_link = S_ISLNK(info.st_mode);
    if (walk.options.exclusions != nullptr && !shown.empty() &&
        walk.options.exclusions->excludes(shown, is_directory))
        return true;
    // With links followed, one may lead back into a folder being walked: tar's way, a warning.
    if (is_directory && walk.open_folders.count({info.st_dev, info.st_ino}) != 0) {
        walk.warnings.push_back("skipping " + path + ": it leads back into a folder being packed");
        return true;
    }
    std::string target;
    if (is_link) {
        char buffer[LINK_TARGET_LIMIT];
        const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer);
        if (length < 0) {
            walk.error = "cannot read link " + path + ": " + strerror(errno);
            return false;
        }
        // The extractors gather a target whole in a fixed buffer.
        if (length >= LINK_TARGET_LIMIT) {
            walk.error = "link target too long (at most " +
                         std::to_string(LINK_TARGET_LIMIT - 1) + " bytes): " + path;
            return false;
        }
        target.assign(buffer, static_cast<size_t>(length));
    }
    if (!is_directory && !is_link && !S_ISREG(info.st_mode)) {
        walk.warnings.push_back("skipping " + std::string(kind_of(info.st_mode)) + " " + path);
        return true;
    }
    if (!name.empty()) {
        bool ok;
        if (!name_is_usable(walk, path, name, shown, ok)) return ok;
        const SeenFile seen{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
        const auto [known, added] = walk.names.emplace(name, seen);
        if (!added) {
            // The same file named twice (`src src/x.h`) goes in once.
            if (known->second.device == seen.device && known->second.inode == seen.inode)
                return true;
            walk.error = "two entries would have the same name: " + name;
            return false;
        }
        if (!is_directory && !is_link) {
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
        if (follow && !is_directory && realpath(path.c_str(), resolved) != nullptr)
            entry.path = resolved;
        entry.is_directory = is_directory;
        entry.size = is_directory ? 0 : is_link ? target.size() : static_cast<uint64_t>(info.st_size);
        entry.is_link = is_link;
        entry.link_target = target;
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
    if (!is_directory) return true;
    const std::pair<uint64_t, uint64_t> folder{info.st_dev, info.st_ino};
    walk.open_folders.insert(folder);
    const bool added = add_folder_contents(walk, path, name, shown);
    walk.open_folders.erase(folder);
    return added;
}

// The name of a path with none of its own ("/", ".", "..", "dir/.."): that of the folder it
// resolves to; the root has no name, and its contents go to the top of the archive.
bool resolved_name(const std::string& path, std::string& name, std::string& error) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        error = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    const std::string full = resolved;
    name = full == "/" ? "" : full.substr(full.rfind('/') + 1);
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

bool collect_entries(const std::vector<InputPath>& paths, std::vector<SourceEntry>& entries,
                     std::vector<std::string>& warnings, std::string& error,
                     const WalkOptions& options, size_t* left_out) {
    Walk walk{entries, warnings, error, options, 0, {}, {}};
    for (const SourceEntry& entry : entries)
        walk.names.emplace(entry.name, SeenFile{entry.device, entry.inode});
    std::set<std::string> removed_heads;
    for (const InputPath& input : paths) {
        if (input.path.empty()) {
            error = "empty path";
            return false;
        }
        const std::string path = input.read_path();
        const GivenName given = given_name(input.path);
        std::string name, shown;
        for (const std::string& component : given.components) {
            if (!name.empty()) name += '\\';
            if (!shown.empty()) shown += '/';
            name += component;
            shown += component;
        }
        if (given.components.empty()) {
            if (!resolved_name(path, name, error)) return false;
            shown = name;
        }
        if (!given.removed.empty() && removed_heads.insert(given.removed).second)
            warnings.push_back("removing leading '" + given.removed + "' from names");
        if (!add(walk, path, name, shown, true)) return false;
    }
    if (left_out != nullptr) *left_out += walk.left_out;
    return true;
}

}  // namespace koz::pack
