// inspect.cpp - list, test and extract over the stub's reader and extractor (see inspect.h).
//
// Memory: the first SCAN_READ_LIMIT bytes of the archive file while it is located. The core's
// own state is reset before each run, since it is module-level and the stub starts with it
// zeroed. The core runs quiet: what happened comes back as outcomes, never as console text.
#include "pack/inspect/inspect.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "archive/crc32.h"
#include "archive/reader.h"
#include "base/console.h"
#include "base/format.h"
#include "base/run_state.h"
#include "decode/decode.h"
#include "extract/extract.h"
#include "host/dos.h"
#include "pack/build/dos_time.h"
#include "pack/build/placement.h"
#include "pack/inspect/archive_input.h"
#include "pack/inspect/entry_text.h"
#include "pack/inspect/stop_signals.h"

namespace koz::pack {

namespace {

struct BreakRequest {};

void on_break() { throw BreakRequest{}; }

// kozpack's own words for an entry that did not come out whole.
const char* outcome_reason(EntryOutcome outcome) {
    switch (outcome) {
        case EntryOutcome::extracted: break;
        case EntryOutcome::data_error: return "CRC mismatch";
        case EntryOutcome::skipped_existing: return "File already exists.";
        case EntryOutcome::cannot_create: return "Can't open file.";
        case EntryOutcome::unsafe_name: return "Unsafe name.";
    }
    return "";
}

// One run of the core over one archive file: open, go to the archive, main header; then the
// caller's loop; closing and the default Ctrl-C action come back when it ends.
class Session {
public:
    // `writes`: the run writes files or data, and a closed pipe must be a write error.
    explicit Session(const std::string& file, bool writes = false)
        : file_(file), writes_(writes) {}
    ~Session() {
        if (open_) dos_close_file(archive_handle);
        // Before SIGINT goes back to its default: they raise it.
        stop_signals_.reset();
        signal(SIGINT, SIG_DFL);
    }

    bool open(std::string& error) {
        if (!input_.open(file_, error)) return false;
        const std::string& path = input_.path();
        if (!find_archive(path, offset_, error)) {
            // Named as the user named it, not by the copy's name.
            if (error.rfind(path, 0) == 0) error = file_ + error.substr(path.size());
            return false;
        }
        if (path.size() >= static_cast<size_t>(NAME_BUFFER_SIZE)) {
            error = file_ + ": path too long";
            return false;
        }
        reset_run_state();
        options.quiet = 1;
        crc32_make_table();
        // A Ctrl-C is acted on at the core's next message or progress dot, where the partly
        // written file can still be removed.
        dos_set_break_handler(on_break);
        stop_signals_.emplace(writes_);
        const int16_t handle = dos_open_file(path.c_str(), ACCESS_READ);
        if (handle < 0) {
            error = file_ + ": cannot open";
            return false;
        }
        archive_handle = handle;
        open_ = true;
        // find_archive has located it already: the core's own scan is not run a second time.
        dos_move_pointer(archive_handle, offset_, SEEK_FROM_START);
        int16_t found = 0;
        if (!run([&] { found = read_header(); }, error)) return false;
        if (found == 0) {
            error = file_ + ": Bad archive header";
            return false;
        }
        comment_ = entry_header.comment;
        main_file_type_ = entry_header.file_type;
        return true;
    }

    // Runs one step of the core. False when it stopped the run; `error` then holds its reason.
    template <class Step>
    bool run(Step step, std::string& error, const std::string& context = "") {
        try {
            step();
        } catch (const BreakRequest&) {
            exit_cleanup();
            const int signal_number = StopSignals::caught();
            error = signal_number == SIGTERM  ? "interrupted by SIGTERM"
                    : signal_number == SIGHUP ? "interrupted by SIGHUP"
                                              : "interrupted";
            interrupted_ = true;
            return false;
        } catch (...) {
            // The core's exit path would close and delete a partly written file; kozpack
            // never installed it, so it runs here.
            exit_cleanup();
            // Anything but the core's own fatal stop is not the core's to explain.
            if (run_state.fatal == FatalError::none) throw;
            error = file_ + ": " + (context.empty() ? "" : context + ": ") +
                    fatal_message(run_state.fatal);
            return false;
        }
        return true;
    }

    int32_t offset() const { return offset_; }
    const std::string& comment() const { return comment_; }
    // The stub's scan takes the first header that passes its tests for the main header; after
    // a damaged main header that is an entry's, which then goes unextracted and unnoticed.
    bool main_header_is_an_entry() const { return main_file_type_ != FILE_TYPE_MAIN_HEADER; }
    uint16_t main_file_type() const { return main_file_type_; }
    bool interrupted() const { return interrupted_; }
    // The reason that goes with a damaged main header, for a command that did `what`.
    std::string damaged_main_header(const std::string& what) const {
        return file_ + ": the header taken for the main header is an entry's (file type " +
               std::to_string(main_file_type_) +
               "): the main header is damaged and that entry was not " + what;
    }

private:
    std::string file_;
    bool writes_;
    std::optional<StopSignals> stop_signals_;
    ArchiveInput input_;
    int32_t offset_ = 0;
    bool open_ = false;
    bool interrupted_ = false;
    std::string comment_;
    uint16_t main_file_type_ = FILE_TYPE_MAIN_HEADER;
};

// 130 after a Ctrl-C, 128 + the signal's number after SIGTERM or SIGHUP, as a shell reports
// them.
int failure_status(const Session& session) {
    if (!session.interrupted()) return STATUS_ERROR;
    const int signal_number = StopSignals::caught();
    return 128 + (signal_number == 0 ? SIGINT : signal_number);
}

void print_heading(const std::string& file, const Session& session, std::ostream& out) {
    out << "Archive: " << file;
    if (session.offset() != 0)
        out << " (self-extracting, archive at offset " << session.offset() << ")";
    out << "\n";
}

std::string attribute_letters(uint16_t attributes) {
    std::string letters = ".....";
    if (attributes & ATTR_READ_ONLY) letters[0] = 'R';
    if (attributes & ATTR_HIDDEN) letters[1] = 'H';
    if (attributes & ATTR_SYSTEM) letters[2] = 'S';
    if (attributes & ATTR_DIRECTORY) letters[3] = 'D';
    if (attributes & ATTR_ARCHIVE) letters[4] = 'A';
    return letters;
}

std::string ratio_text(uint64_t packed, uint64_t original) {
    if (original == 0) return "-";
    char text[16];
    snprintf(text, sizeof text, "%u%%",
             static_cast<unsigned>((packed * 100 + original / 2) / original));
    return text;
}

std::string method_text(uint16_t method) {
    if (method == METHOD_STORED) return "stored";
    return method == 1 ? "lz77" : "lz77:" + std::to_string(method);
}

constexpr const char* BEYOND_HONEST_REFUSED =
    "declared size beyond what kozpack makes of that much data; --force extracts it";

// What the entry writes: a stored entry copies compressed_size bytes, a compressed one decodes
// original_size.
uint64_t declared_size(const EntryHeader& entry) {
    return entry.method == METHOD_STORED ? static_cast<uint32_t>(entry.compressed_size)
                                         : static_cast<uint32_t>(entry.original_size);
}

// The reason a write of the listing failed, taken at once, before errno changes.
std::string output_error() {
    return std::string("cannot write to standard output: ") +
           strerror(StopSignals::pipe_broken() ? EPIPE : errno);
}

// Why extract turns the current entry down under `limits`, or null; `total` is what the
// entries let through so far write, and grows by this one's size when it goes through too.
const char* beyond_limits(const ExtractLimits& limits, uint64_t& total) {
    if (entry_header.file_type == FILE_TYPE_DIRECTORY) return nullptr;
    const uint64_t size = declared_size(entry_header);
    if (limits.max_size != 0 && size > limits.max_size) return "larger than the size limit";
    if (!limits.force && declares_beyond_honest_ratio(entry_header))
        return BEYOND_HONEST_REFUSED;
    if (limits.max_total != 0 && size > limits.max_total - std::min(total, limits.max_total))
        return "beyond the total size limit";
    total += size;
    return nullptr;
}

// Whether extracting the current entry would write over the archive being read (the same
// device and inode at its output path, however that path is spelled).
bool writes_over_input(const std::string& target, const struct stat& input) {
    std::string path = target + entry_header.name;
    for (char& c : path)
        if (c == '\\') c = '/';
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && info.st_dev == input.st_dev &&
           info.st_ino == input.st_ino;
}

// "drwxr-x---" for a mode: the type, then read, write and execute for owner, group and others,
// with setuid, setgid and sticky shown as ls shows them.
std::string mode_letters(uint32_t mode) {
    std::string letters = "----------";
    const uint32_t type = mode & 0170000;
    letters[0] = type == 0040000 ? 'd' : type == 0120000 ? 'l' : type == 0100000 ? '-' : '?';
    const char* rwx = "rwx";
    for (int bit = 0; bit < 9; ++bit)
        if (mode & (0400u >> bit)) letters[1 + bit] = rwx[bit % 3];
    const struct {
        uint32_t bit;
        int at;
        char with_x, without_x;
    } specials[] = {{04000, 3, 's', 'S'}, {02000, 6, 's', 'S'}, {01000, 9, 't', 'T'}};
    for (const auto& special : specials)
        if (mode & special.bit)
            letters[special.at] = letters[special.at] == 'x' ? special.with_x : special.without_x;
    return letters;
}

// The second line of an entry with the tagged extended header: the exact time under the DOS
// date and time, then the mode and the owner's ids.
std::string unix_meta_line(const UnixMeta& meta) {
    char octal[16];
    snprintf(octal, sizeof octal, "%04o", meta.mode & 07777);
    return std::string(34, ' ') + format_exact_time(meta.seconds, meta.nanoseconds) + " " +
           mode_letters(meta.mode) + " " + octal + " " + std::to_string(meta.owner) + ":" +
           std::to_string(meta.group);
}

// Which entries the names given on the command line select (all when none is given), and
// which names selected nothing.
class Selection {
public:
    explicit Selection(const std::vector<std::string>& names)
        : names_(names), used_(names.size(), false) {}
    bool selects(const char* stored) {
        if (names_.empty()) return true;
        bool any = false;
        for (size_t i = 0; i < names_.size(); ++i) {
            if (name_selected(names_[i], stored)) {
                used_[i] = true;
                any = true;
            }
        }
        return any;
    }
    // "" when every name selected something; else the error line for the first that did not.
    std::string unused(const std::string& file) const {
        for (size_t i = 0; i < names_.size(); ++i)
            if (!used_[i]) return file + ": no entry matches " + names_[i];
        return "";
    }

private:
    const std::vector<std::string>& names_;
    std::vector<bool> used_;
};

// The selection that the pass over the folders asks, through a plain routine as the core
// takes it.
Selection* folder_selection;
bool folder_chosen(const char* name) { return folder_selection->selects(name); }

// Moves past the entry's data, as the extractor does for a file it skips; a folder has none.
bool pass_over_entry(Session& session, std::string& error) {
    if (entry_header.file_type == FILE_TYPE_DIRECTORY) return true;
    return session.run([] { skip_entry(""); }, error);
}

// The tagged extended header in the JSON listing: the mode in octal, the exact time in UTC.
std::string unix_meta_json(const UnixMeta& meta) {
    char octal[16];
    snprintf(octal, sizeof octal, "%04o", meta.mode & 07777);
    return std::string("{\"mode\": \"") + octal + "\", \"modified\": \"" +
           iso_exact_time(meta.seconds, meta.nanoseconds) +
           "\", \"owner\": " + std::to_string(meta.owner) +
           ", \"group\": " + std::to_string(meta.group) + "}";
}

// Runs extract_entry on every selected entry; `report` gets the display name, the outcome and
// the reason of a failure, and returns false to stop the run (with `error` set). `refuse` may
// turn an entry down before the core sees it: it returns kozpack's reason, or null; such an
// entry's data is passed over.
template <class Report, class Refuse>
bool for_each_entry(Session& session, Selection& selection, std::string& error, Report report,
                    Refuse refuse) {
    for (;;) {
        int16_t more = 0;
        if (!session.run([&] { more = read_header(); }, error)) return false;
        if (more == 0) return true;
        if (!selection.selects(entry_header.name)) {
            if (!pass_over_entry(session, error)) return false;
            continue;
        }
        const std::string entry_name = shown_name(entry_header.name);
        if (const char* reason = refuse()) {
            if (!pass_over_entry(session, error)) return false;
            if (!report(entry_name, EntryOutcome::cannot_create, reason)) return false;
            continue;
        }
        EntryOutcome outcome = EntryOutcome::extracted;
        if (!session.run([&] { outcome = extract_entry(); }, error, entry_name)) return false;
        if (!report(shown_name(entry_header.name), outcome, outcome_reason(outcome))) return false;
    }
}

}  // namespace

bool declares_beyond_honest_ratio(const EntryHeader& entry) {
    if (entry.file_type == FILE_TYPE_DIRECTORY || entry.method == METHOD_STORED) return false;
    return static_cast<uint32_t>(entry.original_size) >
           uint64_t{static_cast<uint32_t>(entry.compressed_size)} * MOST_HONEST_RATIO;
}

bool find_archive(const std::string& file, int32_t& offset, std::string& error) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = file + ": " + strerror(errno);
        return false;
    }
    struct stat info {};
    std::vector<uint8_t> head(SCAN_READ_LIMIT);
    ssize_t got = -1;
    if (fstat(fd, &info) == 0) got = pread(fd, head.data(), head.size(), 0);
    close(fd);
    if (got < 0) {
        error = file + ": " + strerror(errno);
        return false;
    }
    const size_t file_size = static_cast<size_t>(info.st_size);
    head.resize(static_cast<size_t>(got));
    bool ran_out = false;
    if (header_passes(head.data(), file_size, 0, &ran_out)) {
        offset = 0;
        return true;
    }
    const ScanResult scan = scan_for_archive(head.data(), file_size);
    if (scan.outcome != ScanOutcome::found) {
        error =
            file + ": no archive found (neither a bare archive nor one at offsets 5000 to 8999)";
        return false;
    }
    offset = scan.offset;
    return true;
}

int list_archive(const std::string& file, ListFormat format, std::ostream& out,
                 std::string& error) {
    Session session(file);
    const bool json = format == ListFormat::json;
    if (!session.open(error)) {
        // A script reading the document gets one whatever happened.
        if (json)
            out << "{\"archive\": " << json_text(file) << ", \"error\": " << json_text(error)
                << "}\n";
        return failure_status(session);
    }
    if (json) {
        out << "{\"archive\": " << json_text(file) << ", \"offset\": " << session.offset()
            << ", \"comment\": " << json_text(session.comment()) << ",\n \"entries\": [";
    } else {
        print_heading(file, session, out);
        if (!session.comment().empty()) {
            out << "Comment:\n" << session.comment();
            if (session.comment().back() != '\n') out << "\n";
        }
        out << "      Size     Packed Ratio Method Date       Time     Attr  CRC-32   Name\n"
               "---------- ---------- ----- ------ ---------- -------- ----- -------- ----\n";
    }
    uint64_t total_size = 0, total_packed = 0;
    size_t files = 0, folders = 0;
    // Ends the JSON document, with the reason when the listing is cut short or fails.
    const auto close_json = [&](const std::string& reason) {
        out << (files + folders == 0 ? "" : "\n") << "]";
        if (!reason.empty()) out << ", \"error\": " << json_text(reason);
        out << "}\n";
    };
    const auto stopped = [&] {
        if (json) close_json(error);
        return failure_status(session);
    };
    for (;;) {
        int16_t more = 0;
        if (!session.run([&] { more = read_header(); }, error)) return stopped();
        if (more == 0) break;
        const EntryHeader& entry = entry_header;
        const bool folder = entry.file_type == FILE_TYPE_DIRECTORY;
        // The stub reads no data for a folder, whatever its sizes say, and neither does this.
        const uint64_t packed = folder ? 0 : static_cast<uint32_t>(entry.compressed_size);
        const uint64_t size = folder ? 0
                              : entry.method == METHOD_STORED
                                  ? packed
                                  : static_cast<uint32_t>(entry.original_size);
        char crc[9];
        snprintf(crc, sizeof crc, "%08x", entry.data_crc);
        if (json) {
            out << (files + folders == 0 ? "\n" : ",\n") << "  {\"name\": " << json_name(entry.name)
                << ", \"type\": \"" << (folder ? "folder" : "file") << "\", \"size\": " << size
                << ", \"packed\": " << packed << ", \"method\": \"" << method_text(entry.method)
                << "\", \"modified\": \"" << iso_timestamp(entry.timestamp)
                << "\", \"attributes\": \"" << attribute_letters(entry.attributes)
                << "\", \"crc32\": \"" << crc << "\"";
            if (entry.has_unix_meta) out << ", \"unix\": " << unix_meta_json(entry.unix_meta);
            if (declares_beyond_honest_ratio(entry)) out << ", \"beyond_data\": true";
            out << "}";
        } else {
            char line[256];
            snprintf(line, sizeof line, "%10llu %10llu %5s %-6s %s %s %s ",
                     static_cast<unsigned long long>(size), static_cast<unsigned long long>(packed),
                     ratio_text(packed, size).c_str(),
                     folder ? "folder" : method_text(entry.method).c_str(),
                     format_dos_timestamp(entry.timestamp).c_str(),
                     attribute_letters(entry.attributes).c_str(), crc);
            out << line << shown_name(entry.name) << (folder ? "/" : "");
            if (declares_beyond_honest_ratio(entry)) out << "  (!) " << BEYOND_HONEST;
            out << "\n";
            if (entry.has_unix_meta) out << unix_meta_line(entry.unix_meta) << "\n";
        }
        if (!pass_over_entry(session, error)) return stopped();
        total_size += size;
        total_packed += packed;
        if (folder)
            ++folders;
        else
            ++files;
    }
    // The stub would not extract that entry: the archive is not sound, as test says too.
    if (session.main_header_is_an_entry()) error = session.damaged_main_header("listed");
    const int status = error.empty() ? STATUS_OK : STATUS_ERROR;
    if (json) {
        close_json(error);
        return status;
    }
    char line[256];
    snprintf(
        line, sizeof line,
        "---------- ---------- -----                                          ----\n"
        "%10llu %10llu %5s                                          %zu file%s, %zu folder%s\n",
        static_cast<unsigned long long>(total_size), static_cast<unsigned long long>(total_packed),
        ratio_text(total_packed, total_size).c_str(), files, files == 1 ? "" : "s", folders,
        folders == 1 ? "" : "s");
    out << line;
    return status;
}

int test_archive(const std::string& file, bool quiet, std::ostream& out, std::string& error) {
    Session session(file);
    if (!session.open(error)) return failure_status(session);
    options.test_only = 1;
    if (!quiet) print_heading(file, session, out);
    size_t count = 0, failed = 0;
    const std::vector<std::string> every;
    Selection selection(every);
    const bool finished =
        for_each_entry(
            session, selection, error,
            [&](const std::string& name, EntryOutcome outcome, const char* reason) {
                const bool sound = outcome == EntryOutcome::extracted;
                ++count;
                if (!sound) ++failed;
                if (!quiet || !sound)
                    out << (sound ? "    OK      " : "    FAILED  ") << name
                        << (sound ? "" : std::string(" (") + reason + ")") << "\n";
                return true;
            },
            [] { return declares_beyond_honest_ratio(entry_header) ? BEYOND_HONEST : nullptr; });
    if (!finished) return failure_status(session);
    if (session.main_header_is_an_entry()) {
        error = session.damaged_main_header("tested");
        return STATUS_ERROR;
    }
    if (failed != 0) {
        error = file + ": " + std::to_string(failed) + " of " + std::to_string(count) +
                " entries failed the test";
        return STATUS_ERROR;
    }
    if (!quiet)
        out << "No errors: " << count << " entr" << (count == 1 ? "y" : "ies") << " tested.\n";
    return STATUS_OK;
}

int extract_archive(const std::string& file, const std::string& dir,
                    const std::vector<std::string>& names, bool overwrite, bool quiet,
                    std::ostream& out, std::string& error, const UnixMetaOptions& restore,
                    const ExtractLimits& limits) {
    Session session(file, true);
    if (!session.open(error)) return failure_status(session);
    // The extractor joins the target and the name with nothing in between.
    std::string target = dir;
    if (!target.empty() && target.back() != '/') target += '/';
    for (char& c : target)
        if (c == '/') c = '\\';
    if (target.size() >= static_cast<size_t>(NAME_BUFFER_SIZE)) {
        error = dir + ": folder path too long";
        return STATUS_ERROR;
    }
    // Entries whose output would be the archive itself are refused (with -o one would
    // truncate the file being read).
    // The file actually open, so that an archive copied in from a pipe compares as itself.
    struct stat input {};
    if (fstat(archive_handle, &input) != 0) {
        error = file + ": " + strerror(errno);
        return STATUS_ERROR;
    }
    std::string target_host = target;
    for (char& c : target_host)
        if (c == '\\') c = '/';
    options.overwrite = overwrite ? 1 : 0;
    options.target_dir = target.c_str();
    unix_meta_options = restore;
    if (!quiet) print_heading(file, session, out);
    size_t extracted = 0, skipped = 0, failed = 0;
    uint64_t total = 0;  // what the entries let through so far write, at most
    Selection selection(names);
    const bool finished =
        for_each_entry(session, selection, error, [&](const std::string& name,
                                                      EntryOutcome outcome, const char* reason) {

            const bool sound = outcome == EntryOutcome::extracted;
            const bool exists = outcome == EntryOutcome::skipped_existing;
            if (sound)
                ++extracted;
            else if (exists)
                ++skipped;
            else
                ++failed;
            if (quiet && sound) return true;
            if (sound)
                out << "    extracted  " << name << "\n";
            else if (exists)
                out << "    skipped    " << name << " (exists; -o overwrites)\n";
            else
                out << "    FAILED     " << name << " (" << reason << ")\n";
            // A reader of the listing that went away stops the run, between two entries.
            if (!out) error = output_error();
            return bool(out);
        }, [&]() -> const char* {
            if (writes_over_input(target_host, input)) return "it is the archive being read";
            return beyond_limits(limits, total);
        });
    // Folders get their mode and time once everything in them is written, as the stub does it;
    // only the chosen ones, though, when names chose some.
    const bool folders_done =
        finished && session.run(
                        [&] {
                            if (!run_state.folder_meta_pending) return;
                            dos_move_pointer(archive_handle, session.offset(), SEEK_FROM_START);
                            folder_selection = &selection;
                            apply_folder_meta(names.empty() ? nullptr : folder_chosen);
                        },
                        error);
    options.target_dir = nullptr;
    unix_meta_options = {};
    if (!folders_done) return failure_status(session);
    if (!quiet)
        out << extracted << " extracted, " << skipped << " skipped, " << failed << " failed.\n";
    // While SIGPIPE is still ignored.
    if (!out.flush()) {
        error = output_error();
        return STATUS_ERROR;
    }
    if (failed != 0) {
        error = file + ": " + std::to_string(failed) + " entr" + (failed == 1 ? "y" : "ies") +
                " could not be extracted";
        return STATUS_ERROR;
    }
    error = selection.unused(file);
    if (!error.empty()) return STATUS_ERROR;
    return skipped != 0 ? STATUS_SKIPPED : STATUS_OK;
}

int print_entries(const std::string& file, const std::vector<std::string>& names, int fd,
                  std::string& error, const ExtractLimits& limits) {
    Session session(file, true);
    if (!session.open(error)) return failure_status(session);
    Selection selection(names);
    std::string damaged;  // the first entry whose CRC did not match
    size_t failed = 0;
    uint64_t total = 0;
    for (;;) {
        int16_t more = 0;
        if (!session.run([&] { more = read_header(); }, error)) return failure_status(session);
        if (more == 0) break;
        // A folder has no content of its own; naming it selects the files in it.
        const bool wanted = selection.selects(entry_header.name);
        if (!wanted || entry_header.file_type == FILE_TYPE_DIRECTORY) {
            if (!pass_over_entry(session, error)) return failure_status(session);
            continue;
        }
        const std::string name = shown_name(entry_header.name);
        if (const char* reason = beyond_limits(limits, total)) {
            error = file + ": " + name + ": " + reason;
            return STATUS_ERROR;
        }
        // The core writes to the output handle and closes it when a fatal stop ends the run,
        // so it gets a copy of the descriptor, never `fd` itself.
        const int handle = dup(fd);
        if (handle < 0) {
            error = std::string("cannot write to standard output: ") + strerror(errno);
            return STATUS_ERROR;
        }
        output_state.output_handle = static_cast<int16_t>(handle);
        running_crc = 0xFFFFFFFFu;
        if (!session.run(
                [] {
                    if (entry_header.method == METHOD_STORED)
                        copy_stored();
                    else
                        decode_entry();
                },
                error, name)) {
            // The core's words for a failed write speak of a full disk; a pipe whose reader
            // went away is not one.
            if (run_state.fatal == FatalError::write_failed && StopSignals::pipe_broken())
                error = std::string("cannot write to standard output: ") + strerror(EPIPE);
            return failure_status(session);
        }
        output_state.output_handle = 0;
        close(handle);
        if ((running_crc ^ 0xFFFFFFFFu) != entry_header.data_crc && failed++ == 0) damaged = name;
    }
    if (failed != 0) {
        error = file + ": " + damaged + ": CRC mismatch" +
                (failed > 1 ? " (and " + std::to_string(failed - 1) + " more)" : "");
        return STATUS_ERROR;
    }
    error = selection.unused(file);
    return error.empty() ? STATUS_OK : STATUS_ERROR;
}

}  // namespace koz::pack
