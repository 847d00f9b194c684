// extract.h - turning one entry into a file or directory, or only checking it (-t).
//
// Owns OutputState, which the exit handler reads to close and delete an unfinished file.
#pragma once

#include <stdint.h>

namespace koz {

struct OutputState {
    int16_t output_handle;    // 0 when no output file is open
    uint8_t in_progress;      // set from creation until the file is closed, dated and flagged
};

extern OutputState output_state;

int16_t extract_entry();
void write_output(const uint8_t* buffer, uint16_t length);
void copy_stored();
void skip_entry(const char* message);

}  // namespace koz
