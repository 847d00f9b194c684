// reader.h - finding the archive in the own file, reading and verifying headers.
//
// Owns the 2600-byte header_buffer. Reads through archive_handle and fills entry_header, both
// records of the run state.
#pragma once

#include <stdint.h>

#include "base/run_state.h"

namespace koz {

extern uint8_t header_buffer[MAX_HEADER_SIZE];

void reset_header_buffer();

// Reads up to count bytes of the own file into buffer and returns how many came. Fewer than
// `least` (a failed read always) end the run with "Can't read file!  Damaged file?".
uint16_t read_archive(void* buffer, uint16_t count, uint16_t least);
uint16_t read_word();
uint32_t read_dword();
uint16_t read_with_crc(uint8_t* buffer, uint16_t count);
void locate_archive();
int16_t read_header();

// Turns every '/' of a path into '\', the separator of the names the core works with.
void to_backslashes(char* path);

}  // namespace koz
