// output.h - where an entry's bytes go: the CRC, then the output file unless only testing.
//
// Owns window (WINDOW_SIZE = 26624 bytes): the decoder's history and output buffer, and the
// stored copy's transfer buffer (the two never use it at the same time). Both hand their bytes
// to write_output, so neither knows the other.
#pragma once

#include <stdint.h>

#include "base/format.h"

namespace koz {

extern uint8_t window[WINDOW_SIZE];

// Zeroes the window, as the start-up does: a run starts with no history of another's.
void reset_window();

// Folds length bytes (1 .. WINDOW_SIZE) into running_crc and, unless test_only is set, writes
// them to the output file; a failed or short write ends the run ("Can't write file!  Disk
// full?").
void write_output(const uint8_t* buffer, uint16_t length);

}  // namespace koz
