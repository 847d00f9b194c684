// bit_input.cpp - reading an entry's compressed data as bits (see bit_input.h for the state).
//
// Owns bit_input: the look-ahead, the count of data left and the 8192-byte buffer. The compact form moves bits a whole byte
// at a time: a skip shifts the look-ahead once and then ORs in as many bytes as it needs. The
// fast form keeps up to 64 bits and refills them eight bytes at a time. Either way the file is
// read only when the look-ahead needs a byte and the buffer is empty, so the reads follow the
// decoder's progress exactly.
#include "decode/bit_input.h"

#include "base/console.h"
#include "base/run_state.h"
#include "host/dos.h"

namespace koz {

BitInput bit_input;

void reset_bit_input() { __builtin_memset(&bit_input, 0, sizeof bit_input); }

// Reads the next piece of the entry's data into the buffer when the buffer is used up;
// false once no byte will come any more. Bytes waiting in the buffer are never more than those
// left to take, so they are looked at first.
static bool buffer_has_data() {
    int32_t& data_left = bit_input.data_left;
    if (bit_input.left > 0) return true;
    if (data_left == 0) return false;
    // Unsigned, so that a size outside 0 .. 2^31 - 1 can never ask for more than the buffer.
    uint16_t want = (uint32_t)data_left < INPUT_BUFFER_SIZE ? (uint16_t)data_left
                                                            : (uint16_t)INPUT_BUFFER_SIZE;
    int32_t got = dos_read_file(archive_handle, bit_input.buffer, want);
    if (got < 0) fatal_error(FatalError::read_failed);
    bit_input.next = 0;
    bit_input.left = (int16_t)got;
    if (got == 0) {
        // The archive file ends inside the entry's data: nothing more will come, so the rest
        // of the stream is zeros (the CRC check rejects the entry) and the file is not asked
        // again for every further byte.
        data_left = 0;
        return false;
    }
    return true;
}

#if KOZ_FAST_PATHS

void refill_bits() {
    BitInput& in = bit_input;
    if (in.left >= 8) {
        refill_word(in.bits, in.count);
        return;
    }
    while (in.count <= 56) {
        // The file is asked only for a byte the look-ahead needs, as the compact form does.
        if (in.left <= 0 && (in.count >= 16 || !buffer_has_data())) {
            if (in.count < 16) in.count = 64;   // past the data: the zeros already there
            return;
        }
        in.bits |= (uint64_t)in.buffer[in.next++] << (56 - in.count);
        in.count += 8;
        --in.left;
        in.data_left = (int32_t)((uint32_t)in.data_left - 1);
    }
}

void start_bit_input() {
    bit_input.data_left = entry_header.compressed_size;
    bit_input.left = 0;
    bit_input.bits = 0;
    bit_input.count = 0;
    refill_bits();
}

#else

// The next byte of the entry's data, or 0 once the data is used up.
static uint8_t next_data_byte() {
    if (!buffer_has_data()) return 0;
    --bit_input.left;
    bit_input.data_left = (int32_t)((uint32_t)bit_input.data_left - 1);
    return bit_input.buffer[bit_input.next++];
}

void start_bit_input() {
    bit_input.data_left = entry_header.compressed_size;
    bit_input.left = 0;
    bit_input.upcoming = 0;
    bit_input.feed_byte = 0;
    bit_input.feed_bits_left = 0;
    skip_bits(16);
}

void skip_bits(uint8_t count) {
    // int arithmetic: a shift by 16 leaves 0 once cut back to 16 bits.
    uint16_t bits = (uint16_t)(bit_input.upcoming << count);
    uint8_t left = bit_input.feed_bits_left;
    while (count > left) {
        // The rest of the current byte moves into place (its bits already in the look-ahead
        // land on themselves), then the next byte is taken.
        count -= left;
        bits |= (uint16_t)(bit_input.feed_byte << count);
        bit_input.feed_byte = next_data_byte();
        left = 8;
    }
    left -= count;
    bit_input.feed_bits_left = left;
    bit_input.upcoming = bits | (uint16_t)(bit_input.feed_byte >> left);
}

#endif

uint16_t take_bits(uint8_t count) {
    uint16_t value = (uint16_t)(look_ahead() >> (16 - count));
    skip_bits(count);
    return value;
}

void finish_bit_input() {
    // Bytes not yet read from the file: those not yet taken, less those waiting in the buffer
    // (never more than those, as no refill asks for more than are left). Unsigned, so that a
    // size outside 0 .. 2^31 - 1 cannot overflow; such a size never moves the position back.
    int32_t unread = (int32_t)((uint32_t)bit_input.data_left - (uint16_t)bit_input.left);
    if (unread > 0) dos_move_pointer(archive_handle, unread, SEEK_FROM_CURRENT);
    bit_input.data_left = 0;
    bit_input.left = 0;
}

}  // namespace koz
