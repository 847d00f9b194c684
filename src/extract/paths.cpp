// paths.cpp - separators, the directories an output path runs through, unsafe entry names.
//
// Owns folder_cache, its one record: the 512-byte buffer where each prefix of a path is copied
// before it is queried or made, and (fast build) how much of it is known to be folders.
// Relies on paths of at most 511 characters (the name buffer).
#include "extract/paths.h"

#include "base/console.h"
#include "base/format.h"
#include "host/dos.h"
#include "host/platform.h"

namespace koz {

FolderCache folder_cache;

void reset_folder_cache() { __builtin_memset(&folder_cache, 0, sizeof folder_cache); }

namespace {
constexpr char (&prefix_buffer)[NAME_BUFFER_SIZE] = folder_cache.prefix;

bool is_separator(char c) { return c == '\\' || c == '/'; }

#if KOZ_FAST_PATHS
// Entries come sorted, so the next path mostly runs through the folders of the last one:
// those this run made or found (the first known_length characters of the prefix) are not
// asked for again.
bool is_known_folder(const char* path, int length) {
    if (length > folder_cache.known_length) return false;
    char after = prefix_buffer[length];
    if (after != 0 && !is_separator(after)) return false;
    for (int i = 0; i < length; ++i)
        if (prefix_buffer[i] != path[i]) return false;
    return true;
}

void set_known_length(int length) { folder_cache.known_length = length; }
#else
constexpr bool is_known_folder(const char*, int) { return false; }
constexpr void set_known_length(int) {}
#endif
}  // namespace

char* next_separator(char* from, bool directory) {
    if (*from == 0) return nullptr;
    for (; *from != 0; ++from) {
        // '/' separates for the file calls (DOS's and Linux's alike), so it must for the
        // folders made on the way too.
        if (is_separator(*from)) return from;
    }
    // A directory entry's own last component is made too.
    return directory ? from : nullptr;
}

// Kept out of extract_entry, its one caller: built in, it made the stub larger (measured).
[[gnu::noinline]] EntryOutcome make_parent_dirs(const char* path, bool directory,
                                                [[maybe_unused]] int trusted_length) {
    const char* at = path;
    // A drive, a leading .\ or ..\ and a leading \ are never made on their own; they stay in
    // front of every prefix that is.
    if (at[0] != 0 && at[1] == ':') at += 2;
    if (at[0] == '.') {
        if (at[1] == '.' && at[2] == '\\') ++at;
        if (at[1] == '\\') ++at;
    }
    if (at[0] == '\\') ++at;

    for (;;) {
        const char* separator = next_separator(const_cast<char*>(at), directory);
        if (separator == nullptr) return EntryOutcome::extracted;
        // Shorter than the path, which fits the name buffer, so it fits prefix_buffer.
        int length = static_cast<int>(separator - path);
        if (!is_known_folder(path, length)) {
            __builtin_memcpy(prefix_buffer, path, length);
            prefix_buffer[length] = 0;
            set_known_length(0);
            int32_t attributes = dos_get_attributes(prefix_buffer);
            if (attributes == -1) {
                if (dos_make_dir(prefix_buffer) == -1) return EntryOutcome::cannot_create;
#if !defined(KOZ_DOS)
            } else if (attributes & ATTR_LINK) {
                // The user's target folder is taken as given, links and all; below it, a link
                // that was there before the run could lead anywhere.
                if (length >= trusted_length) return EntryOutcome::unsafe_name;
#endif
            } else if (!(attributes & ATTR_DIRECTORY)) {
                // A file of that name: nothing deeper can be made.
                return EntryOutcome::cannot_create;
            }
            set_known_length(length);
        }
        if (*separator == 0) return EntryOutcome::extracted;
        at = separator + 1;
    }
}

bool is_device_name(const char* component, const char* end) {
    // Three letters each: CON, PRN, AUX, NUL take no digit; COM takes 1 to 4, LPT 1 to 3.
    static constexpr char DEVICES[6][3] = {{'C', 'O', 'N'}, {'P', 'R', 'N'}, {'A', 'U', 'X'},
                                           {'N', 'U', 'L'}, {'C', 'O', 'M'}, {'L', 'P', 'T'}};
    const char* dot = component;
    while (dot != end && *dot != '.') ++dot;
    int length = static_cast<int>(dot - component);
    if (length != 3 && length != 4) return false;
    for (int device = 0; device < 6; ++device) {
        const char* letters = DEVICES[device];
        bool same = true;
        for (int i = 0; i < 3; ++i) {
            char c = component[i];
            if (c != letters[i] && c != letters[i] + ('a' - 'A')) same = false;
        }
        if (!same) continue;
        if (device < 4) return length == 3;
        char last_digit = device == 4 ? '4' : '3';
        return length == 4 && component[3] >= '1' && component[3] <= last_digit;
    }
    return false;
}

bool is_unsafe_name(const char* name) {
    if (is_separator(name[0])) return true;
    if (name[0] != 0 && name[1] == ':') return true;
    // A component is a run between separators; only one that is exactly ".." climbs.
    for (const char* component = name;;) {
        const char* end = component;
        for (; *end != 0 && !is_separator(*end); ++end) {
#if !defined(KOZ_DOS)
            if (is_control_byte(*end)) return true;
#endif
        }
        if (end - component == 2 && component[0] == '.' && component[1] == '.') return true;
#if defined(KOZ_DOS)
        // DOS opens a device for such a name in any folder, whatever the extension.
        if (is_device_name(component, end)) return true;
#endif
        if (*end == 0) return false;
        component = end + 1;
    }
}

}  // namespace koz
