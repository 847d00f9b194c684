// decode.h - the decompressor's entry point.
//
// The decoder fills the output unit's window (output/output.h) and hands it on through
// write_output.
#pragma once

namespace koz {

// Decodes the current entry's compressed data from archive_handle into write_output.
void decode_entry();

}  // namespace koz
