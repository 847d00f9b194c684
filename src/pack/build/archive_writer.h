// archive_writer.h - writing KOZ archives and self-extracting files (hosted code).
//
// Used by the packer for real archives and by the tests for crafted ones, so every field of a
// header can be set, including values the stub must reject. The writer only lays out bytes:
// it never compresses, and it takes the data, sizes and CRCs it is given. Keeps no shared
// state; several writers may run on several threads.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "base/format.h"

namespace koz::pack {

using Bytes = std::vector<uint8_t>;

// One extended header. The stub passes over it without testing its CRC.
struct ExtendedHeader {
    Bytes data;          // at least one byte: a size of 0 ends the list
    uint32_t crc = 0;
};

// Every field of a header as stored; defaults give a stored file entry with an empty name.
struct Header {
    uint8_t fixed_size = STANDARD_FIXED_SIZE;  // position of the name; 28 and above
    uint8_t flags = 0;
    uint8_t method = METHOD_STORED;
    uint8_t file_type = 0;
    uint32_t timestamp = 0;          // low half DOS time, high half DOS date
    uint32_t compressed_size = 0;
    uint32_t original_size = 0;
    uint32_t data_crc = 0;
    uint16_t attributes = 0;
    std::string name;
    std::string comment;
    Bytes trailing;                  // bytes after the comment's zero, not interpreted
    std::vector<ExtendedHeader> extended;
};

// The standard CRC-32 of the bytes (the value stored in headers). Safe on any thread.
uint32_t crc32(const uint8_t* data, size_t size);
// The CRC-32 of the bytes whose CRC-32 is `crc`, followed by data: a file's CRC piece by piece.
uint32_t crc32_more(uint32_t crc, const uint8_t* data, size_t size);
inline uint32_t crc32(const Bytes& data) { return crc32(data.data(), data.size()); }

// The tagged extended header that carries a Unix mode, an exact modification time (seconds
// since 1970 in UTC, and nanoseconds) and the owner's ids, with its CRC.
ExtendedHeader unix_meta_header(uint32_t mode, int64_t seconds, uint32_t nanoseconds,
                                uint32_t owner, uint32_t group);

// The DOS date (high half) and time (low half) of a local wall-clock time; seconds are kept in
// steps of two, years before 1980 are taken as 1980.
uint32_t dos_timestamp(int year, int month, int day, int hour, int minute, int second);

// The basic header: fixed part, name, comment and trailing bytes.
Bytes basic_header(const Header& header);

class ArchiveWriter {
public:
    // The archive's first header; only its comment is shown by the stub.
    void add_main_header(const std::string& comment, const std::string& name = "",
                         uint32_t timestamp = 0);
    // A stored file: sizes and CRC are taken from the data.
    void add_stored_file(const std::string& name, const Bytes& data, uint32_t timestamp = 0,
                         uint16_t attributes = ATTR_ARCHIVE);
    // A file whose data the caller has already encoded by `method` (sizes and CRC set by the
    // caller in `header`); the data follows the header as it is.
    void add_entry(const Header& header, const Bytes& data);
    void add_directory(const std::string& name, uint32_t timestamp = 0,
                       uint16_t attributes = ATTR_DIRECTORY);
    // A header with its computed CRC, then its extended headers and their closing zero.
    void add_header(const Header& header);
    // A header from raw basic-header bytes and any CRC, for archives the stub must reject.
    void add_raw_header(const Bytes& basic, uint32_t header_crc,
                        const std::vector<ExtendedHeader>& extended = {});
    void add_end_marker();
    void add_bytes(const Bytes& data);

    const Bytes& bytes() const { return out_; }

private:
    void put_word(uint16_t value);
    void put_dword(uint32_t value);

    Bytes out_;
};

// A self-extracting file: the stub, zeros up to `archive_offset`, then the archive. Returns an
// empty vector when the stub does not fit before the offset.
Bytes make_sfx(const Bytes& stub, size_t archive_offset, const Bytes& archive);

}  // namespace koz::pack
