// driver.cpp - the entry routine main, the Ctrl-C handler and the loop over entries.
//
// Fills the run state's options and own_path and reads its totals. Relies on the start-up
// code to call program_entry with argv[0] as the host's path of this program.
#include "driver/driver.h"

#include <stddef.h>

#include "archive/crc32.h"
#include "archive/reader.h"
#include "base/console.h"
#include "decode/bit_input.h"
#include "decode/code_tables.h"
#include "decode/decode.h"
#include "decode/huffman_table.h"
#include "extract/extract.h"
#include "extract/paths.h"
#include "host/dos.h"
#include "output/output.h"

namespace koz {

const char DEFAULT_OWN_PATH[] = "KOZAUTO.EXE";

// Carried in the code area for tools that look for it in the executable; the program never
// reads it. `retain` keeps it through section garbage collection.
[[gnu::used, gnu::retain, gnu::section(".text.koz_marker")]] const char STUB_MARKER[] =
    "xxxkOZaUt?";

namespace {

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

#if !defined(KOZ_DOS)
// The long options of the Linux build. The design's switches take only the character after
// '-', and none is '-', so a long option was always a bad parameter: none changes a run that
// was valid. The first three are requests, in rising precedence; their values are their
// positions plus one.
constexpr char LONG_OPTIONS[] = "list\0version\0help\0quiet\0target";
constexpr uint8_t REQUEST_LIST = 1;
constexpr uint8_t REQUEST_VERSION = 2;
constexpr uint8_t REQUEST_HELP = 3;
constexpr uint8_t OPTION_QUIET = 3;
constexpr uint8_t OPTION_TARGET = 4;
constexpr uint8_t NO_OPTION = 5;

uint8_t long_option(const char* text) {
    const char* word = LONG_OPTIONS;
    for (uint8_t index = 0; index < NO_OPTION; ++index) {
        const char* rest = text;
        while (*word != 0 && *word == *rest) {
            ++word;
            ++rest;
        }
        if (*word == 0 && *rest == 0) return index;
        while (*word++ != 0) {}
    }
    return NO_OPTION;
}

// --target's folder with a separator at its end, which the core's joining needs: the user
// need not type one. False when it is empty, too long, or a target was given already.
bool take_target(const char* folder) {
    uint16_t length = text_length(folder);
    if (length == 0 || length >= NAME_BUFFER_SIZE - 1 || options.target_dir != nullptr)
        return false;
    char* target = run_state.target_buffer;
    __builtin_memcpy(target, folder, length);
    if (target[length - 1] != '/' && target[length - 1] != '\\') target[length++] = '\\';
    target[length] = 0;
    to_backslashes(target);
    options.target_dir = target;
    return true;
}

// The separator is the user's only way to tell a target from a typo; --target needs none.
bool read_long_option(char** argv, int argc, int& i) {
    uint8_t option = long_option(argv[i] + 2);
    if (option == OPTION_TARGET) return ++i < argc && take_target(argv[i]);
    if (option == OPTION_QUIET) {
        options.errors_only = 1;
    } else if (option < OPTION_QUIET) {
        if (option + 1 > run_state.request) run_state.request = static_cast<uint8_t>(option + 1);
    } else {
        return false;
    }
    return true;
}
#endif

// Reads the whole command line before anything is printed; returns whether an argument was bad.
bool read_command_line(int argc, char** argv) {
    bool bad = false;
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        if (arg[0] == '-') {
#if !defined(KOZ_DOS)
            if (arg[1] == '-') {
                if (!read_long_option(argv, argc, i)) bad = true;
                continue;
            }
#endif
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
#if defined(KOZ_DOS)
        // On DOS a final '/' names no folder: DOS's separator is '\\'.
        bool names_folder = last == '\\' || last == ':';
#else
        // '/' is this host's own separator, so "out/" names a directory as "out\" does.
        bool names_folder = last == '\\' || last == ':' || last == '/';
#endif
        // The core keeps DOS paths, hence the target is turned into that form here, once.
        // Only this loop sets target_dir, and never to an empty text.
        if (options.target_dir == nullptr && names_folder) {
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

#if !defined(KOZ_DOS)
namespace {

// Right-aligned in `width` columns, padded with `fill`. 32 bits: the core does no 64-bit
// division.
void print_number(uint32_t value, uint8_t width, char fill) {
    char text[24];
    char* start = text + sizeof text - 1;
    *start = 0;
    do {
        *--start = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (text + sizeof text - 1 - start < width) *--start = fill;
    print_text(start);
}

// A separator and two digits, as dates and times show their fields.
void print_pair(char separator, unsigned value) {
    char text[4] = {separator, static_cast<char>('0' + value / 10),
                    static_cast<char>('0' + value % 10), 0};
    print_text(text);
}

// One line per entry, like `unzip -l`: size, the DOS date and time (local time, as stored),
// the name with '/' between folders; then the totals. Nothing is written.
void list_archive() {
    open_own_file();
    locate_archive();
    if (read_header() == 0) fatal_error(FatalError::bad_archive_header);
    print_text("      Size Date       Time  Name\n");
    // Stops at 2^32 - 1 rather than wrap, as the counters stop rather than wrap.
    uint32_t total = 0;
    uint16_t count = 0;
    while (read_header() != 0) {
        EntryHeader& entry = entry_header;
        uint32_t size = static_cast<uint32_t>(entry.original_size);
        total = total + size < total ? 0xFFFFFFFFu : total + size;
        count_up(count);
        uint16_t date = static_cast<uint16_t>(entry.timestamp >> 16);
        uint16_t time = static_cast<uint16_t>(entry.timestamp);
        print_number(size, 10, ' ');
        print_number((date >> 9) + 1980u, 5, ' ');
        print_pair('-', (date >> 5) & 15);
        print_pair('-', date & 31);
        print_pair(' ', time >> 11);
        print_pair(':', (time >> 5) & 63);
        print_text(" ");
        for (char* c = entry.name; *c != 0; ++c)
            if (*c == '\\') *c = '/';
        print_name(entry.name);
        if (entry.file_type == FILE_TYPE_DIRECTORY) print_text("/");
        print_newline();
        pass_over_data();
    }
    print_number(total, 10, ' ');
    print_text("                  ");
    print_number(count, 0, ' ');
    print_text(" entries\n");
    dos_close_file(archive_handle);
}

}  // namespace
#endif

void on_ctrl_break() {
    print_text("Ctl Break!\n");
    exit_program(1);
}

int16_t main(int argc, char** argv) {
    bool bad_parameter = read_command_line(argc, argv);
#if !defined(KOZ_DOS)
    uint8_t request = bad_parameter ? 0 : run_state.request;
    if (request >= REQUEST_VERSION) {
        print_text(request == REQUEST_HELP
                       ? "Unpacks the files it carries here, or below TARGET.\n"
                         "  -t test only, -o overwrite, -n skips keep status 0, -* silent\n"
                         "  TARGET/ or --target DIR, --list, --quiet (errors only, on stderr),\n"
                         "  --help, --version\n"
                       : "kozmini " KOZ_VERSION "\n");
        return 0;
    }
    // A listing is for reading or for a pipe: no banner over it.
    if (request == 0)
#endif
    {
        print_text("KOZMINI 2.41a - KOZ Archive Self-Extractor.\n"
                   "Copyright (c) the kozmini authors.\n");
        print_newline();
    }
    if (bad_parameter) fatal_error(FatalError::bad_parameter);
    crc32_make_table();
    choose_own_path(argc > 0 ? argv[0] : nullptr);
    // exit_cleanup is the only exit handler this program has, so a mark does what a handler
    // pointer would, in fewer bytes.
    run_state.exit_cleanup_installed = 1;
    dos_set_break_handler(on_ctrl_break);
#if !defined(KOZ_DOS)
    if (request == REQUEST_LIST) {
        list_archive();
        return 0;
    }
#endif
    process_archive();
    if (totals.error_count != 0) fatal_error(FatalError::found_errors);
    return totals.skipped_count != 0 ? 1 : 0;
}

void open_own_file() {
#if !defined(KOZ_DOS)
    // own_path is what is shown; the host may open the program itself by a name that does not
    // depend on the path's length.
    const char* own_file = dos_own_file_name();
    archive_handle = dos_open_file(own_file != nullptr ? own_file : own_path, ACCESS_READ);
#else
    archive_handle = dos_open_file(own_path, ACCESS_READ);
#endif
    if (archive_handle == -1) {
        // Not a fatal error: no line end before it, and the status is 1.
        begin_error_text();
        print_text("Can't open ");
        print_name(own_path);
        print_newline();
        exit_program(1);
    }
}

void process_archive() {
    open_own_file();
    print_text("Processing archive: ");
    print_name(own_path);
    print_newline();
    locate_archive();
    if (read_header() == 0) fatal_error(FatalError::bad_archive_header);
    print_text(entry_header.comment);
    while (read_header() != 0) {
        if (was_handled(extract_entry())) count_up(totals.extracted_count);
    }
#if KOZ_UNIX_META
    // The scan finds the archive again, at the offset it found it first: nothing records
    // that offset, which costs more bytes than the repeated scan costs time.
    if (run_state.folder_meta_pending) {
        locate_archive();
        apply_folder_meta();
    }
#endif
    char count_text[10];
    format_decimal(static_cast<int16_t>(totals.extracted_count), count_text);
    // The line ends are in the texts: print_text gives each its carriage return.
    print_text("\nExtracted ");
    print_text(count_text);
    print_text(" file(s)\n");
    dos_close_file(archive_handle);
}

void reset_run_state() {
    reset_run_records();
    reset_running_crc();
    reset_header_buffer();
    reset_window();
    reset_bit_input();
    reset_decoder();
    reset_code_tables();
    reset_decode_tree();
    reset_folder_cache();
}

// The start-up has zeroed every record (.bss), so the stub's one run needs no reset.
void program_entry(int argc, char** argv) {
    exit_program(main(argc, argv));
}

}  // namespace koz
