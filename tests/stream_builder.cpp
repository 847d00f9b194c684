// stream_builder.cpp - the test-side writer of compressed blocks (see stream_builder.h).
//
// Written straight from the stream layout and kept slow and plain: it is what the decoder's
// tests trust, so nothing in it is shared with the decoder.
#include "stream_builder.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace koz::test {

void StreamBuilder::put(uint32_t value, int count) {
    for (int bit = count - 1; bit >= 0; --bit) bits_.push_back((value >> bit) & 1);
}

std::vector<uint8_t> StreamBuilder::bytes() const {
    std::vector<uint8_t> out((bits_.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits_.size(); ++i)
        if (bits_[i]) out[i / 8] |= (uint8_t)(0x80 >> (i % 8));
    return out;
}

std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
    std::vector<uint32_t> codes(lengths.size(), 0);
    uint32_t code = 0;
    for (int length = 1; length <= 32; ++length) {
        for (size_t symbol = 0; symbol < lengths.size(); ++symbol)
            if (lengths[symbol] == length) codes[symbol] = code++ & ((1u << length) - 1);
        code <<= 1;
    }
    return codes;
}

std::vector<uint8_t> flat_lengths(const std::vector<int>& symbols, int symbol_count) {
    if (symbols.size() < 2) throw std::logic_error("a flat code needs two symbols");
    int depth = 0;
    while ((1u << depth) < symbols.size()) ++depth;
    size_t shorter = (1u << depth) - symbols.size();   // leaves one level up
    std::vector<uint8_t> lengths(symbol_count, 0);
    for (size_t i = 0; i < symbols.size(); ++i)
        lengths.at(symbols[i]) = (uint8_t)(i < shorter ? depth - 1 : depth);
    return lengths;
}

int gap_code(uint16_t gap) {
    int symbol = 0;
    while (gap >> symbol) ++symbol;
    return symbol;   // 0 for gap 0; else floor(log2(gap)) + 1
}

std::vector<LengthOp> length_ops(const std::vector<uint8_t>& lengths, bool use_runs) {
    int last = (int)lengths.size() - 1;
    while (last >= 0 && lengths[last] == 0) --last;
    std::vector<LengthOp> ops;
    for (int i = 0; i <= last;) {
        if (lengths[i] != 0) {
            ops.push_back({lengths[i] + 2, 0});
            ++i;
            continue;
        }
        int zeros = 0;
        while (i + zeros <= last && lengths[i + zeros] == 0) ++zeros;
        if (use_runs && zeros >= 20) {
            int take = std::min(zeros, 531);
            ops.push_back({2, take - 20});
            i += take;
        } else if (use_runs && zeros >= 3) {
            int take = std::min(zeros, 18);
            ops.push_back({1, take - 3});
            i += take;
        } else {
            ops.push_back({0, 0});
            ++i;
        }
    }
    return ops;
}

static int ops_positions(const std::vector<LengthOp>& ops) {
    int positions = 0;
    for (const LengthOp& op : ops)
        positions += op.symbol == 0 ? 1 : op.symbol == 1 ? op.extra + 3
                   : op.symbol == 2 ? op.extra + 20 : 1;
    return positions;
}

static std::vector<int> distinct(const std::vector<int>& values) {
    std::set<int> seen(values.begin(), values.end());
    return {seen.begin(), seen.end()};
}

// A code that no test stated: a single value when one symbol is sent (or none), else flat.
static void default_code(Code& code, const std::vector<int>& used, int symbol_count) {
    if (!code.lengths.empty() || code.single >= 0) return;
    std::vector<int> symbols = distinct(used);
    if (symbols.size() < 2)
        code.single = symbols.empty() ? 0 : symbols[0];
    else
        code.lengths = flat_lengths(symbols, symbol_count);
}

// A length in the small form: 3 bits up to 6; from 7 on, 111, then one 1 bit for each step
// above 7, then a closing 0 (none for 20, whose ones reach the end of the 16-bit look-ahead).
static void put_small_length(StreamBuilder& out, int length) {
    if (length < 7) {
        out.put(length, 3);
        return;
    }
    out.put(7, 3);
    for (int i = 7; i < length; ++i) out.put(1, 1);
    if (length < 20) out.put(0, 1);
}

// The small form of the code-length code (zero_run_after 3) and of the gap code (none).
static void put_small_code(StreamBuilder& out, const Code& code, int symbol_count,
                           int zero_run_after) {
    if (code.single >= 0) {
        out.put(0, 5);                            // count 0: single-value form
        out.put(code.single, 5);                  // the value
        return;
    }
    std::vector<uint8_t> lengths = code.lengths;
    lengths.resize(std::max<size_t>(lengths.size(), symbol_count), 0);
    int last = (int)lengths.size() - 1;
    while (last >= 0 && lengths[last] == 0) --last;
    int count = std::max(last + 1, 1);
    out.put(count, 5);                            // count of positions sent
    for (int i = 0; i < count;) {
        put_small_length(out, lengths.at(i));     // one length
        ++i;
        if (i == zero_run_after) {
            int zeros = 0;
            while (zeros < 3 && i + zeros < (int)lengths.size() && lengths[i + zeros] == 0)
                ++zeros;
            out.put(zeros, 2);                    // zero run after the third length
            i += zeros;
        }
    }
}

static void put_code(StreamBuilder& out, const std::vector<uint32_t>& codes,
                     const std::vector<uint8_t>& lengths, int symbol) {
    if (lengths.at(symbol) == 0) throw std::logic_error("symbol has no code");
    out.put(codes[symbol], lengths[symbol]);
}

void put_block(StreamBuilder& out, Block block) {
    std::vector<int> litlen_used, gap_used;
    for (const Item& item : block.items) {
        litlen_used.push_back(item.symbol);
        if (item.symbol >= 256) gap_used.push_back(gap_code(item.gap));
    }
    default_code(block.litlen, litlen_used, 510);
    default_code(block.gap, gap_used, 17);
    std::vector<LengthOp> ops;   // the literal/length lengths as code-length symbols
    if (block.litlen.single < 0) {
        block.litlen.lengths.resize(510, 0);
        ops = length_ops(block.litlen.lengths, block.use_runs);
    }
    std::vector<int> ops_used;
    for (const LengthOp& op : ops) ops_used.push_back(op.symbol);
    default_code(block.codelen, ops_used, 19);   // no ops: the single value 0

    uint32_t symbol_count = block.symbol_count.value_or((uint32_t)block.items.size());
    out.put(symbol_count & 0xFFFF, 16);           // symbols in the block; 0 means 65536

    put_small_code(out, block.codelen, 19, 3);    // the code-length code

    if (block.litlen.single >= 0) {               // the literal/length code
        out.put(0, 9);                            //   count 0: single-value form
        out.put(block.litlen.single, 9);          //   the value
    } else {
        out.put(ops_positions(ops), 9);           //   count of positions sent
        std::vector<uint8_t> cl_lengths = block.codelen.lengths;
        cl_lengths.resize(19, 0);
        std::vector<uint32_t> cl_codes = canonical_codes(cl_lengths);
        for (const LengthOp& op : ops) {
            if (block.codelen.single < 0) put_code(out, cl_codes, cl_lengths, op.symbol);
            if (op.symbol == 1) out.put(op.extra, 4);   // run of extra + 3 zeros
            if (op.symbol == 2) out.put(op.extra, 9);   // run of extra + 20 zeros
        }
    }

    put_small_code(out, block.gap, 17, -1);       // the gap code

    std::vector<uint32_t> litlen_codes = canonical_codes(block.litlen.lengths);
    std::vector<uint8_t> gap_lengths = block.gap.lengths;
    gap_lengths.resize(17, 0);
    std::vector<uint32_t> gap_codes = canonical_codes(gap_lengths);
    for (const Item& item : block.items) {
        if (block.litlen.single < 0)
            put_code(out, litlen_codes, block.litlen.lengths, item.symbol);   // literal/length
        if (item.symbol < 256) continue;
        int symbol = gap_code(item.gap);
        if (block.gap.single < 0) put_code(out, gap_codes, gap_lengths, symbol);   // gap symbol
        if (symbol > 1) out.put(item.gap - (1u << (symbol - 1)), symbol - 1);       // extra bits
    }
}

std::vector<uint8_t> expand(const std::vector<Item>& items) {
    std::vector<uint8_t> out;
    for (const Item& item : items) {
        if (item.symbol < 256) {
            out.push_back((uint8_t)item.symbol);
            continue;
        }
        if (item.gap >= out.size()) throw std::logic_error("match reaches before the entry");
        for (int i = 0; i < item.symbol - 253; ++i) out.push_back(out[out.size() - item.gap - 1]);
    }
    return out;
}

}  // namespace koz::test
