// paths.h - output paths: separators, and making the directories a path runs through.
//
// Owns a 512-byte work buffer for the prefixes that make_parent_dirs queries and makes.
#pragma once

namespace koz {

// Position of the next '\' at or after `from`; for a directory entry (`directory`) the end of
// the name counts as one. Null when there is none.
char* next_separator(char* from, bool directory);
// Makes every directory the path runs through; for a directory entry its last component too.
void make_parent_dirs(const char* path, bool directory);

// Whether an entry name could reach outside the target directory: it starts with a separator,
// has a drive prefix, or has a ".." component ('\' and '/' both separate components).
// On DOS it also refuses any component that names a device (see is_device_name), which DOS
// would open in place of a file.
bool is_unsafe_name(const char* name);

// Whether the path component [component, end) names a DOS device: CON, PRN, AUX, NUL, COM1 to
// COM4 or LPT1 to LPT3, in any case, with or without an extension.
bool is_device_name(const char* component, const char* end);

}  // namespace koz
