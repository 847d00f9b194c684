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
// The entry's data through write_output, and so into running_crc: copied for method 0, decoded
// for every other. The caller sets running_crc to 0xFFFFFFFF first.
void move_entry_data();
// Whether running_crc, over the data moved since it was set, matches the header's data_crc.
bool data_crc_matches();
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
// those `chosen` (when given, and asked with `choice`) says no to: the folders a partial
// extraction did not choose. Prints nothing.
using FolderChoice = bool (*)(const char* name, void* choice);
void apply_folder_meta(FolderChoice chosen = nullptr, void* choice = nullptr);
#endif

}  // namespace koz
