// driver.h - the program driver: command line, banner, own path, the loop over entries.
//
// The top of the stub: it alone calls into the archive reader and the extraction. Its records
// (options, totals, own_path) live in the run state, zero at start-up and filled by main
// before anything is printed.
#pragma once

#include <stdint.h>

#include "base/run_state.h"

namespace koz {

extern const char DEFAULT_OWN_PATH[];

int16_t main(int argc, char** argv);
[[noreturn]] void on_ctrl_break();

// Zeroes every module's record, as the start-up leaves them: the window, the input buffer and
// bit state, the decoder, the code tables and tree, the CRC accumulator, the header buffer,
// the folder cache and the run state. The stub's start-up zeroes all of them at once (its .bss);
// kozpack, the tests and the fuzz harness call this before each run in one process. The CRC
// tables are built once and kept.
void reset_run_state();

// Opens the program's own file, or prints "Can't open" and ends the run with status 1.
void open_own_file();

// Opens own_path, finds the archive, prints its comment, extracts every entry and prints the
// summary line.
void process_archive();

}  // namespace koz
