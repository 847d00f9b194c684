// reader.h - finding the archive in the own file, reading and verifying headers, the entry loop.
//
// Owns archive_handle, the 2600-byte header_buffer and the EntryHeader of the header last
// read (with its 512-byte name and 2048-byte comment).
#pragma once

#include <stdint.h>

#include "archive/format.h"

namespace koz {

struct EntryHeader {
    uint16_t header_size;
    uint8_t fixed_size;
    uint8_t flags;
    uint16_t method;
    uint16_t file_type;
    uint32_t timestamp;         // low half DOS time, high half DOS date
    int32_t compressed_size;    // also the count of data bytes not yet consumed
    int32_t original_size;
    uint32_t data_crc;
    uint16_t attributes;
    uint32_t header_crc;
    char name[NAME_BUFFER_SIZE];
    char comment[COMMENT_BUFFER_SIZE];
};

extern int16_t archive_handle;
extern uint8_t header_buffer[MAX_HEADER_SIZE];
extern EntryHeader entry_header;

// Reads up to count bytes of the own file into buffer and returns how many came. Fewer than
// `least` (a failed read always) end the run with "Can't read file!  Damaged file?".
uint16_t read_archive(void* buffer, uint16_t count, uint16_t least);
uint16_t read_word();
uint32_t read_dword();
uint16_t read_with_crc(uint8_t* buffer, uint16_t count);
void locate_archive();
int16_t read_header();
void process_archive();

}  // namespace koz
