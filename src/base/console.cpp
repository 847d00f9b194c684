// console.cpp - print_text and the few routines built on it; the exit path.
//
// Owns the fatal messages. Relies on the run state (quiet, the output file, the entry name).
// Output is deliberately unbuffered, one host write per character: the input-status poll at
// the top of every print_text is what lets Ctrl-C end a long extraction between two dots.
#include "base/console.h"

#include "host/dos.h"

namespace koz {

void print_text(const char* text) {
    // Polled before the quiet test so that a quiet run still notices Ctrl-C.
    dos_input_status();
    if (options.quiet) return;
    int16_t handle = STDOUT_HANDLE;
#if !defined(KOZ_DOS)
    if (options.errors_only) {
        if (!run_state.error_text) return;
        handle = STDERR_HANDLE;
    }
#endif
    for (; *text != 0; ++text) {
        // Every line feed gets its carriage return, even when the text already carries one.
        if (*text == '\n') dos_write_file(handle, "\r", 1);
        dos_write_file(handle, text, 1);
    }
}

// A character at a time through print_text: smaller than a second loop (measured), and a name
// is short.
void print_name(const char* name) {
    char one[2] = {0, 0};
    for (; *name != 0; ++name) {
        one[0] = is_control_byte(*name) ? '?' : *name;
        print_text(one);
    }
}

// Stops at 65535 rather than wrap: a longer text (only a hosted command line can be one) then
// counts as too long wherever a length is checked, never as a short one.
uint16_t text_length(const char* text) {
    uint16_t length = 0;
    while (text[length] != 0 && length != 0xFFFF) ++length;
    return length;
}

void print_newline() { print_text("\n"); }

namespace {

// In the order of FatalError, each behind the zero of the one before: a kind costs its call
// sites no more than a text pointer did, and the table no pointers. Aligned to its bytes alone:
// as an array of 16 bytes or more it would get 16, and with it the whole read-only section, and
// the padding in front of it cost the stub 16 bytes (measured).
[[gnu::aligned(1)]] constexpr char FATAL_MESSAGES[] =
    "\0Bad parameter"
    "\0Found error(s)!"
    "\0Bad archive header"
    "\0Header data error!"
    "\0Can't read file!  Damaged file?"
    "\0Can't write file!  Disk full?"
    "\0Bad file data";

}  // namespace

const char* fatal_message(FatalError kind) {
    const char* text = FATAL_MESSAGES;
    for (uint8_t left = static_cast<uint8_t>(kind); left != 0; --left)
        while (*text++ != 0) {}
    return text;
}

void fatal_error(FatalError kind) {
    run_state.fatal = kind;
    begin_error_text();
    print_newline();
    print_text(fatal_message(kind));
    print_newline();
#if !defined(KOZ_DOS)
    // After the message as it is: where to learn the Linux build's options.
    if (kind == FatalError::bad_parameter) print_text("Try --help\n");
#endif
    exit_program(2);
}

void exit_program(int status) {
    if (run_state.exit_cleanup_installed) exit_cleanup();
    dos_terminate(status);
}

void exit_cleanup() {
    if (output_state.output_handle != 0) dos_close_file(output_state.output_handle);
    if (output_state.in_progress) dos_delete_file(entry_header.name);
}

// The value's 16 bits are read as unsigned, so the text of a count stays right up to 65535
// (the counters stop there instead of wrapping). A 16-bit division keeps this free of any
// runtime helper on a 16-bit target.
void format_decimal(int16_t value, char* buffer) {
    uint16_t rest = static_cast<uint16_t>(value);
    // One place for each digit after the first, then the digits from the last one back.
    char* end = buffer + 1;
    for (uint16_t left = rest; left >= 10; left = static_cast<uint16_t>(left / 10)) ++end;
    *end = 0;
    do {
        *--end = static_cast<char>('0' + rest % 10);
        rest = static_cast<uint16_t>(rest / 10);
    } while (rest != 0);
}

}  // namespace koz
