// stub_stream.h - the packed stream that both stubs unpack themselves from (hosted code, run at
// build time), its optimal parser and the call filter. The tests' reference unpacker is in
// tests/stub_unpack.h.
//
// The stream is a sequence of items that together give `size` bytes; it has no header and no
// end mark, since both loaders know the size. Bits and bytes share one stream: a flag byte is
// taken when the first of its eight bits is needed (most significant bit first), a literal or
// an offset's low byte when it is needed. A number n >= 1 is written as its binary digits
// after the leading 1, each behind a 1 bit, then a 0 bit ("gamma": 1 is "0", 2 is "100", 3 is
// "110", 4 is "10100", ...). The state is the last offset (1 at the start) and whether the
// last item was a literal.
//
//     0  byte                        a literal
//     1  1  gamma(length)            after a literal only: a match at the last offset
//     1  [0] gamma(high)  byte  gamma(length - 1)
//                                    a match at a new offset, ((high - 1) << 8 | byte) + 1;
//                                    the [0] is there only after a literal
//
// A match copies byte by byte, so it may overlap its own output. The loaders add a filter
// for x86 code on top (`filter_calls`): the 32-bit operand of every E8 byte (call) found
// scanning forward, from the start of the image to its last five bytes, has the operand's own
// address (`base` + its index) added before packing and taken off after unpacking; the scan
// resumes behind the operand. Calls to one routine from many places become the same four
// bytes. (Jumps, E9, were measured too: converting them made both images larger.)
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace koz::pack {

using Bytes = std::vector<uint8_t>;

// The choices the format's design was measured with; the shipped format is the default.
struct StreamChoices {
    bool repeat_offset = true;   // the "1 1" item
    int offset_low_bits = 8;     // the offset's low part, written as raw bits (8: a byte)
    int arrivals = 8;            // states the parser keeps per position (1: one state)
};

// What the 16-bit loader can hold: the offset's high part less 1 in a byte, lengths in a word.
constexpr size_t STREAM_MAX_OFFSET = 65536;
constexpr size_t STREAM_MAX_LENGTH = 65535;

// The shortest stream for `data` that the parser finds: a forward optimal parse over the
// exact bit costs, keeping `arrivals` states (last offset, last item) per position.
Bytes stream_pack(const Bytes& data, const StreamChoices& choices = {});

// The call filter: `forward` before packing, `inverse` after unpacking.
void filter_calls_forward(Bytes& image, uint32_t base);
void filter_calls_inverse(Bytes& image, uint32_t base);

// What both loaders carry: `image` through the filter (addresses from `base`), packed.
Bytes pack_code(const Bytes& image, uint32_t base);

}  // namespace koz::pack
