// fuzz_decode.cpp - fuzz target: the stub's decoder alone on arbitrary bytes.
//
// The first two bytes give original_size (at most 65535, so that one input stays quick and
// still spans more than two windows); the rest is the entry's data. The decoder runs through
// the tests' decode harness, which turns a fatal stop into a result. Whenever the tests'
// independent reference decoder takes every byte of original_size from the data, the stub
// must produce the same bytes without a fatal stop. (The reference refuses more than the
// stub, e.g. data left over behind the last symbol, so the comparison runs only one way.)
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "base/format.h"
#include "decode_harness.h"
#include "reference_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t original_size = data[0] | data[1] << 8;
    const std::vector<uint8_t> stream(data + 2, data + size);
    const koz::test::DecodeResult stub = koz::test::run_decode(stream, original_size);
    // Decoding stops once original_size is reached, but a final match is written whole: the
    // output may run up to MAX_MATCH - 1 bytes past it (the CRC check judges such an entry).
    const size_t wanted = static_cast<size_t>(original_size);
    const size_t produced = stub.output.size();
    if (!stub.status && (produced < wanted || produced >= wanted + koz::MAX_MATCH)) abort();
    const koz::test::ReferenceResult reference =
        koz::test::reference_decode(stream, static_cast<size_t>(original_size));
    if (reference.bytes.size() == wanted &&
        (stub.status || stub.output != reference.bytes))
        abort();
    return 0;
}
