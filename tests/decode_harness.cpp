// decode_harness.cpp - in-process decoding on temporary files (see decode_harness.h).
#include "decode_harness.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

#include "archive/crc32.h"
#include "archive/reader.h"
#include "decode/decode.h"
#include "driver/driver.h"
#include "extract/extract.h"
#include "host/dos.h"
#include "koz_test_support.h"

namespace koz::test {

const std::vector<uint8_t> AFTER_DATA = {0x60, 0xEA, 'N', 'E', 'X', 'T', '!', 0};

// Bytes before the data, so that a position of 0 is never mistaken for the data's start.
static const std::vector<uint8_t> BEFORE_DATA = {'H', 'E', 'A', 'D'};

static std::string temp_path(const char* stem) {
    // mkstemp replaces the trailing XXXXXX in place and creates the file; only its name is kept,
    // and later writes and reads go through that name.
    std::string path = std::string("/tmp/koz_") + stem + "_XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    return path;
}

EntryFile::EntryFile(const std::vector<uint8_t>& data) : path_(temp_path("archive")) {
    std::vector<uint8_t> bytes = BEFORE_DATA;
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.insert(bytes.end(), AFTER_DATA.begin(), AFTER_DATA.end());
    write_file(path_, std::string(bytes.begin(), bytes.end()));
    archive_handle = dos_open_file(path_.c_str(), ACCESS_READ);
    if (archive_handle < 0) throw std::runtime_error("cannot open " + path_);
    // Skips the bytes before the data, so reading starts at the first data byte.
    dos_move_pointer(archive_handle, (int32_t)BEFORE_DATA.size(), SEEK_FROM_START);
    entry_header.compressed_size = (int32_t)data.size();
}

EntryFile::~EntryFile() {
    dos_close_file(archive_handle);
    unlink(path_.c_str());
}

// For example, after 10 data bytes are read, the file offset is 14 and the result is 10.
long EntryFile::data_position() const {
    // On the Linux host a DOS handle is the file descriptor.
    return (long)lseek(archive_handle, 0, SEEK_CUR) - (long)BEFORE_DATA.size();
}

bool EntryFile::next_is_after_data() const {
    std::vector<uint8_t> next(AFTER_DATA.size());
    int32_t got = dos_read_file(archive_handle, next.data(), (uint16_t)next.size());
    // A short read fails, even when the bytes it got match the start of AFTER_DATA.
    return got == (int32_t)next.size() && next == AFTER_DATA;
}

DecodeResult run_decode(const std::vector<uint8_t>& data, int32_t original_size,
                        bool test_only) {
    DecodeResult result;
    reset_run_state();
    EntryFile entry(data);
    entry_header.original_size = original_size;
    options.test_only = test_only ? 1 : 0;
    std::string output_path = temp_path("output");
    // In test mode the handle is 0. The temporary output file still exists, so the read below
    // finds it empty.
    output_state.output_handle = test_only ? 0 : dos_create_file(output_path.c_str());
    crc32_make_table();
    running_crc = 0xFFFFFFFF;
    // -1 marks a decode_entry that returned; any other status means the run ended early, and only
    // then is result.status set.
    Outcome outcome = run_captured([] {
        decode_entry();
        return -1;
    });
    result.console = outcome.out;
    if (outcome.status != -1) result.status = outcome.status;
    // The complement of a CRC that began at 0xFFFFFFFF, as reference_crc32 ends, so the two can be
    // compared directly.
    result.crc = ~running_crc;
    if (!test_only) dos_close_file(output_state.output_handle);
    output_state.output_handle = 0;
    std::string written = read_file(output_path);
    result.output.assign(written.begin(), written.end());
    unlink(output_path.c_str());
    // Checked only after a normal return; the check reads eight bytes and moves the archive
    // position.
    if (!result.status) result.at_next_header = entry.next_is_after_data();
    return result;
}

uint32_t reference_crc32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the reflected
        // polynomial is XORed in only for a set bit. For an empty vector the result is
        // ~0xFFFFFFFF, that is 0.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

}  // namespace koz::test
