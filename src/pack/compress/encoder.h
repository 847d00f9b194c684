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

// Takes the stream of compress_to piece by piece as it is made (at most a chunk of input's
// worth at a time), so that neither the whole output nor the whole input need stay in memory.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    // The next bytes of the stream.
    virtual void put(const uint8_t* bytes, size_t size) = 0;
    // The input up to `position` is parsed; from now on matches reach back at most
    // WINDOW_SIZE bytes before it, so input before that may be let go (pages of a mapped file
    // are read again if they are ever touched).
    virtual void parsed(size_t position) { (void)position; }
};

// compress, handing the stream to `sink` as it is made: the same bytes in the same order.
void compress_to(const uint8_t* data, size_t size, int level, StreamSink& sink);

}  // namespace koz::pack
