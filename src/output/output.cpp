// output.cpp - write_output and the window it is mostly handed (see output.h).
//
// Owns window. Relies on the run state for test_only and the output handle.
#include "output/output.h"

#include "archive/crc32.h"
#include "base/console.h"
#include "host/dos.h"

namespace koz {

uint8_t window[WINDOW_SIZE];

void reset_window() { __builtin_memset(window, 0, sizeof window); }

void write_output(const uint8_t* buffer, uint16_t length) {
    // The CRC takes the bytes first, so a test run checks exactly what a real run would write.
    crc32_update(buffer, length);
    if (options.test_only) return;
    if (dos_write_file(output_state.output_handle, buffer, length) != length)
        fatal_error(FatalError::write_failed);
}

}  // namespace koz
