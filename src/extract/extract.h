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
// Moves the archive position past the entry's data, compressed_size bytes, without reading it.
void pass_over_data();
// Puts target_dir in front of the name, in place, and returns the target's length; -1, with the
// name unchanged, when the result would not fit the name buffer.
int join_target_dir();

#if KOZ_UNIX_META
// After the last entry, with the archive position at the main header: reads the headers again
// and gives every folder that the tagged extended header describes its mode and time, now that
// its contents are written. Folders whose names extraction refused are left alone, and so are
// those `chosen` (when given) says no to: the folders a partial extraction did not choose.
// Prints nothing.
void apply_folder_meta(bool (*chosen)(const char* name) = nullptr);
#endif

}  // namespace koz
