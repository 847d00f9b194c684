// bit_input.cpp - reading an entry's compressed data as bits (see bit_input.h for the state).
//
// Owns upcoming_bits, feed_byte, feed_bits_left and the 8192-byte input_buffer. Bits move a
// whole byte at a time: a skip shifts the look-ahead once and then ORs in as many bytes as it
// needs. A byte is taken only when the look-ahead needs it, and the file is read only when a
// byte is needed and the buffer is empty, so the reads follow the decoder's progress exactly.
#include "decode/bit_input.h"

#include "base/console.h"
#include "base/run_state.h"
#include "host/dos.h"

namespace koz {

uint16_t upcoming_bits;
uint8_t feed_byte;
uint8_t feed_bits_left;
uint8_t input_buffer[INPUT_BUFFER_SIZE];
uint16_t input_next;
int16_t input_left;

// The next byte of the entry's data, or 0 once the data is used up. Bytes waiting in the buffer
// are never more than those left to take, so they are looked at first.
static uint8_t next_data_byte() {
    int32_t& data_left = entry_header.compressed_size;
    if (input_left <= 0) {
        if (data_left == 0) return 0;
        // Unsigned, so that a size outside 0 .. 2^31 - 1 can never ask for more than the buffer.
        uint16_t want = (uint32_t)data_left < INPUT_BUFFER_SIZE ? (uint16_t)data_left
                                                                : (uint16_t)INPUT_BUFFER_SIZE;
        int32_t got = dos_read_file(archive_handle, input_buffer, want);
        if (got < 0) fatal_error(FatalError::read_failed);
        input_next = 0;
        input_left = (int16_t)got;
        if (got == 0) {
            // The archive file ends inside the entry's data: nothing more will come, so the
            // rest of the stream is zeros (the CRC check rejects the entry) and the file is
            // not asked again for every further byte.
            data_left = 0;
            return 0;
        }
    }
    --input_left;
    data_left = (int32_t)((uint32_t)data_left - 1);
    return input_buffer[input_next++];
}

void start_bit_input() {
    input_left = 0;
    upcoming_bits = 0;
    feed_byte = 0;
    feed_bits_left = 0;
    skip_bits(16);
}

void skip_bits(uint8_t count) {
    // int arithmetic: a shift by 16 leaves 0 once cut back to 16 bits.
    uint16_t bits = (uint16_t)(upcoming_bits << count);
    uint8_t left = feed_bits_left;
    while (count > left) {
        // The rest of the current byte moves into place (its bits already in the look-ahead
        // land on themselves), then the next byte is taken.
        count -= left;
        bits |= (uint16_t)(feed_byte << count);
        feed_byte = next_data_byte();
        left = 8;
    }
    left -= count;
    feed_bits_left = left;
    upcoming_bits = bits | (uint16_t)(feed_byte >> left);
}

uint16_t take_bits(uint8_t count) {
    uint16_t value = (uint16_t)(upcoming_bits >> (16 - count));
    skip_bits(count);
    return value;
}

void finish_bit_input() {
    // Bytes not yet read from the file: those not yet taken, less those waiting in the buffer
    // (never more than those, as no refill asks for more than are left). Unsigned, so that a
    // size outside 0 .. 2^31 - 1 cannot overflow; such a size never moves the position back.
    int32_t unread = (int32_t)((uint32_t)entry_header.compressed_size - (uint16_t)input_left);
    if (unread > 0) dos_move_pointer(archive_handle, unread, SEEK_FROM_CURRENT);
    entry_header.compressed_size = 0;
    input_left = 0;
}

}  // namespace koz
