// reference_decoder.h - a slow, plain decoder of the compressed stream for the tests.
//
// Written apart from the stub's decoder and as simply as possible (one bit at a time, codes
// found by walking the canonical order), so that it can check the encoder on its own and
// check that the two decoders agree. Unlike the stub it rejects everything that well-formed
// data never holds, and it reports what the stream used, so a test can see that a case
// really exercised the form it was written for.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace koz::test {

struct ReferenceStats {
    int blocks = 0;
    int full_blocks = 0;     // blocks of 65536 symbols (count field 0)
    int longest_code = 0;    // longest literal/length code seen
    int single_litlen = 0;   // blocks with a single-value literal/length code
    int single_gap = 0;      // ... gap code
    int single_codelen = 0;  // ... code-length code
    uint32_t longest_distance = 0;
    uint64_t matches = 0;
};

struct ReferenceResult {
    std::vector<uint8_t> bytes;
    std::string error;  // empty when the stream is well formed
    ReferenceStats stats;
};

// Decodes `original_size` bytes from the stream. The stream must also end within the byte
// that holds the last bit decoded.
ReferenceResult reference_decode(const std::vector<uint8_t>& stream, size_t original_size);

}  // namespace koz::test
