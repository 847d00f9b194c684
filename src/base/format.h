// format.h - every fixed number of the KOZ archive layout and of the compressed stream.
//
// The stub, the packer and the tests all take their sizes from here, so that a reader and a
// writer can never disagree about the format. Owns no memory.
#pragma once

#include <stdint.h>

#include "host/dos.h"

namespace koz {

// Placement of the archive inside the self-extracting file.
constexpr int32_t ARCHIVE_SCAN_FIRST = 5000;  // first offset tried for the main header
constexpr int32_t ARCHIVE_SCAN_END = 9000;    // first offset no longer tried
constexpr int32_t ARCHIVE_SCAN_LAST = ARCHIVE_SCAN_END - 1;  // also the largest stub that fits

// Headers.
constexpr uint16_t HEADER_ID = 0xEA60;        // stored as the bytes 0x60 0xEA
constexpr uint16_t MAX_HEADER_SIZE = 2600;    // largest basic header the reader accepts
constexpr int HEADER_PREFIX_SIZE = 4;         // the id and the size word before a basic header
constexpr uint8_t STANDARD_FIXED_SIZE = 30;   // fixed part written by the packer
constexpr uint8_t FLAG_FORWARD_SLASHES = 0x10;
constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_COMPRESSED = 1;     // what the packer writes; any non-zero method decodes
constexpr uint16_t FILE_TYPE_MAIN_HEADER = 2;
constexpr uint16_t FILE_TYPE_DIRECTORY = 3;
// The attribute bits an extracted file gets; volume label, directory and higher bits never.
constexpr uint16_t ATTRIBUTE_MASK = ATTR_READ_ONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE;
constexpr int NAME_BUFFER_SIZE = 512;         // 511 characters and the terminating zero
constexpr int COMMENT_BUFFER_SIZE = 2048;     // 2047 characters and the terminating zero
constexpr int MAX_NAME_LENGTH = NAME_BUFFER_SIZE - 1;
constexpr int MAX_COMMENT_LENGTH = COMMENT_BUFFER_SIZE - 1;
constexpr int HEADER_CRC_SIZE = 4;            // behind the basic header and each extended one

// The tagged extended header of this project: the Unix mode, the exact modification time and
// the owner's ids of an entry. Its data is the tag, then the fields of UnixMeta
// (host/dos_linux.h); a reader that does not know it passes over it like any other.
constexpr uint16_t UNIX_META_SIZE = 28;       // bytes of data; any other size is not this header
constexpr uint32_t UNIX_META_TAG = 0x58555A4B; // the bytes "KZUX"
constexpr int UNIX_META_MODE = 4;             // byte positions in the data
constexpr int UNIX_META_SECONDS = 8;
constexpr int UNIX_META_NANOSECONDS = 16;
constexpr int UNIX_META_OWNER = 20;
constexpr int UNIX_META_GROUP = 24;
// The file type bits of its st_mode. A link's data is its target, which must be shorter than
// LINK_TARGET_LIMIT bytes: the target is gathered whole in the window, and its zero with it.
constexpr uint32_t UNIX_MODE_TYPE = 0170000;
constexpr uint32_t UNIX_MODE_LINK = 0120000;
constexpr int LINK_TARGET_LIMIT = 512;
constexpr uint32_t UNIX_META_NANOSECONDS_END = 1000000000;  // a second: not a sound fraction

// Byte positions inside the basic header; fields 0..27 never move, whatever fixed_size says.
constexpr int HDR_FIXED_SIZE = 0;
constexpr int HDR_FLAGS = 4;
constexpr int HDR_METHOD = 5;
constexpr int HDR_FILE_TYPE = 6;
constexpr int HDR_TIMESTAMP = 8;
constexpr int HDR_COMPRESSED_SIZE = 12;
constexpr int HDR_ORIGINAL_SIZE = 16;
constexpr int HDR_DATA_CRC = 20;
constexpr int HDR_ATTRIBUTES = 26;
constexpr int HDR_FIELDS_END = 28;

// Compressed stream.
constexpr int WINDOW_SIZE = 26624;            // history and output buffer of the decoder
constexpr int INPUT_BUFFER_SIZE = 8192;       // largest single read of compressed data
constexpr int LITERAL_SYMBOLS = 256;          // literal/length symbols below this are literals
constexpr int LITLEN_SYMBOLS = 510;           // 256 literals, then match lengths 3..256
constexpr int CODELEN_SYMBOLS = 19;
constexpr int GAP_SYMBOLS = 17;
constexpr int LITLEN_TABLE_BITS = 12;
constexpr int SMALL_TABLE_BITS = 8;
constexpr int MAX_CODE_LENGTH = 16;
constexpr int MIN_MATCH = 3;
constexpr int MAX_MATCH = 256;
constexpr int MATCH_SYMBOL_BASE = 253;        // match length = symbol - MATCH_SYMBOL_BASE
constexpr int MAX_BLOCK_SYMBOLS = 65536;      // a stored count of 0 means this many
constexpr int TREE_ARRAY_SIZE = 2 * LITLEN_SYMBOLS - 1;
constexpr int FAST_COPY_LIMIT = WINDOW_SIZE - 257;

// Block header: the symbol count, then the three codes as counts of lengths. A count of 0 is
// the single-symbol form: the one symbol follows in the same width.
constexpr int BLOCK_COUNT_BITS = 16;
constexpr int SMALL_COUNT_BITS = 5;           // code-length code and gap code
constexpr int LITLEN_COUNT_BITS = 9;
// A small code's length is 3 bits; 7 is an escape that each following 1 bit raises by one.
constexpr int SMALL_LENGTH_BITS = 3;
constexpr int SMALL_LENGTH_ESCAPE = 7;
// The code-length code alone has a 2-bit count of zero lengths after its third length.
constexpr int CODELEN_ZERO_RUN_AFTER = 3;
constexpr int ZERO_RUN_BITS = 2;
// Code-length symbols: one zero length, a short run of zeros, a long run, then the lengths
// 1 .. 16 as symbol - CODELEN_LENGTH_BASE.
constexpr int CODELEN_ONE_ZERO = 0;
constexpr int CODELEN_SHORT_RUN = 1;
constexpr int CODELEN_LONG_RUN = 2;
constexpr int CODELEN_LENGTH_BASE = 2;
constexpr int SHORT_RUN_BITS = 4;
constexpr int SHORT_RUN_MIN = 3;
constexpr int SHORT_RUN_MAX = SHORT_RUN_MIN + (1 << SHORT_RUN_BITS) - 1;   // 18
constexpr int LONG_RUN_BITS = 9;
constexpr int LONG_RUN_MIN = 20;
constexpr int LONG_RUN_MAX = LONG_RUN_MIN + (1 << LONG_RUN_BITS) - 1;      // 531

static_assert(TREE_ARRAY_SIZE == 1019);
static_assert(MAX_MATCH - MIN_MATCH + 1 + LITERAL_SYMBOLS == LITLEN_SYMBOLS);
static_assert(LITLEN_SYMBOLS - 1 - MATCH_SYMBOL_BASE == MAX_MATCH);
static_assert(FAST_COPY_LIMIT + MAX_MATCH < WINDOW_SIZE);
static_assert(SHORT_RUN_MAX == 18 && LONG_RUN_MAX == 531);
static_assert(CODELEN_LENGTH_BASE + MAX_CODE_LENGTH + 1 == CODELEN_SYMBOLS);

}  // namespace koz
