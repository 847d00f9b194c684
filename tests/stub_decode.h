// stub_decode.h - runs a compressed stream through the stub's own decoder, in-process.
//
// The stream goes to a temporary file that stands in for the archive; decode_entry reads it
// through the host layer exactly as the stub would and writes the result to a second file.
// Uses (and leaves changed) the core's module-level state: the entry header, the options,
// the output state and running_crc.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace koz::test {

struct StubDecodeResult {
    std::vector<uint8_t> bytes;
    uint32_t crc = 0;              // CRC-32 of what the decoder produced
    int32_t unread = 0;            // compressed bytes the decoder left unread
    bool terminated = false;       // the decoder ended the run (a fatal error)
};

StubDecodeResult stub_decode(const std::vector<uint8_t>& stream, size_t original_size);

}  // namespace koz::test
