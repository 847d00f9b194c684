// encoder.h - the compressor: bytes in, the block stream the stub's decoder reads out.
//
// Hosted code (the packer). Each call is independent and keeps no shared state, so several
// files may be compressed on several threads at once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace koz::pack {

constexpr int MIN_LEVEL = 1;        // fastest
constexpr int DEFAULT_LEVEL = 6;
constexpr int MAX_LEVEL = 9;        // near-optimal parsing

// Compresses `size` bytes into a stream that decodes to exactly those bytes: no match runs
// past the end and none reaches before the first byte. `level` is MIN_LEVEL .. MAX_LEVEL.
std::vector<uint8_t> compress(const uint8_t* data, size_t size, int level);

}  // namespace koz::pack
