// decode.h - the decompressor's entry point.
//
// Owns decoder, its one record (2 bytes). The decoder fills the output unit's window (output/output.h) and hands it on through
// write_output.
#pragma once

#include <stdint.h>

namespace koz {

// The decoder's own state between symbols.
struct DecoderState {
    uint16_t block_symbols_left;   // literal/length symbols still to come; 0 starts a block
};

extern DecoderState decoder;

void reset_decoder();

// Decodes the current entry's compressed data from archive_handle into write_output.
void decode_entry();

}  // namespace koz
