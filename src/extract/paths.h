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
// (the target folder's) is a symbolic link. On Linux each folder is opened inside the one
// before it and never through a link below the target; the folders of the last path stay open
// and are reused by handle (a run's entries come sorted), and the file operations that follow
// take the path's deepest folder from its handle: a folder swapped for a link after it was
// walked is never gone through.
EntryOutcome make_parent_dirs(const char* path, bool directory, int trusted_length);

struct FolderCache {
    char prefix[NAME_BUFFER_SIZE];   // the prefix last queried or made
#if !defined(KOZ_DOS)
    // The folders of the last path walked, open: folder i is prefix's first ends[i]
    // characters, open as handles[i]; depth of them are open, the deepest one anchors the
    // paths below it (dos_anchor_paths).
    int depth;
    int16_t handles[NAME_BUFFER_SIZE / 2];
    int16_t ends[NAME_BUFFER_SIZE / 2];
#endif
};

extern FolderCache folder_cache;

// Forgets (and on Linux closes) the folders of the last path, as every run must: another run
// (in the same process) may have removed them.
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
