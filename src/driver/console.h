// console.h - the one output path of the stub: text to standard output, fatal errors.
//
// Every character goes through print_text, one host write each, with a carriage return put
// before every line feed. The quiet flag silences everything, fatal messages included, but
// print_text still polls the input status so that Ctrl-C is noticed at every message and
// progress dot. Owns no memory.
#pragma once

#include <stdint.h>

namespace koz {

void print_text(const char* text);
void print_newline();
[[noreturn]] void fatal_error(const char* message);
void format_decimal(int16_t value, char* buffer);
// Characters before the terminating zero, at most 65535.
uint16_t text_length(const char* text);

}  // namespace koz
