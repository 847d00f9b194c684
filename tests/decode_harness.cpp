// decode_harness.cpp - in-process decoding on temporary files (see decode_harness.h).
#include "decode_harness.h"

#include <fcntl.h>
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
#include "test_process.h"

namespace koz::test {

const std::vector<uint8_t> AFTER_DATA = {0x60, 0xEA, 'N', 'E', 'X', 'T', '!', 0};

// Bytes before the data, so that a position of 0 is never mistaken for the data's start.
static const std::vector<uint8_t> BEFORE_DATA = {'H', 'E', 'A', 'D'};

static std::string temp_path(const char* stem) {
    std::string path = std::string("/tmp/koz_") + stem + "_XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    return path;
}

static void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        throw std::runtime_error("cannot write " + path);
    fclose(file);
}

static std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot read " + path);
    int c;
    while ((c = fgetc(file)) != EOF) bytes.push_back((uint8_t)c);
    fclose(file);
    return bytes;
}

EntryFile::EntryFile(const std::vector<uint8_t>& data) : path_(temp_path("archive")) {
    std::vector<uint8_t> bytes = BEFORE_DATA;
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.insert(bytes.end(), AFTER_DATA.begin(), AFTER_DATA.end());
    write_file(path_, bytes);
    archive_handle = dos_open_file(path_.c_str(), ACCESS_READ);
    if (archive_handle < 0) throw std::runtime_error("cannot open " + path_);
    dos_move_pointer(archive_handle, (int32_t)BEFORE_DATA.size(), SEEK_FROM_START);
    entry_header.compressed_size = (int32_t)data.size();
}

EntryFile::~EntryFile() {
    dos_close_file(archive_handle);
    unlink(path_.c_str());
}

long EntryFile::data_position() const {
    // On the Linux host a DOS handle is the file descriptor.
    return (long)lseek(archive_handle, 0, SEEK_CUR) - (long)BEFORE_DATA.size();
}

bool EntryFile::next_is_after_data() const {
    std::vector<uint8_t> next(AFTER_DATA.size());
    int32_t got = dos_read_file(archive_handle, next.data(), (uint16_t)next.size());
    return got == (int32_t)next.size() && next == AFTER_DATA;
}

std::string capture_console(const std::function<void()>& body, std::optional<int>* status) {
    std::string path = temp_path("console");
    fflush(stdout);
    int saved = dup(STDOUT_HANDLE);
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    dup2(fd, STDOUT_HANDLE);
    close(fd);
    try {
        body();
    } catch (const Terminated& end) {
        if (status) *status = end.status;
    }
    dup2(saved, STDOUT_HANDLE);
    close(saved);
    std::vector<uint8_t> bytes = read_file(path);
    unlink(path.c_str());
    return std::string(bytes.begin(), bytes.end());
}

DecodeResult run_decode(const std::vector<uint8_t>& data, int32_t original_size,
                        bool test_only) {
    DecodeResult result;
    EntryFile entry(data);
    entry_header.original_size = original_size;
    options.quiet = 0;
    options.test_only = test_only ? 1 : 0;
    std::string output_path = temp_path("output");
    output_state.output_handle = test_only ? 0 : dos_create_file(output_path.c_str());
    crc32_make_table();
    running_crc = 0xFFFFFFFF;
    result.console = capture_console([] { decode_entry(); }, &result.status);
    result.crc = ~running_crc;
    if (!test_only) dos_close_file(output_state.output_handle);
    output_state.output_handle = 0;
    result.output = read_file(output_path);
    unlink(output_path.c_str());
    if (!result.status) result.at_next_header = entry.next_is_after_data();
    return result;
}

uint32_t reference_crc32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

}  // namespace koz::test
