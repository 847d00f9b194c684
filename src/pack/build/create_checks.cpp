// create_checks.cpp - the refusals and warnings that come before any file is read.
#include "pack/build/create_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "base/format.h"
#include "pack/build/dos_names.h"
#include "pack/build/packed_entry.h"
#include "pack/build/placement.h"

namespace koz::pack {

bool check_options(const CreateOptions& options, std::string& error) {
    if (options.comment.size() > MAX_COMMENT_LENGTH) {
        error = "comment too long (" + std::to_string(options.comment.size()) +
                " characters, at most 2047)";
        return false;
    }
    if (options.comment.find('\0') != std::string::npos) {
        error = "comment contains a zero byte";
        return false;
    }
    if (options.level < STORE_LEVEL || options.level > MAX_LEVEL) {
        error = "level must be 0 to 9";
        return false;
    }
    return true;
}

// Device and inode are compared, so the same file is caught under any name, including a hard link
// or a symbolic link. An input that cannot be stat'ed is not compared here.
bool output_is_not_an_input(const std::string& output, const std::vector<InputPath>& paths,
                            std::string& error) {
    struct stat existing {};
    // stat follows a link at the output name, so a link to a regular file is checked by its
    // target. A missing output or one that is not a regular file holds nothing to lose, so it
    // passes.
    if (stat(output.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return true;
    for (const InputPath& input : paths) {
        const std::string path = input.read_path();
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && info.st_dev == existing.st_dev &&
            info.st_ino == existing.st_ino) {
            error = "the output " + output + " is the input " + path + "; refusing to replace it";
            return false;
        }
    }
    return true;
}

bool output_can_be_replaced(const std::string& output, std::string& error) {
    struct stat existing {};
    // lstat, unlike the stat used by the other checks, sees a symbolic link itself rather than its
    // target. A missing output or a regular file passes.
    if (lstat(output.c_str(), &existing) != 0 || S_ISREG(existing.st_mode)) return true;
    const mode_t mode = existing.st_mode;
    // The link test comes first, because lstat reports a link as a link whatever it points to.
    const char* kind = S_ISLNK(mode)                      ? "a symbolic link"
                       : S_ISDIR(mode)                    ? "a folder"
                       : S_ISCHR(mode) || S_ISBLK(mode)   ? "a device"
                       : S_ISFIFO(mode)                   ? "a pipe"
                                                          : "a special file";
    error = output + " exists and is not a regular file (" + kind + "); refusing to replace it";
    return false;
}

bool is_kozpack_output(const std::string& path) {
    // O_NOFOLLOW makes opening a symbolic link fail, which gives false. O_NONBLOCK keeps the open
    // from waiting on a pipe.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    Bytes head(SCAN_READ_LIMIT);
    // pread runs only when fstat succeeded; otherwise got is -1. An empty file gives 0, and both
    // give false below.
    const ssize_t got = fstat(fd, &info) == 0 ? pread(fd, head.data(), head.size(), 0) : -1;
    close(fd);
    if (got <= 0) return false;
    head.resize(static_cast<size_t>(got));
    const size_t size = static_cast<size_t>(info.st_size);
    bool ran_out = false;
    size_t offset = 0;
    // A header that passes at offset 0 is a bare archive. Otherwise the scan must find one behind
    // a stub, and its offset is used.
    if (!header_passes(head.data(), size, 0, &ran_out)) {
        const ScanResult scan = scan_for_archive(head.data(), size);
        if (scan.outcome != ScanOutcome::found) return false;
        offset = static_cast<size_t>(scan.offset);
    }
    // Any header passes the scan's tests; kozpack starts its archives with a main header.
    const size_t type_at = offset + HEADER_PREFIX_SIZE + HDR_FILE_TYPE;
    // The type byte must lie within the bytes actually read, so a header found at the very end of
    // the read is not indexed past.
    return type_at < head.size() && head[type_at] == FILE_TYPE_MAIN_HEADER;
}

bool leave_out_output(const std::string& output, std::vector<SourceEntry>& entries,
                      std::vector<std::string>& warnings, std::string& error) {
    struct stat existing {};
    if (stat(output.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return true;
    std::vector<SourceEntry> kept;
    // Only files are compared, so a folder is never dropped. A match is dropped with a warning
    // when the output is an earlier kozpack output, and refused otherwise.
    for (SourceEntry& entry : entries) {
        if (!entry.is_directory && entry.device == static_cast<uint64_t>(existing.st_dev) &&
            entry.inode == static_cast<uint64_t>(existing.st_ino)) {
            if (!is_kozpack_output(output)) {
                error = "the output " + output + " is the input " + entry.path +
                        " and no earlier kozpack output; refusing to replace it";
                return false;
            }
            warnings.push_back("skipping the output file " + entry.path);
            continue;
        }
        kept.push_back(std::move(entry));
    }
    entries = std::move(kept);
    return true;
}

void warn_of_clamped_dates(const std::vector<SourceEntry>& entries, bool dos_only,
                           std::vector<std::string>& warnings) {
    size_t count = 0;
    const SourceEntry* first = nullptr;
    for (const SourceEntry& entry : entries) {
        if (!entry.date_clamped) continue;
        if (count++ == 0) first = &entry;
    }
    if (count == 0) return;
    warnings.push_back(
        std::to_string(count) + (count == 1 ? " date lies" : " dates lie") +
        " outside 1980-01-01..2107-12-31 and got the nearest DOS date (first: " + first->path +
        ")" + (dos_only ? "" : "; the exact times are kept in the Unix header"));
}

bool header_fits(const Header& header, std::string& error) {
    // The size is that of the whole basic header built by basic_header. It is compared with
    // MAX_HEADER_SIZE, and 2600 itself passes. A header with an empty name, the main one, is
    // reported as "main header".
    const size_t size = basic_header(header).size();
    if (size > MAX_HEADER_SIZE) {
        error = "header too large (" + std::to_string(size) + " bytes, at most 2600): " +
                (header.name.empty() ? std::string("main header") : header.name);
        return false;
    }
    return true;
}

bool check_headers(const Header& main_header, const std::vector<SourceEntry>& entries,
                   CreateSummary& summary, uint64_t& total_bytes, std::string& error) {
    // The main header is checked first. Each entry's header is then built from the entry and an
    // empty PackedEntry, before any compressing. The first header too large stops the loop, with
    // the counts so far left in summary.
    if (!header_fits(main_header, error)) return false;
    total_bytes = 0;
    for (const SourceEntry& entry : entries) {
        if (!header_fits(header_for(entry, PackedEntry{}, true), error)) return false;
        // Folders' sizes are added too, whatever they hold.
        total_bytes += entry.size;
        if (entry.is_directory)
            ++summary.folders;
        else
            ++summary.files;
    }
    return true;
}

bool is_dos_program(const Bytes& stub) {
    // A stub shorter than two bytes is never a DOS program.
    return stub.size() >= 2 && stub[0] == 'M' && stub[1] == 'Z';
}

namespace {

std::string upper(std::string text) {
    // Only ASCII a..z change, so upper stays comparable with what dos_written_name gives.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

bool check_dos_names(const std::vector<SourceEntry>& entries, CreateSummary& summary,
                     std::vector<std::string>& warnings, std::string& error) {
    // Each file and folder is told about once, at the first entry that has it in its path
    // (its own, when it has one); a folder DOS cannot create hides what lies in it.
    std::set<std::string> told;
    std::map<std::string, const SourceEntry*> written_by;
    for (const SourceEntry& entry : entries) {
        bool creatable = true;
        size_t end = 0;
        while (creatable && end != std::string::npos) {
            // Searching from end + 1 yields each prefix in turn, ending with the whole name once
            // find gives npos. For "docs\\longfolder\\a.txt" that is "docs", then
            // "docs\\longfolder", then the whole name.
            end = entry.name.find('\\', end + 1);
            const std::string path = entry.name.substr(0, end);
            const std::string problem = dos_name_problem(path);
            // creatable is set before the told test. An already reported folder that DOS refuses
            // therefore still ends the loop for everything inside it.
            creatable = problem.empty();
            const std::string last = path.substr(path.rfind('\\') + 1);
            if (!told.insert(path).second) continue;
            if (!creatable) {
                warnings.push_back(path + ": DOS cannot create this name: " + problem);
                ++summary.dos_refused;
            } else if (dos_written_name(last) != upper(last)) {
                warnings.push_back(path + ": DOS will write " + dos_written_name(path));
                ++summary.dos_shortened;
            }
        }
        // A name DOS cannot create takes no part in the collision check.
        if (!creatable) continue;
        // The first entry to give each DOS name keeps it. A later entry with the same DOS name is
        // the collision, unless both are folders, which merge.
        const auto [other, added] = written_by.emplace(dos_written_name(entry.name), &entry);
        // Two folders become one, and what lies in them is checked on its own.
        if (added || (entry.is_directory && other->second->is_directory) || !error.empty())
            continue;
        // The first pair is the error; the rest of the names are still told about.
        error = other->second->name + " and " + entry.name + " would both be " + other->first +
                " on DOS, which would skip the second; give --dos-names to store 8.3 names";
    }
    return error.empty();
}

void use_dos_short_names(std::vector<SourceEntry>& entries) {
    // dos_short_names is given the names in entry order and its result is read by the same index.
    // longername.txt becomes LONGER~1.TXT, and an unchanged name leaves long_name as it was.
    std::vector<std::string> names;
    for (const SourceEntry& entry : entries) names.push_back(entry.name);
    const std::vector<std::string> short_names = dos_short_names(names);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (short_names[i] == entries[i].name) continue;
        entries[i].long_name = entries[i].name;
        entries[i].name = short_names[i];
    }
}

}  // namespace koz::pack
