// decode.h - the decompressor's entry point and the window it shares with the stored copy.
//
// `window` is the 26624-byte history and output buffer of the decoder; the stored copy borrows
// it as a transfer buffer (never while a decode runs).
#pragma once

#include <stdint.h>

#include "archive/format.h"

namespace koz {

extern uint8_t window[WINDOW_SIZE];

// Decodes the current entry's compressed data from archive_handle into write_output.
void decode_entry();

}  // namespace koz
