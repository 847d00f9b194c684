// driver.h - the program driver: command line, banner, own path, exit path and handlers.
//
// Owns the run's options, its totals and the own-path buffer (512 bytes). All of it is
// module-level, zero at start-up, filled by main before anything is printed.
#pragma once

#include <stdint.h>

#include "archive/format.h"

namespace koz {

struct ExtractOptions {
    uint8_t quiet;            // -*: print nothing at all
    uint8_t no_skip_count;    // -n: skipped existing files do not raise the exit status
    uint8_t overwrite;        // -o: replace existing files
    uint8_t test_only;        // -t: decode and check, write nothing
    const char* target_dir;   // null or "" when absent; else ends in '\' (or '/') or ':'
};

struct RunTotals {
    uint16_t extracted_count;
    uint16_t error_count;
    uint16_t skipped_count;
};

extern ExtractOptions options;
extern RunTotals totals;
extern char own_path[NAME_BUFFER_SIZE];

extern const char DEFAULT_OWN_PATH[];

int16_t main(int argc, char** argv);
[[noreturn]] void on_ctrl_break();
void exit_cleanup();

// The one exit path: runs the installed exit handler, then ends the process.
[[noreturn]] void exit_program(int status);

// Adds one to a RunTotals counter. A counter stops at 65535 rather than wrap: a wrapped
// error_count of 0 would turn a failed run into a clean one.
inline void count_up(uint16_t& counter) {
    if (counter != 0xFFFF) ++counter;
}

}  // namespace koz
