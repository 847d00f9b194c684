// run_state.h - the records of one run, in one place below every part that reads or fills them.
//
// Owns run_state: the options, the totals, the output file's state, the archive handle, the
// header last read (with its 512-byte name and 2048-byte comment), the own path (512 bytes),
// the mark that the exit handler is installed, and the kind of fatal error that ended the run.
// All of it is module-level and fixed in size, since the stub has no heap; the names below
// are references into it, so the parts keep their own names for their records.
// reset_run_records zeroes the lot; reset_run_state (driver/driver.h) calls it with the resets
// of the other modules' records.
#pragma once

#include <stdint.h>

#include "base/format.h"
#include "host/platform.h"
#if KOZ_UNIX_META
#include "host/dos_linux.h"
#endif

namespace koz {

// EntryHeader and RunState differ with KOZ_UNIX_META. They, and the one instance, live in a
// namespace named for the layout, so that code compiled for one layout never links against
// the other's records: a mixed build fails to link instead of reading the wrong offsets.
#if KOZ_UNIX_META
#define KOZ_RECORD_LAYOUT with_unix_meta
#else
#define KOZ_RECORD_LAYOUT without_unix_meta
#endif

struct ExtractOptions {
    uint8_t quiet;            // -*: print nothing at all
    uint8_t no_skip_count;    // -n: skipped existing files do not raise the exit status
    uint8_t overwrite;        // -o: replace existing files
    uint8_t test_only;        // -t: decode and check, write nothing
    const char* target_dir;   // null or "" when absent; else ends in '\' (or '/') or ':'
#if !defined(KOZ_DOS)
    uint8_t errors_only;      // --quiet: only the lines that report a fault, on standard error
#endif
};

struct RunTotals {
    uint16_t extracted_count;
    uint16_t error_count;
    uint16_t skipped_count;
};

struct OutputState {
    int16_t output_handle;    // 0 when no output file is open
    uint8_t in_progress;      // set from creation until the file is closed, dated and flagged
};

// What became of one entry. The handled ones (counted after "Extracted ") come first, so that
// one comparison tells them from the skipped ones.
enum class EntryOutcome : uint8_t {
    extracted,          // written (or tested) and its CRC matched
    data_error,         // written (or tested), but its CRC did not match
    skipped_existing,   // the output file exists and -o is off
    cannot_create,      // the output file could not be created, or its path does not fit
    unsafe_name,        // the name would reach outside the target folder, or steer the
                        // terminal, or (below the target) runs through a symbolic link
};

inline namespace KOZ_RECORD_LAYOUT {

struct EntryHeader {
    uint16_t header_size;
    uint8_t fixed_size;
    uint8_t flags;
    uint16_t method;
    uint16_t file_type;
    uint32_t timestamp;         // low half DOS time, high half DOS date
    int32_t compressed_size;    // also the count of data bytes not yet consumed
    int32_t original_size;
    uint32_t data_crc;
    uint16_t attributes;
    uint32_t header_crc;
    EntryOutcome name_refusal;  // cannot_create when the header's name is longer than `name`
    char name[NAME_BUFFER_SIZE];
    char comment[COMMENT_BUFFER_SIZE];
#if KOZ_UNIX_META
    uint8_t has_unix_meta;      // the tagged extended header came, whole and sound
    UnixMeta unix_meta;         // its data, when it came
#endif
};

}  // namespace KOZ_RECORD_LAYOUT

inline bool was_handled(EntryOutcome outcome) { return outcome <= EntryOutcome::data_error; }

// Why a run ended through fatal_error; none while it has not. The order is that of the
// messages in console.cpp.
enum class FatalError : uint8_t {
    none,
    bad_parameter,
    found_errors,
    bad_archive_header,
    header_data_error,
    read_failed,
    write_failed,
    bad_file_data,
};

inline namespace KOZ_RECORD_LAYOUT {

struct RunState {
    ExtractOptions options;
    RunTotals totals;
    OutputState output;
    int16_t archive_handle;
    uint8_t exit_cleanup_installed;
    FatalError fatal;
#if !defined(KOZ_DOS)
    uint8_t error_text;       // what is being printed reports a fault (what --quiet keeps)
    uint8_t request;          // 0, or what --list, --version or --help asked for instead
#endif
    EntryHeader entry;
    char own_path[NAME_BUFFER_SIZE];
#if !defined(KOZ_DOS)
    char target_buffer[NAME_BUFFER_SIZE];   // --target's folder, with its separator added
#endif
#if KOZ_UNIX_META
    uint8_t folder_meta_pending;   // an entry came with the Unix header: folders wait for the
                                   // pass that gives them their mode and time
#endif
};

extern RunState run_state;

}  // namespace KOZ_RECORD_LAYOUT

inline constexpr ExtractOptions& options = run_state.options;
inline constexpr RunTotals& totals = run_state.totals;
inline constexpr OutputState& output_state = run_state.output;
inline constexpr int16_t& archive_handle = run_state.archive_handle;
inline constexpr EntryHeader& entry_header = run_state.entry;
inline constexpr char (&own_path)[NAME_BUFFER_SIZE] = run_state.own_path;

void reset_run_records();

// Adds one to a RunTotals counter. A counter stops at 65535 rather than wrap: a wrapped
// error_count of 0 would turn a failed run into a clean one.
inline void count_up(uint16_t& counter) {
    if (counter != 0xFFFF) ++counter;
}

}  // namespace koz
