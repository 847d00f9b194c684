// extraction.cpp - kozpack test and extract: every selected entry through extract_entry.
//
// Hosted code (the packer). Owns no memory of its own. The core extracts (or tests) each entry
// as the stub would, quiet; these routines turn its outcomes into kozpack's lines, counts and
// status, and refuse beforehand what kozpack refuses and the stub does not (entry_checks.h).
#include "pack/inspect/inspect.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/reader.h"
#include "base/format.h"
#include "extract/extract.h"
#include "host/dos.h"
#include "host/dos_linux.h"
#include "pack/build/progress_line.h"
#include "pack/inspect/core_session.h"
#include "pack/inspect/entry_checks.h"
#include "pack/inspect/entry_text.h"
#include "pack/inspect/selection.h"
#include "pack/inspect/stop_signals.h"

namespace koz::pack {

namespace {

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

// The reason of an entry that could not be made, with the system's word for why when the host
// recorded one ("cannot create it: Permission denied").
std::string cannot_create_reason(int error_number) {
    if (error_number == 0) return outcome_reason(EntryOutcome::cannot_create);
    return std::string("cannot create it: ") + strerror(error_number);
}

// Runs extract_entry on every selected entry; `report` gets the display name, the outcome and
// the reason of a failure, and returns false to stop the run (with `error` set). `refuse` may
// turn an entry down before the core sees it: it returns kozpack's reason, or null; such an
// entry's data is passed over.
template <class Report, class Refuse>
bool for_each_entry(CoreSession& session, Selection& selection, std::string& error, Report report,
                    Refuse refuse) {
    for (;;) {
        int16_t more = 0;
        if (!session.run([&] { more = read_header(); }, error)) return false;
        if (more == 0) return true;
        if (!selection.selects(entry_header.name)) {
            if (!session.pass_over_entry(error)) return false;
            continue;
        }
        const std::string entry_name = shown_name(entry_header.name);
        if (const char* reason = refuse()) {
            if (!session.pass_over_entry(error)) return false;
            if (!report(entry_name, EntryOutcome::cannot_create, reason)) return false;
            continue;
        }
        EntryOutcome outcome = EntryOutcome::extracted;
        clear_host_error_number();
        if (!session.run([&] { outcome = extract_entry(); }, error, entry_name)) return false;
        const std::string reason = outcome == EntryOutcome::cannot_create
                                       ? cannot_create_reason(host_error_number())
                                       : outcome_reason(outcome);
        if (!report(shown_name(entry_header.name), outcome, reason.c_str())) return false;
    }
}

// A progress line over the archive's bytes, read from where the core's reads have got to: the
// position of the archive's handle, which the drawing thread asks the kernel for.
std::unique_ptr<ProgressLine> archive_progress(bool wanted, const CoreSession& session) {
    const int handle = archive_handle;
    struct stat info {};
    const uint64_t start = static_cast<uint64_t>(session.offset());
    const uint64_t size = fstat(handle, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    const uint64_t total = size > start ? size - start : 0;
    return std::make_unique<ProgressLine>(
        progress_wanted(wanted, false, total), total, stderr, [handle, start] {
            const off_t at = lseek(handle, 0, SEEK_CUR);
            return at > static_cast<off_t>(start) ? static_cast<uint64_t>(at) - start : 0;
        });
}

// Makes `dir` ("" for the current folder) and its missing parents, and checks that it can be
// written: false with `error` when not, so that the reason is told once instead of for each
// entry.
bool target_folder_ready(const std::string& dir, std::string& error) {
    const std::string path = dir.empty() ? "." : dir;
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        struct stat info {};
        if (stat(prefix.c_str(), &info) != 0 && mkdir(prefix.c_str(), 0777) != 0 &&
            errno != EEXIST) {
            error = "cannot make the folder " + prefix + ": " + strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
    }
    if (access(path.c_str(), W_OK | X_OK) != 0) {
        error = "cannot write into the folder " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

// The reason a write of the listing failed, taken at once, before errno changes.
std::string output_error() {
    return std::string("cannot write to standard output: ") +
           strerror(StopSignals::pipe_broken() ? EPIPE : errno);
}

}  // namespace

int test_archive(const std::string& file, bool quiet, std::ostream& out, std::string& error,
                 bool progress) {
    CoreOptions test_only;
    test_only.test_only = true;
    CoreSession session(file, test_only);
    if (!session.open(error)) return session.failure_status();
    if (!quiet) print_heading(file, session, out);
    std::unique_ptr<ProgressLine> line = archive_progress(progress, session);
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
                    line->above([&] {
                        out << (sound ? "    OK      " : "    FAILED  ") << name
                            << (sound ? "" : std::string(" (") + reason + ")") << "\n";
                        out.flush();
                    });
                return true;
            },
            [] { return declares_beyond_honest_ratio(entry_header) ? BEYOND_HONEST : nullptr; });
    line.reset();
    if (!finished) return session.failure_status();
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
                    const ExtractLimits& limits, bool progress) {
    // The extractor joins the target and the name with nothing in between.
    std::string target = dir;
    if (!target.empty() && target.back() != '/') target += '/';
    for (char& c : target)
        if (c == '/') c = '\\';
    CoreOptions wanted;
    wanted.overwrite = overwrite;
    wanted.target_dir = target;
    wanted.unix_meta = restore;
    wanted.writes = true;
    CoreSession session(file, wanted);
    if (!session.open(error)) return session.failure_status();
    if (target.size() >= static_cast<size_t>(NAME_BUFFER_SIZE)) {
        error = dir + ": folder path too long";
        return STATUS_ERROR;
    }
    if (!target_folder_ready(dir, error)) return STATUS_ERROR;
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
    if (!quiet) print_heading(file, session, out);
    std::unique_ptr<ProgressLine> line = archive_progress(progress, session);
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
            line->above([&] {
                if (sound)
                    out << "    extracted  " << name << "\n";
                else if (exists)
                    out << "    skipped    " << name << " (exists; -o overwrites)\n";
                else
                    out << "    FAILED     " << name << " (" << reason << ")\n";
                out.flush();
                // A reader of the listing that went away stops the run, between two entries.
                if (!out) error = output_error();
            });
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
                            const FolderChoice chosen = [](const char* name, void* choice) {
                                return static_cast<Selection*>(choice)->selects(name);
                            };
                            apply_folder_meta(names.empty() ? nullptr : chosen, &selection);
                        },
                        error);
    line.reset();
    if (!folders_done) return session.failure_status();
    if (!quiet)
        out << extracted << " extracted, " << skipped << " skipped, " << failed << " failed.\n";
    // While a broken pipe is still only noted.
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

}  // namespace koz::pack
