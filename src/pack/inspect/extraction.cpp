// extraction.cpp - kozpack test and extract: every selected entry through extract_entry.
//
// Hosted code (the packer). Owns no memory of its own. The core extracts (or tests) each entry
// as the stub would, quiet; these routines turn its outcomes into kozpack's lines, counts and
// status, and refuse beforehand what kozpack refuses and the stub does not (entry_checks.h).
#include "pack/inspect/inspect.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "archive/reader.h"
#include "base/format.h"
#include "extract/extract.h"
#include "host/dos.h"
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
        if (!session.run([&] { outcome = extract_entry(); }, error, entry_name)) return false;
        if (!report(shown_name(entry_header.name), outcome, outcome_reason(outcome))) return false;
    }
}

// The reason a write of the listing failed, taken at once, before errno changes.
std::string output_error() {
    return std::string("cannot write to standard output: ") +
           strerror(StopSignals::pipe_broken() ? EPIPE : errno);
}

}  // namespace

int test_archive(const std::string& file, bool quiet, std::ostream& out, std::string& error) {
    CoreOptions test_only;
    test_only.test_only = true;
    CoreSession session(file, test_only);
    if (!session.open(error)) return session.failure_status();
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
                    const ExtractLimits& limits) {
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
                            const FolderChoice chosen = [](const char* name, void* choice) {
                                return static_cast<Selection*>(choice)->selects(name);
                            };
                            apply_folder_meta(names.empty() ? nullptr : chosen, &selection);
                        },
                        error);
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
