// paths.cpp - separators, the directories an output path runs through, unsafe entry names.
//
// Owns prefix_buffer (512 bytes), where each prefix of a path is copied before it is queried
// or made. Relies on paths of at most 511 characters (the name buffer).
#include "extract/paths.h"

#include "base/format.h"
#include "host/dos.h"

namespace koz {

namespace {
char prefix_buffer[NAME_BUFFER_SIZE];

bool is_separator(char c) { return c == '\\' || c == '/'; }
}  // namespace

char* next_separator(char* from, bool directory) {
    if (*from == 0) return nullptr;
    for (; *from != 0; ++from) {
        if (*from == '\\') return from;
    }
    // A directory entry's own last component is made too.
    return directory ? from : nullptr;
}

// Kept out of extract_entry, its one caller: built in, it made the stub larger (measured).
[[gnu::noinline]] void make_parent_dirs(const char* path, bool directory) {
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
        if (separator == nullptr) return;
        int length = static_cast<int>(separator - path);
        if (length >= NAME_BUFFER_SIZE) return;
        __builtin_memcpy(prefix_buffer, path, length);
        prefix_buffer[length] = 0;

        int32_t attributes = dos_get_attributes(prefix_buffer);
        if (attributes == -1) {
            if (dos_make_dir(prefix_buffer) == -1) return;
        } else if (!(attributes & ATTR_DIRECTORY)) {
            return;  // a file of that name: nothing deeper can be made
        }
        if (*separator == 0) return;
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
        while (*end != 0 && !is_separator(*end)) ++end;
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
