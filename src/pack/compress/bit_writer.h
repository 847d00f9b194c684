// bit_writer.h - appends bit fields to a byte vector, most significant bit of each byte first.
//
// The stub reads its compressed data as one unaligned bit stream, first bit in bit 7 of the
// first byte, so fields are packed high to low with no padding between them; only the very
// end is padded with zero bits to a whole byte. Owns the growing output vector only; no static
// memory, so any number of writers may run on several threads.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <utility>
#include <vector>

namespace koz::pack {

class BitWriter {
public:
    // Writes the low `count` bits of `value` (count 0 .. 32), the highest of them first.
    void put(uint32_t value, int count) {
        // Fewer than 32 bits wait in the accumulator between calls, so 32 more always fit;
        // whole 32-bit words leave it at once.
        accumulator_ = (accumulator_ << count) | (value & mask(count));
        pending_ += count;
        if (pending_ >= 32) {
            pending_ -= 32;
            uint32_t word = static_cast<uint32_t>(accumulator_ >> pending_);
            uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                                static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
            bytes_.insert(bytes_.end(), bytes, bytes + 4);
        }
    }

    uint64_t bit_count() const { return (handed_over_ + bytes_.size()) * 8u + pending_; }

    // The whole bytes written since the last hand_over; the pending bits are not among them.
    // A caller that streams the output takes these and calls hand_over, so the writer never
    // holds more than what came since.
    const std::vector<uint8_t>& whole_bytes() const { return bytes_; }
    void hand_over() {
        handed_over_ += bytes_.size();
        bytes_.clear();
    }

    // Pads the last byte with zero bits and hands over the bytes not yet handed over; the
    // writer is empty after.
    std::vector<uint8_t> finish() {
        while (pending_ >= 8) {
            pending_ -= 8;
            bytes_.push_back(static_cast<uint8_t>(accumulator_ >> pending_));
        }
        if (pending_ > 0) bytes_.push_back(static_cast<uint8_t>(accumulator_ << (8 - pending_)));
        pending_ = 0;
        accumulator_ = 0;
        return std::move(bytes_);
    }

    void reserve(size_t bytes) { bytes_.reserve(bytes); }

private:
    static uint64_t mask(int count) { return (uint64_t{1} << count) - 1; }

    std::vector<uint8_t> bytes_;
    uint64_t handed_over_ = 0;  // bytes taken away by hand_over
    uint64_t accumulator_ = 0;  // the last `pending_` bits are not yet in bytes_
    int pending_ = 0;           // 0 .. 31 between calls
};

}  // namespace koz::pack
