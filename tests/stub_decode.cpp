// stub_decode.cpp - see stub_decode.h. Static memory: none of its own.
#include "stub_decode.h"

#include "archive/crc32.h"
#include "archive/reader.h"
#include "decode/decode.h"
#include "driver/driver.h"
#include "extract/extract.h"
#include "host/dos.h"
#include "koz_test_support.h"
#include "test_process.h"

namespace koz::test {

StubDecodeResult stub_decode(const std::vector<uint8_t>& stream, size_t original_size) {
    StubDecodeResult result;
    TempDir dir;
    const std::string in_path = dir / "packed";
    const std::string out_path = dir / "unpacked";
    write_file(in_path, std::string(stream.begin(), stream.end()));
    reset_run_state();
    crc32_make_table();
    options.quiet = 1;  // the dots of full windows
    archive_handle = dos_open_file(in_path.c_str(), ACCESS_READ);
    output_state.output_handle = dos_create_file(out_path.c_str());
    entry_header.compressed_size = static_cast<int32_t>(stream.size());
    entry_header.original_size = static_cast<int32_t>(original_size);
    // CRC-32 starts from all one bits; the complement taken for result.crc below finishes it, so a
    // correct decode gives the usual CRC-32 of its output.
    running_crc = 0xFFFFFFFF;
    try {
        // A fatal decoder error arrives as Terminated; catching it lets the handles still be
        // closed and the partial output still be returned.
        decode_entry();
    } catch (const Terminated&) {
        result.terminated = true;
    }
    dos_close_file(output_state.output_handle);
    dos_close_file(archive_handle);
    // Cleared so that a later call starts without this run's output handle.
    output_state = OutputState{};
    result.crc = ~running_crc;
    // The decoder counts compressed_size down as it reads, so what remains is the unread part.
    result.unread = entry_header.compressed_size;
    std::string text = read_file(out_path);
    result.bytes.assign(text.begin(), text.end());
    return result;
}

}  // namespace koz::test
