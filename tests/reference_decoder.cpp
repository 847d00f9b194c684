// reference_decoder.cpp - see reference_decoder.h. Static memory: none.
#include "reference_decoder.h"

#include <stdexcept>

namespace koz::test {
namespace {

// The farthest back a match may reach in the output.
constexpr int WINDOW = 26624;

// Only this type is caught in `reference_decode` and turned into `result.error`; any other
// exception passes through to the caller.
struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads bits most significant first within each byte: byte 0x80 at bit position 0 gives 1. It
// holds a reference, so the stream must outlive it.
struct Bits {
    const std::vector<uint8_t>& data;
    uint64_t position = 0;  // in bits

    // Zero bits past the end, as the stub supplies them.
    int bit() {
        uint64_t byte = position >> 3;
        int value = byte < data.size() ? (data[byte] >> (7 - (position & 7))) & 1 : 0;
        ++position;
        return value;
    }
    // The first bit read ends up as the highest bit of the value: the bits 1, 0, 1 give 5.
    uint32_t take(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 1 | bit();
        return v;
    }
};

// Either one length per symbol, or `single` set, in which case decoding reads no bits at all.
struct Code {
    std::vector<int> lengths;
    int single = -1;  // the value of the single-value form

    // Canonical decoding by walking codes in order: after each bit, see whether the code so
    // far is one of the codes of that length.
    int decode(Bits& in) const {
        if (single >= 0) return single;
        // `first` is the first canonical code of the current length, and symbols of one length get
        // consecutive codes in symbol order. Example with lengths {1,2,2}: bit 0 gives symbol 0.
        // Bit 1 matches nothing, so `first` becomes 2 and `code` becomes 2; a further 0 gives
        // symbol 1 and a 1 gives symbol 2.
        int code = 0;
        int first = 0;
        for (int len = 1; len <= 16; ++len) {
            code |= in.bit();
            int count = 0;
            for (size_t s = 0; s < lengths.size(); ++s) {
                if (lengths[s] != len) continue;
                if (code - first == count) return static_cast<int>(s);
                ++count;
            }
            first = (first + count) << 1;
            code <<= 1;
        }
        throw Bad("no code matches");
    }

    // Each length l counts for 2^(16-l) of 65536, and a complete code fills exactly that. For
    // {1,2,2}: 32768 + 16384 + 16384.
    void check_complete() const {
        uint32_t sum = 0;
        for (int len : lengths) {
            if (len > 16) throw Bad("length above 16");
            if (len) sum += 1u << (16 - len);
        }
        if (sum != 65536) throw Bad("incomplete or oversubscribed code");
    }
};

// A 5-bit count of 0 selects the single-value form. Otherwise lengths are read for the first
// `count` symbols, and the rest stay 0. After the `zero_run_after`-th length, a 2-bit count of
// zero lengths is skipped; -1 never matches, so the gap code has no such run.
Code read_small(Bits& in, int symbols, int zero_run_after, int& singles) {
    Code code;
    int count = static_cast<int>(in.take(5));
    if (count == 0) {
        code.single = static_cast<int>(in.take(5));
        if (code.single >= symbols) throw Bad("single value out of range");
        ++singles;
        return code;
    }
    if (count > symbols) throw Bad("small count above the symbol count");
    code.lengths.assign(symbols, 0);
    int i = 0;
    while (i < count) {
        int v = static_cast<int>(in.take(3));
        // A 7 is extended by one for each following 1 bit, up to a 0: 111 then 1, 1, 0 gives 9.
        if (v == 7)
            while (in.bit()) ++v;
        if (v > 16) throw Bad("small length above 16");
        code.lengths[i++] = v;
        if (i == zero_run_after) {
            int k = static_cast<int>(in.take(2));
            if (i + k > symbols) throw Bad("zero run past the end");
            i += k;
        }
    }
    code.check_complete();
    return code;
}

}  // namespace

ReferenceResult reference_decode(const std::vector<uint8_t>& stream, size_t original_size) {
    ReferenceResult result;
    Bits in{stream};
    try {
        std::vector<uint8_t>& out = result.bytes;
        ReferenceStats& stats = result.stats;
        while (out.size() < original_size) {
            uint32_t symbols = in.take(16);
            // The 16-bit count field holds 65536 as 0.
            if (symbols == 0) {
                symbols = 65536;
                ++stats.full_blocks;
            }
            ++stats.blocks;
            Code codelen = read_small(in, 19, 3, stats.single_codelen);
            Code litlen;
            int count = static_cast<int>(in.take(9));
            if (count == 0) {
                litlen.single = static_cast<int>(in.take(9));
                if (litlen.single >= 510) throw Bad("single literal/length value out of range");
                ++stats.single_litlen;
            } else {
                if (count > 510) throw Bad("literal/length count above 510");
                litlen.lengths.assign(510, 0);
                int i = 0;
                while (i < count) {
                    // Code-length symbol 0 is one zero length. Symbol 1 is a run of 3 to 18 zeros
                    // (4 extra bits), and symbol 2 is a run of 20 to 531 zeros (9 extra bits).
                    // Symbols from 3 up give the length c - 2.
                    int c = codelen.decode(in);
                    int run = 1;
                    int value = 0;
                    if (c == 1)
                        run = static_cast<int>(in.take(4)) + 3;
                    else if (c == 2)
                        run = static_cast<int>(in.take(9)) + 20;
                    else if (c >= 3)
                        value = c - 2;
                    if (i + run > 510) throw Bad("length run past the end");
                    for (int k = 0; k < run; ++k) litlen.lengths[i++] = value;
                }
                litlen.check_complete();
                for (int len : litlen.lengths)
                    if (len > stats.longest_code) stats.longest_code = len;
            }
            Code gap = read_small(in, 17, -1, stats.single_gap);
            for (uint32_t n = 0; n < symbols; ++n) {
                if (out.size() >= original_size) throw Bad("block holds symbols past the end");
                int s = litlen.decode(in);
                if (s < 256) {
                    out.push_back(static_cast<uint8_t>(s));
                    continue;
                }
                // Symbols 256 to 509 are match lengths 3 to 256.
                size_t length = static_cast<size_t>(s - 253);
                int g = gap.decode(in);
                // Gap symbol 0 means gap 0; otherwise the gap is 2^(g-1) plus g-1 extra bits. For
                // g=4 with extra bits 5, the gap is 8+5=13 and the distance 14. For g=1 there are
                // no extra bits and the gap is 1.
                uint32_t gap_value = g == 0 ? 0 : (1u << (g - 1)) + in.take(g - 1);
                size_t distance = gap_value + 1;
                if (distance > WINDOW) throw Bad("distance beyond the window");
                if (distance > out.size()) throw Bad("match reaches before the first byte");
                if (out.size() + length > original_size) throw Bad("match runs past the end");
                if (distance > stats.longest_distance)
                    stats.longest_distance = static_cast<uint32_t>(distance);
                ++stats.matches;
                // Copying byte by byte lets a match overlap its own output: distance 1 with length
                // 5 repeats the last byte five times.
                for (size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
            }
        }
        // Rounds the bits used up to whole bytes; any byte left after the last bit counts as an
        // error.
        uint64_t used_bytes = (in.position + 7) / 8;
        if (used_bytes != stream.size()) throw Bad("stream length does not end at the last bit");
    } catch (const Bad& e) {
        result.error = e.what();
    }
    return result;
}

}  // namespace koz::test
