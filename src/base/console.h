// console.h - the one output path of the stub, and the one way out of a run.
//
// Every character goes through print_text, one host write each, with a carriage return put
// before every line feed. The quiet flag silences everything, fatal messages included, but
// print_text still polls the input status so that Ctrl-C is noticed at every message and
// progress dot. Every end of a run passes exit_program, which runs exit_cleanup once it is
// installed. Owns no memory; reads and writes the run state.
#pragma once

#include <stdint.h>

#include "base/run_state.h"

namespace koz {

void print_text(const char* text);
// A name (an entry's path, the own path) as print_text would, but with every control byte
// shown as '?': a name from an archive must not steer the terminal.
void print_name(const char* name);

// Bytes below 0x20 and 0x7F. No DOS name holds them, and a terminal acts on them.
inline bool is_control_byte(char c) {
    uint8_t byte = static_cast<uint8_t>(c);
    return byte < 0x20 || byte == 0x7F;
}
void print_newline();
// Around the lines that report a fault: --quiet prints these alone, on standard error. The DOS
// program has no --quiet, and pays nothing for them.
inline void begin_error_text() {
#if !defined(KOZ_DOS)
    run_state.error_text = 1;
#endif
}
inline void end_error_text() {
#if !defined(KOZ_DOS)
    run_state.error_text = 0;
#endif
}
// Records the kind in run_state.fatal, prints its message on a line of its own and ends the
// run with status 2.
[[noreturn]] void fatal_error(FatalError kind);
// The text fatal_error prints for a kind; "" for none.
const char* fatal_message(FatalError kind);
void format_decimal(int16_t value, char* buffer);
// Characters before the terminating zero, at most 65535.
uint16_t text_length(const char* text);

// The one exit path: runs the exit handler once it is installed, then ends the process.
[[noreturn]] void exit_program(int status);
// Closes the output file if one is open and deletes it when it is unfinished.
void exit_cleanup();

}  // namespace koz
