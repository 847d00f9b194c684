// extract.h - turning one entry into a file or directory, or only checking it (-t).
//
// Owns nothing: the output file's state is part of the run state, where the exit path finds
// it to close and delete an unfinished file.
#pragma once

#include <stdint.h>

#include "base/run_state.h"

namespace koz {

// Extracts (or tests) the entry of entry_header, prints its line, counts its errors and skips,
// and says what became of it.
EntryOutcome extract_entry();
void copy_stored();
void skip_entry(const char* message);

}  // namespace koz
