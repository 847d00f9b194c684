// create_checks.cpp - the refusals and warnings that come before any file is read.
#include "pack/build/create_checks.h"

#include <sys/stat.h>

#include "base/format.h"
#include "pack/build/dos_names.h"
#include "pack/build/packed_entry.h"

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

bool output_is_not_an_input(const std::string& output, const std::vector<std::string>& paths,
                            std::string& error) {
    struct stat existing {};
    if (stat(output.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return true;
    for (const std::string& path : paths) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && info.st_dev == existing.st_dev &&
            info.st_ino == existing.st_ino) {
            error = "the output " + output + " is the input " + path + "; refusing to replace it";
            return false;
        }
    }
    return true;
}

void leave_out_output(const std::string& output, std::vector<SourceEntry>& entries,
                      std::vector<std::string>& warnings) {
    struct stat existing {};
    if (stat(output.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return;
    std::vector<SourceEntry> kept;
    for (SourceEntry& entry : entries) {
        if (!entry.is_directory && entry.device == static_cast<uint64_t>(existing.st_dev) &&
            entry.inode == static_cast<uint64_t>(existing.st_ino)) {
            warnings.push_back("skipping the output file " + entry.path);
            continue;
        }
        kept.push_back(std::move(entry));
    }
    entries = std::move(kept);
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
    if (!header_fits(main_header, error)) return false;
    total_bytes = 0;
    for (const SourceEntry& entry : entries) {
        if (!header_fits(header_for(entry, PackedEntry{}, true), error)) return false;
        total_bytes += entry.size;
        if (entry.is_directory)
            ++summary.folders;
        else
            ++summary.files;
    }
    return true;
}

// The DOS extractor hands every name to DOS as it stands: names DOS cannot create would fail
// there, or worse, open a device.
void warn_about_dos_names(const Bytes& stub, const std::vector<SourceEntry>& entries,
                          std::vector<std::string>& warnings) {
    if (stub.size() < 2 || stub[0] != 'M' || stub[1] != 'Z') return;
    for (const SourceEntry& entry : entries) {
        const std::string problem = dos_name_problem(entry.name);
        if (!problem.empty())
            warnings.push_back(entry.name + ": DOS cannot create this name: " + problem);
    }
}

}  // namespace koz::pack
