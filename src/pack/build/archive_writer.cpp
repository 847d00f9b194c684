// archive_writer.cpp - byte layout of KOZ archives and self-extracting files.
//
// Owns no shared memory. Relies on the stub's CRC-32 tables, built once here under the
// thread-safe initialisation of a function-local static before the first CRC is taken.
#include "pack/build/archive_writer.h"

#include "archive/crc32.h"

namespace koz::pack {

namespace {
// Appends the low `size` bytes of `value`, least significant first; for example, 0xEA60 with size
// 2 gives 0x60, 0xEA.
void put_le(Bytes& out, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// Overwrites bytes in place rather than appending, so `out` must already hold at least at + size
// bytes.
void set_le(Bytes& out, int at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
}  // namespace

uint32_t crc32(const uint8_t* data, size_t size) { return crc32_more(0, data, size); }

// The incoming crc is complemented before extending and the result is complemented again at the
// end. This is why crc32_more(crc32(a), b) equals the CRC of a followed by b, and why crc32 can
// simply start from 0.
uint32_t crc32_more(uint32_t crc, const uint8_t* data, size_t size) {
    static const bool tables_ready = (crc32_make_table(), true);
    (void)tables_ready;
    uint32_t accumulator = ~crc;
    while (size != 0) {
        // crc32_extend takes a 16-bit length, so longer data goes through in pieces of at most
        // 0x8000 bytes. For example, 70000 bytes go as 32768, 32768 and 4464.
        uint16_t piece = size > 0x8000 ? 0x8000 : static_cast<uint16_t>(size);
        accumulator = crc32_extend(accumulator, data, piece);
        data += piece;
        size -= piece;
    }
    return ~accumulator;
}

// Lays out 28 bytes as seven 4-byte little-endian words: tag, mode, seconds low, seconds high,
// nanoseconds, owner, group. The CRC covers all 28. Negative seconds are stored in two's
// complement across the two halves.
ExtendedHeader unix_meta_header(uint32_t mode, int64_t seconds, uint32_t nanoseconds,
                                uint32_t owner, uint32_t group) {
    ExtendedHeader header;
    Bytes& data = header.data;
    put_le(data, UNIX_META_TAG, 4);
    put_le(data, mode, 4);
    put_le(data, static_cast<uint32_t>(static_cast<uint64_t>(seconds)), 4);
    put_le(data, static_cast<uint32_t>(static_cast<uint64_t>(seconds) >> 32), 4);
    put_le(data, nanoseconds, 4);
    put_le(data, owner, 4);
    put_le(data, group, 4);
    header.crc = crc32(data);
    return header;
}

// The fields are shifted and OR'd without masking, so each must fit its bit width. For example,
// 1990-03-01 00:00:03 gives date 10<<9 | 3<<5 | 1 = 5217 and time 3/2 = 1, that is 5217 << 16 | 1.
uint32_t dos_timestamp(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980) year = 1980;
    uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day);
    uint32_t time = static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
    return date << 16 | time;
}

// Lays out the fixed part, then the name, a zero, the comment, a zero and the trailing bytes as
// given. No field is checked against any other.
Bytes basic_header(const Header& header) {
    // The fixed fields sit at bytes 0..27 whatever fixed_size says; a smaller fixed_size only
    // moves the name into them.
    int fixed = header.fixed_size;
    Bytes out(fixed > HDR_FIELDS_END ? fixed : HDR_FIELDS_END, 0);
    out[HDR_FIXED_SIZE] = header.fixed_size;
    out[HDR_FLAGS] = header.flags;
    out[HDR_METHOD] = header.method;
    out[HDR_FILE_TYPE] = header.file_type;
    set_le(out, HDR_TIMESTAMP, header.timestamp, 4);
    set_le(out, HDR_COMPRESSED_SIZE, header.compressed_size, 4);
    set_le(out, HDR_ORIGINAL_SIZE, header.original_size, 4);
    set_le(out, HDR_DATA_CRC, header.data_crc, 4);
    set_le(out, HDR_ATTRIBUTES, header.attributes, 2);
    // When fixed_size is above HDR_FIELDS_END, the bytes between the fields and the name stay zero
    // from the initial fill.
    out.resize(fixed);
    out.insert(out.end(), header.name.begin(), header.name.end());
    out.push_back(0);
    out.insert(out.end(), header.comment.begin(), header.comment.end());
    out.push_back(0);
    out.insert(out.end(), header.trailing.begin(), header.trailing.end());
    return out;
}

void ArchiveWriter::put_word(uint16_t value) { put_le(out_, value, 2); }
void ArchiveWriter::put_dword(uint32_t value) { put_le(out_, value, 4); }

// A main header carries no data, so its sizes and CRC stay at the zero defaults.
void ArchiveWriter::add_main_header(const std::string& comment, const std::string& name,
                                    uint32_t timestamp) {
    Header header;
    header.file_type = FILE_TYPE_MAIN_HEADER;
    header.timestamp = timestamp;
    header.name = name;
    header.comment = comment;
    add_header(header);
}

// Both sizes and the data CRC come from `data`, and the method stays at the stored default.
void ArchiveWriter::add_stored_file(const std::string& name, const Bytes& data,
                                    uint32_t timestamp, uint16_t attributes) {
    Header header;
    header.name = name;
    header.timestamp = timestamp;
    header.attributes = attributes;
    header.compressed_size = header.original_size = static_cast<uint32_t>(data.size());
    header.data_crc = crc32(data);
    add_entry(header, data);
}

void ArchiveWriter::add_entry(const Header& header, const Bytes& data) {
    add_header(header);
    add_bytes(data);
}

void ArchiveWriter::add_directory(const std::string& name, uint32_t timestamp,
                                  uint16_t attributes) {
    Header header;
    header.file_type = FILE_TYPE_DIRECTORY;
    header.name = name;
    header.timestamp = timestamp;
    header.attributes = attributes;
    add_header(header);
}

// The header CRC covers the basic header bytes only, not the id and size words written in front of
// them.
void ArchiveWriter::add_header(const Header& header) {
    Bytes basic = basic_header(header);
    add_raw_header(basic, crc32(basic), header.extended);
}

// Writes the id word, the basic size word, the basic bytes and the CRC dword. Then each extended
// header goes out as a size word, its data and its CRC, and a zero word closes the list. Sizes are
// cast to 16 bits.
void ArchiveWriter::add_raw_header(const Bytes& basic, uint32_t header_crc,
                                   const std::vector<ExtendedHeader>& extended) {
    put_word(HEADER_ID);
    put_word(static_cast<uint16_t>(basic.size()));
    add_bytes(basic);
    put_dword(header_crc);
    for (const ExtendedHeader& ext : extended) {
        put_word(static_cast<uint16_t>(ext.data.size()));
        add_bytes(ext.data);
        put_dword(ext.crc);
    }
    put_word(0);
}

// The end of the archive is a header id followed by a basic size of zero, with no CRC after it.
void ArchiveWriter::add_end_marker() {
    put_word(HEADER_ID);
    put_word(0);
}

void ArchiveWriter::add_bytes(const Bytes& data) { out_.insert(out_.end(), data.begin(), data.end()); }

// An offset equal to the stub's size needs no padding. Only a stub longer than the offset gives
// the empty result.
Bytes make_sfx(const Bytes& stub, size_t archive_offset, const Bytes& archive) {
    if (stub.size() > archive_offset) return {};
    Bytes out = stub;
    out.resize(archive_offset, 0);
    out.insert(out.end(), archive.begin(), archive.end());
    return out;
}

}  // namespace koz::pack
