// console.cpp - print_text and the few routines built on it.
//
// Owns no memory. Relies on the options record of the driver (quiet) and on the exit path.
// Output is deliberately unbuffered, one host write per character: the input-status poll at
// the top of every print_text is what lets Ctrl-C end a long extraction between two dots.
#include "driver/console.h"

#include "driver/driver.h"
#include "host/dos.h"

namespace koz {

void print_text(const char* text) {
    // Polled before the quiet test so that a quiet run still notices Ctrl-C.
    dos_input_status();
    if (options.quiet) return;
    for (; *text != 0; ++text) {
        // Every line feed gets its carriage return, even when the text already carries one.
        if (*text == '\n') dos_write_file(STDOUT_HANDLE, "\r", 1);
        dos_write_file(STDOUT_HANDLE, text, 1);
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

void fatal_error(const char* message) {
    print_newline();
    print_text(message);
    print_newline();
    exit_program(2);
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
