// paths.h - output paths: separators, and making the directories a path runs through.
//
// Owns folder_cache: a 512-byte work buffer for the prefixes that make_parent_dirs queries and
// makes, and in the fast build how much of it is known to be folders.
#pragma once

#include "base/run_state.h"
#include "host/platform.h"

namespace koz {

// Position of the next '\' or '/' at or after `from`; for a directory entry (`directory`) the end of
// the name counts as one. Null when there is none.
char* next_separator(char* from, bool directory);
// Makes every directory the path runs through; for a directory entry its last component too.
// Says `extracted` when all of them are there as directories, `cannot_create` when one is a
// file or cannot be made, and `unsafe_name` when one at or beyond `trusted_length` characters
// (the target folder's) is a symbolic link. The fast build remembers the folders of the last
// path it made or found, and does not ask for them again: a run's entries come sorted, and
// nothing else changes its folders.
EntryOutcome make_parent_dirs(const char* path, bool directory, int trusted_length);

struct FolderCache {
    char prefix[NAME_BUFFER_SIZE];   // the prefix last queried or made
#if KOZ_FAST_PATHS
    int known_length;                // its first known_length characters are folders
#endif
};

extern FolderCache folder_cache;

// Forgets the folders of the last path, as every run must: another run (in the same process)
// may have removed them.
void reset_folder_cache();

// Whether an entry name could reach outside the target directory or steer the terminal: it
// starts with a separator, has a drive prefix, has a ".." component ('\' and '/' both separate
// components) or holds a control byte (not on DOS, which refuses to create such names). On DOS
// it also refuses any component that names a device (see is_device_name), which DOS would open
// in place of a file.
bool is_unsafe_name(const char* name);

// Whether the path component [component, end) names a DOS device: CON, PRN, AUX, NUL, COM1 to
// COM4 or LPT1 to LPT3, in any case, with or without an extension.
bool is_device_name(const char* component, const char* end);

}  // namespace koz
