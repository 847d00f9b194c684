// driver.cpp - the entry routine main, the exit path and the two handlers it installs.
//
// Owns the run's ExtractOptions, its RunTotals, own_path (512 bytes) and the mark that the exit
// handler is installed; all of it zero at start-up. Relies on the start-up code to hand over the argument
// vector with argv[0] as the host's path of this program, and to end the process through
// exit_program with main's result.
#include "driver/driver.h"

#include <stddef.h>

#include "archive/crc32.h"
#include "archive/reader.h"
#include "driver/console.h"
#include "extract/extract.h"
#include "extract/paths.h"
#include "host/dos.h"

namespace koz {

ExtractOptions options;
RunTotals totals;
char own_path[NAME_BUFFER_SIZE];

const char DEFAULT_OWN_PATH[] = "KOZAUTO.EXE";

// Carried in the code area for tools that look for it in the executable; the program never
// reads it. `retain` keeps it through section garbage collection.
[[gnu::used, gnu::retain, gnu::section(".text.koz_marker")]] const char STUB_MARKER[] =
    "xxxkOZaUt?";

namespace {

// Set once exit_cleanup is installed as the exit handler. It is the only one this program
// has, so a mark does what a handler pointer would, in fewer bytes.
bool exit_cleanup_installed;

// The switch letters, and for each the flag it sets as a byte offset into ExtractOptions. Only
// the second character of a switch counts; both cases of each letter are listed.
constexpr char SWITCH_LETTERS[] = "*NOTnot";
constexpr uint8_t SWITCH_FLAGS[] = {
    offsetof(ExtractOptions, quiet),         offsetof(ExtractOptions, no_skip_count),
    offsetof(ExtractOptions, overwrite),     offsetof(ExtractOptions, test_only),
    offsetof(ExtractOptions, no_skip_count), offsetof(ExtractOptions, overwrite),
    offsetof(ExtractOptions, test_only),
};
static_assert(sizeof SWITCH_FLAGS == sizeof SWITCH_LETTERS - 1);

// Reads the whole command line before anything is printed; returns whether an argument was bad.
bool read_command_line(int argc, char** argv) {
    bool bad = false;
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        if (arg[0] == '-') {
            // The letters are all different, so the first match is the only one. The table's
            // closing zero stops the search, for a lone '-' as for an unknown letter.
            const char* letter = SWITCH_LETTERS;
            while (*letter != 0 && *letter != arg[1]) ++letter;
            if (*letter == 0)
                bad = true;
            else
                reinterpret_cast<uint8_t*>(&options)[SWITCH_FLAGS[letter - SWITCH_LETTERS]] = 1;
            continue;
        }
        uint16_t length = text_length(arg);
        char last = length != 0 ? arg[length - 1] : 0;
        // '/' is this host's own separator, so "out/" names a directory as "out\" does. The
        // core keeps DOS paths, hence the target is turned into that form here, once.
        // Only this loop sets target_dir, and never to an empty text.
        if (options.target_dir == nullptr && (last == '\\' || last == ':' || last == '/')) {
            to_backslashes(arg);
            options.target_dir = arg;
        } else {
            bad = true;
        }
    }
    return bad;
}

// Copies a candidate own path; false when it does not fit, since a cut path would name some
// other file.
bool take_own_path(const char* path) {
    if (path == nullptr) return false;
    uint16_t length = text_length(path);
    if (length >= NAME_BUFFER_SIZE) return false;
    for (uint16_t i = 0; i <= length; ++i) own_path[i] = path[i];
    return true;
}

void choose_own_path(const char* argv0) {
    DosVersion version = dos_version();
    bool found = false;
    if (version.major >= 3) {
        found = take_own_path(argv0);
    } else if (version.major == 2 && version.minor == 11) {
        // DOS 2.11 leaves the program's name in memory; only a name ending in upper-case EXE
        // is believed to be it.
        found = take_own_path(dos_top_memory_name());
        uint16_t length = found ? text_length(own_path) : 0;
        found = length >= 3 && own_path[length - 3] == 'E' && own_path[length - 2] == 'X' &&
                own_path[length - 1] == 'E';
    }
    if (!found) take_own_path(DEFAULT_OWN_PATH);
}

}  // namespace

void exit_program(int status) {
    if (exit_cleanup_installed) exit_cleanup();
    dos_terminate(status);
}

void exit_cleanup() {
    if (output_state.output_handle != 0) dos_close_file(output_state.output_handle);
    if (output_state.in_progress) dos_delete_file(entry_header.name);
}

void on_ctrl_break() {
    print_text("Ctl Break!\n");
    exit_program(1);
}

int16_t main(int argc, char** argv) {
    bool bad_parameter = read_command_line(argc, argv);
    print_text("KOZMINI 2.41a - KOZ Archive Self-Extractor.\n"
               "Copyright (c) the kozmini authors.\n");
    print_newline();
    if (bad_parameter) fatal_error("Bad parameter");
    crc32_make_table();
    choose_own_path(argc > 0 ? argv[0] : nullptr);
    exit_cleanup_installed = true;
    dos_set_break_handler(on_ctrl_break);
    process_archive();
    if (totals.error_count != 0) fatal_error("Found error(s)!");
    return totals.skipped_count != 0 ? 1 : 0;
}

}  // namespace koz
