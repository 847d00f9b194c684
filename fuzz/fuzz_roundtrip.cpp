// fuzz_roundtrip.cpp - fuzz target: the packer's round trip.
//
// The first byte chooses the level, the rest is the file. The encoder's stream must decode,
// through the stub's own decoder, to exactly the file, with the CRC of the file and with the
// archive position just behind the stream; the tests' reference decoder must accept the
// stream as well formed and agree.
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "decode_harness.h"
#include "pack/compress/encoder.h"
#include "reference_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    using koz::pack::MAX_LEVEL;
    using koz::pack::MIN_LEVEL;
    const int level = MIN_LEVEL + data[0] % (MAX_LEVEL - MIN_LEVEL + 1);
    const std::vector<uint8_t> file(data + 1, data + size);
    const std::vector<uint8_t> stream = koz::pack::compress(file.data(), file.size(), level);
    const koz::test::DecodeResult stub =
        koz::test::run_decode(stream, static_cast<int32_t>(file.size()));
    if (stub.status || stub.output != file || !stub.at_next_header ||
        stub.crc != koz::test::reference_crc32(file))
        abort();
    const koz::test::ReferenceResult reference = koz::test::reference_decode(stream, file.size());
    if (!reference.error.empty() || reference.bytes != file) abort();
    return 0;
}
