// fuzz_stub_stream.cpp - fuzz target: the stubs' packed stream (src/pack/exe/stub_stream.h).
//
// The first byte chooses: even, the rest is an image to pack, through the call/jump filter at
// an address made of the byte, which must unpack to exactly itself; odd, the rest is a stream
// (after two little-endian bytes whose low 12 bits are the size, so that repacking stays fast)
// that the reference unpacker must refuse or decode to exactly the size asked for, and
// whatever it decodes must pack and unpack back again.
#include <stdint.h>
#include <stdlib.h>

#include "pack/exe/stub_stream.h"
#include "stub_unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    using koz::pack::Bytes;
    if (data[0] % 2 == 0) {
        const Bytes image(data + 1, data + size);
        const uint32_t base = uint32_t{data[0]} << 20;
        Bytes back;
        if (!koz::pack::unpack_code(koz::pack::pack_code(image, base), image.size(), base, back) ||
            back != image)
            abort();
        return 0;
    }
    if (size < 3) return 0;
    const size_t wanted = data[1] | (data[2] & 0x0F) << 8;
    const Bytes stream(data + 3, data + size);
    Bytes out;
    if (!koz::pack::stream_unpack(stream, wanted, out)) return 0;
    if (out.size() != wanted) abort();
    Bytes again;
    if (!koz::pack::stream_unpack(koz::pack::stream_pack(out), out.size(), again) || again != out)
        abort();
    return 0;
}
