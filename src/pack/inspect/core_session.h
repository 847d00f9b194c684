// core_session.h - one run of the stub's core for kozpack: options in, outcome out, and the
// guard that sets the core's records for the run and clears them after.
//
// Hosted code (the packer). The core keeps its state in module-level records, so sessions run
// one at a time, on one thread. A session resets the core, runs it quiet with the options it
// was given, and reads back what happened: each entry's outcome is what extract_entry returns,
// and a stop is the kind that fatal_error recorded, or a Ctrl-C. Nothing it sets outlives it:
// the options (and the target folder the core points at) are cleared when it ends, however it
// ends. Owns its copy of the options and the archive's name; the core's memory is the core's.
#pragma once

#include <stdint.h>

#include <optional>
#include <ostream>
#include <string>

#include "base/run_state.h"
#include "host/dos_linux.h"
#include "host/hosted_stop.h"
#include "pack/inspect/archive_input.h"
#include "pack/inspect/stop_signals.h"

namespace koz::pack {

// What a command asks of the core.
struct CoreOptions {
    bool test_only = false;
    bool overwrite = false;
    std::string target_dir;        // DOS form: '\' separators, ending in '\'; empty for none
    UnixMetaOptions unix_meta{};   // how far the Unix header is restored
    bool writes = false;           // writes files or data: a closed pipe is a write error
};

// How the core's run ended, when a step stopped it.
struct CoreOutcome {
    FatalError fatal = FatalError::none;   // the core's fatal stop, as it recorded it
    bool interrupted = false;              // a Ctrl-C, or SIGTERM or SIGHUP taken as one
};

class CoreSession {
public:
    CoreSession(const std::string& file, CoreOptions options);
    ~CoreSession();
    CoreSession(const CoreSession&) = delete;
    CoreSession& operator=(const CoreSession&) = delete;

    // Opens the file (a pipe or "-" through a copy), goes to its archive and reads the main
    // header. False with `error` when any of it fails.
    bool open(std::string& error);

    // Runs one step of the core. False when it stopped the run; `error` then holds its reason,
    // led by `context` (an entry's name) when one is given. A foreign exception passes through,
    // the partly written file removed.
    template <class Step>
    bool run(Step step, std::string& error, const std::string& context = "") {
        try {
            step();
            return true;
        } catch (const CoreStopped&) {
            stopped(error, context);
        } catch (const BreakRequest&) {
            interrupted(error);
        } catch (...) {
            abandoned();
            throw;
        }
        return false;
    }

    int32_t offset() const { return offset_; }
    const std::string& comment() const { return comment_; }
    // The stub's scan takes the first header that passes its tests for the main header; after
    // a damaged main header that is an entry's, which then goes unextracted and unnoticed.
    bool main_header_is_an_entry() const { return main_file_type_ != FILE_TYPE_MAIN_HEADER; }
    // The reason that goes with a damaged main header, for a command that did `what` (its
    // words: "listed", "tested").
    std::string damaged_main_header(const std::string& what) const;
    const CoreOutcome& outcome() const { return outcome_; }
    // The exit status of a session that failed: 130 after a Ctrl-C, 143 after SIGTERM, 129
    // after SIGHUP (128 + the signal's number, as a shell reports them), else 2.
    int failure_status() const;
    // Moves past the entry's data, as the extractor does for a file it skips; a folder has
    // none.
    bool pass_over_entry(std::string& error);

    // What the Ctrl-C handler throws, at the core's next message or progress dot.
    struct BreakRequest {};

private:
    void stopped(std::string& error, const std::string& context);
    void interrupted(std::string& error);
    void abandoned();

    std::string file_;
    CoreOptions options_;
    ArchiveInput input_;
    int32_t offset_ = 0;
    bool open_ = false;
    std::string comment_;
    uint16_t main_file_type_ = FILE_TYPE_MAIN_HEADER;
    CoreOutcome outcome_;
    std::optional<StopSignals> stop_signals_;
};

// "Archive: FILE", with the archive's offset in a self-extracting file, and a line end.
void print_heading(const std::string& file, const CoreSession& session, std::ostream& out);

}  // namespace koz::pack
