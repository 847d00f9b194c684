// print_entries.cpp - kozpack print: the content of the selected files to a descriptor.
//
// Hosted code (the packer). Owns no memory of its own: the core's window carries the data, and
// the core's own move and CRC test of extract_entry check it.
#include "pack/inspect/inspect.h"

#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/crc32.h"
#include "archive/reader.h"
#include "base/format.h"
#include "extract/extract.h"
#include "pack/inspect/core_session.h"
#include "pack/inspect/entry_checks.h"
#include "pack/inspect/entry_text.h"
#include "pack/inspect/selection.h"
#include "pack/inspect/stop_signals.h"

namespace koz::pack {

int print_entries(const std::string& file, const std::vector<std::string>& names, int fd,
                  std::string& error, const ExtractLimits& limits) {
    CoreOptions writes;
    writes.writes = true;
    CoreSession session(file, writes);
    if (!session.open(error)) return session.failure_status();
    Selection selection(names);
    std::string damaged;  // the first entry whose CRC did not match
    size_t failed = 0;
    uint64_t total = 0;
    for (;;) {
        int16_t more = 0;
        if (!session.run([&] { more = read_header(); }, error)) return session.failure_status();
        if (more == 0) break;
        // A folder has no content of its own; naming it selects the files in it.
        const bool wanted = selection.selects(entry_header.name);
        if (!wanted || entry_header.file_type == FILE_TYPE_DIRECTORY) {
            if (!session.pass_over_entry(error)) return session.failure_status();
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
        if (!session.run(move_entry_data, error, name)) {
            // The core's words for a failed write speak of a full disk; a pipe whose reader
            // went away is not one.
            if (session.outcome().fatal == FatalError::write_failed && StopSignals::pipe_broken())
                error = std::string("cannot write to standard output: ") + strerror(EPIPE);
            return session.failure_status();
        }
        output_state.output_handle = 0;
        close(handle);
        if (!data_crc_matches() && failed++ == 0) damaged = name;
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
