// reader.cpp - finding the archive in the own file, reading and verifying headers.
//
// Owns header_buffer (2600 bytes, the basic header being read or tested). Fills entry_header
// of the run state with the header last read. Relies on the CRC tables having been built and
// on archive_handle being open.
#include "archive/reader.h"

#include <stddef.h>

#include "archive/crc32.h"
#include "base/console.h"
#include "host/dos.h"
#include "host/platform.h"

namespace koz {

uint8_t header_buffer[MAX_HEADER_SIZE];

void reset_header_buffer() { __builtin_memset(header_buffer, 0, sizeof header_buffer); }

namespace {

// Archive integers are little-endian, as is every target of this code (x86, in 16-bit real
// mode as in 64-bit mode), so a field is loaded as it lies.
uint32_t buffer_dword(int at) {
    uint32_t value;
    __builtin_memcpy(&value, header_buffer + at, sizeof value);
    return value;
}

// Copies the zero-terminated text at `from` of the basic header, keeping at most `limit`
// characters, and returns the position just behind its zero. Nothing at or after `end` (the
// header's size) is read: a text that runs to the end of the header ends there.
uint16_t copy_header_text(char* to, uint16_t limit, uint16_t from, uint16_t end) {
    uint16_t kept = 0;
    for (; from < end && header_buffer[from] != 0; ++from) {
        if (kept < limit) to[kept++] = static_cast<char>(header_buffer[from]);
    }
    to[kept] = 0;
    return static_cast<uint16_t>(from + 1);
}

#if KOZ_UNIX_META
static_assert(offsetof(UnixMeta, mode) == UNIX_META_MODE &&
              offsetof(UnixMeta, seconds) == UNIX_META_SECONDS &&
              offsetof(UnixMeta, nanoseconds) == UNIX_META_NANOSECONDS &&
              offsetof(UnixMeta, owner) == UNIX_META_OWNER &&
              offsetof(UnixMeta, group) == UNIX_META_GROUP &&
              offsetof(UnixMeta, group) + 4 == UNIX_META_SIZE);

// Reads the data and CRC of an extended header of the tagged header's size, and takes it when
// it is that header: the tag at its start and the CRC right. Anything else, a damaged one
// included, leaves what an earlier one gave (or the DOS fields): the last sound one decides
// (kozpack writes one). Nanoseconds that make a whole second or more are no time that could be
// set or shown: such a header is not sound either.
void read_unix_meta() {
    running_crc = 0xFFFFFFFFu;
    UnixMeta meta;
    read_with_crc(reinterpret_cast<uint8_t*>(&meta), UNIX_META_SIZE);
    if (read_dword() == ~running_crc && meta.tag == UNIX_META_TAG &&
        meta.nanoseconds < UNIX_META_NANOSECONDS_END) {
        entry_header.unix_meta = meta;
        entry_header.has_unix_meta = 1;
    }
}
#endif

}  // namespace

uint16_t read_archive(void* buffer, uint16_t count, uint16_t least) {
    int32_t got = dos_read_file(archive_handle, buffer, count);
    if (got < least) fatal_error(FatalError::read_failed);
    return static_cast<uint16_t>(got);
}

// The archive's numbers are little-endian, as are both machines the stub runs on (x86-64 and
// real-mode x86): read straight into the number.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

uint16_t read_word() {
    uint16_t value;
    read_archive(&value, 2, 2);
    return value;
}

// One copy for the scan and the header reader, rather than one built into each (smaller).
// The DOS program keeps two word reads: the one read packs 8 bytes worse there (measured).
[[gnu::noinline]] uint32_t read_dword() {
#if KOZ_FAST_PATHS
    uint32_t value;
    read_archive(&value, 4, 4);
    return value;
#else
    uint32_t low = read_word();
    return low | static_cast<uint32_t>(read_word()) << 16;
#endif
}

// A short read is left for the caller's CRC test or next read to notice. A read that fails
// outright ends the run here: that is the one way to be sure that the header test cannot pass
// on bytes that never arrived.
uint16_t read_with_crc(uint8_t* buffer, uint16_t count) {
    uint16_t got = read_archive(buffer, count, 0);
    crc32_update(buffer, got);
    return got;
}

void locate_archive() {
    for (int32_t offset = ARCHIVE_SCAN_FIRST; offset < ARCHIVE_SCAN_END; ++offset) {
        dos_move_pointer(archive_handle, offset, SEEK_FROM_START);
        if (read_word() != HEADER_ID) continue;
        uint16_t size = read_word();
        if (size > MAX_HEADER_SIZE) continue;
        running_crc = 0xFFFFFFFFu;
        read_with_crc(header_buffer, size);
        if (read_dword() == ~running_crc) {
            dos_move_pointer(archive_handle, offset, SEEK_FROM_START);
            return;
        }
        // Resume one byte after the candidate's start, not behind what was read for it.
    }
}

int16_t read_header() {
    if (read_word() != HEADER_ID) fatal_error(FatalError::bad_archive_header);
    uint16_t size = read_word();
    if (size == 0) return 0;
    if (size > MAX_HEADER_SIZE) fatal_error(FatalError::bad_archive_header);
    running_crc = 0xFFFFFFFFu;
    read_with_crc(header_buffer, size);
    uint32_t stored_crc = read_dword();
    if (stored_crc != ~running_crc) fatal_error(FatalError::header_data_error);

    // A basic header shorter than the fixed fields has no bytes for the rest of them; they
    // read as zero rather than as whatever an earlier header left in the buffer.
    for (uint16_t i = size; i < HDR_FIELDS_END; ++i) header_buffer[i] = 0;

    EntryHeader& entry = entry_header;
    entry.header_size = size;
    entry.header_crc = stored_crc;
    entry.fixed_size = header_buffer[HDR_FIXED_SIZE];
    entry.flags = header_buffer[HDR_FLAGS];
    entry.method = header_buffer[HDR_METHOD];
    entry.file_type = header_buffer[HDR_FILE_TYPE];
    entry.timestamp = buffer_dword(HDR_TIMESTAMP);
    entry.compressed_size = static_cast<int32_t>(buffer_dword(HDR_COMPRESSED_SIZE));
    entry.original_size = static_cast<int32_t>(buffer_dword(HDR_ORIGINAL_SIZE));
    entry.data_crc = buffer_dword(HDR_DATA_CRC);
    entry.attributes = static_cast<uint16_t>(buffer_dword(HDR_ATTRIBUTES));

    // The comment starts behind the name's full length, not behind the part that was kept.
    uint16_t comment_at =
        copy_header_text(entry.name, NAME_BUFFER_SIZE - 1, entry.fixed_size, size);
#if !defined(KOZ_DOS)
    // A cut name names some other file; extraction refuses it rather than write that one. (A
    // DOS path is far shorter than the name buffer: DOS itself refuses such a name.)
    entry.name_refusal = comment_at - entry.fixed_size - 1 > MAX_NAME_LENGTH
                             ? EntryOutcome::cannot_create
                             : EntryOutcome::extracted;
#endif
    if (entry.flags & FLAG_FORWARD_SLASHES) to_backslashes(entry.name);
    copy_header_text(entry.comment, COMMENT_BUFFER_SIZE - 1, comment_at, size);

    // Extended headers: their data and their 4-byte CRC are passed over untested, but for the
    // one this reader knows.
#if KOZ_UNIX_META
    entry.has_unix_meta = 0;
    // The id, both size words, the CRC and the closing size word; each extended header adds its
    // size word, data and CRC.
    entry.header_length = size + 10u;
#endif
    for (uint16_t ext_size = read_word(); ext_size != 0; ext_size = read_word()) {
#if KOZ_UNIX_META
        entry.header_length += ext_size + 6u;
        if (ext_size == UNIX_META_SIZE) {
            read_unix_meta();
            continue;
        }
#endif
        dos_move_pointer(archive_handle, static_cast<int32_t>(ext_size) + HEADER_CRC_SIZE,
                         SEEK_FROM_CURRENT);
    }
    return 1;
}

void to_backslashes(char* path) {
    for (; *path != 0; ++path) {
        if (*path == '/') *path = '\\';
    }
}

}  // namespace koz
