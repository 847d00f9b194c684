// stream_builder.h - writes compressed entry data field by field, for the decoder's tests.
//
// StreamBuilder puts numbers into a byte stream, most significant bit first, with no alignment.
// put_block lays out one whole block from what a test states: the three codes (as code
// lengths, or as a single value) and the literals and matches to send. The codes are the
// canonical ones the lengths define, so a test that gives lengths that are not a complete code
// gets exactly those (broken) codes written. Hosted test code; owns nothing static.
#pragma once

#include <stdint.h>

#include <optional>
#include <vector>

namespace koz::test {

class StreamBuilder {
public:
    // Appends the low `count` bits of `value` (0 .. 32 bits), the highest of them first.
    void put(uint32_t value, int count);
    // The bytes so far; a last partial byte is filled up with zero bits.
    std::vector<uint8_t> bytes() const;
    size_t bit_count() const { return bits_.size(); }

private:
    std::vector<bool> bits_;
};

// Canonical codes of a length array: shorter codes first, equal lengths in symbol order. Code
// of symbol s in codes[s] (right-aligned), 0 for an absent symbol. Over-full arrays get the
// codes that counting gives, cut to their lengths.
std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths);

// Lengths of a complete code over `symbols` (at least 2) of `symbol_count`, as flat as it
// gets: every symbol gets floor or ceil of log2(symbols.size()) bits.
std::vector<uint8_t> flat_lengths(const std::vector<int>& symbols, int symbol_count);

// One of the three codes of a block.
struct Code {
    std::vector<uint8_t> lengths;   // one per symbol (shorter vectors are padded with 0)
    int single = -1;                // >= 0: sent in the single-value form with this value
};

// A literal (0 .. 255) or a match of `length` (3 .. 256) at `gap` (0 .. 65535).
struct Item {
    uint16_t symbol;
    uint16_t gap;
};
inline Item literal(uint8_t byte) { return Item{byte, 0}; }
inline Item match(int length, int gap) { return Item{(uint16_t)(length + 253), (uint16_t)gap}; }

// One element of the literal/length code's lengths as the code-length code sends it: symbol
// 0 .. 18 and its extra bits (4 for symbol 1, 9 for symbol 2).
struct LengthOp {
    int symbol;
    int extra;
};

struct Block {
    Code codelen;                   // 19 symbols; empty lengths: made to fit what is sent
    Code litlen;                    // 510 symbols; empty lengths: flat over the symbols used
    Code gap;                       // 17 symbols; empty lengths: flat over the gap symbols used
    std::vector<Item> items;
    std::optional<uint32_t> symbol_count;   // written (mod 65536); default items.size()
    bool use_runs = true;           // code zero lengths as runs where they can
};

// The gap symbol of a gap, and its extra bits.
int gap_code(uint16_t gap);

// Code-length ops that send `lengths` (up to the last non-zero one); the count sent with them
// is the number of positions they cover.
std::vector<LengthOp> length_ops(const std::vector<uint8_t>& lengths, bool use_runs);

// Writes one block, every field in stream order. Fills in defaulted codes first.
void put_block(StreamBuilder& out, Block block);

// What a list of items decodes to, matches copied a byte at a time. Every gap must reach
// into what the items before it produced.
std::vector<uint8_t> expand(const std::vector<Item>& items);

}  // namespace koz::test
