// decode_harness.h - runs the stub's own decoder in-process on bytes a test made: the
// decoder's tests feed it streams built field by field, the encoder's tests their output.
//
// EntryFile puts an entry's data into a temporary archive file, between a few bytes before it
// and a marker after it, opens it as archive_handle and leaves it where read_header would: at
// the first data byte, with compressed_size set. run_decode then calls decode_entry with the
// output going to a temporary file and the console captured, and reports what came out, how
// the run ended and where the archive position stands. Hosted test code.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace koz::test {

// Eight bytes that follow the entry's data, so that a test can see the position reached.
extern const std::vector<uint8_t> AFTER_DATA;

class EntryFile {
public:
    explicit EntryFile(const std::vector<uint8_t>& data);
    ~EntryFile();
    EntryFile(const EntryFile&) = delete;
    EntryFile& operator=(const EntryFile&) = delete;

    // Bytes of the data read from the file so far (the archive position less the data start).
    long data_position() const;
    // True when the next bytes of the archive file are AFTER_DATA (moves the position).
    bool next_is_after_data() const;

private:
    std::string path_;
};

struct DecodeResult {
    std::vector<uint8_t> output;    // what reached the output file
    std::string console;            // what went to standard output
    std::optional<int> status;      // set when the run ended (fatal error)
    uint32_t crc = 0;               // CRC-32 of what write_output saw (complement taken)
    bool at_next_header = false;    // the archive position stood just behind the data
};

// Decodes `data` as an entry of `original_size` bytes; test_only leaves the output empty.
DecodeResult run_decode(const std::vector<uint8_t>& data, int32_t original_size,
                        bool test_only = false);

// The standard CRC-32 of a byte string, computed bit by bit.
uint32_t reference_crc32(const std::vector<uint8_t>& bytes);

}  // namespace koz::test
