// extract.cpp - one entry to a file or directory, or only checked (-t).
//
// Owns nothing of its own; keeps output_state of the run state current, which exit_cleanup
// reads to close and delete an unfinished file. Relies on the reader to leave the archive file
// at the entry's first data byte with compressed_size holding the count of data bytes, and
// uses the output unit's window as the transfer buffer of the stored copy.
#include "extract/extract.h"

#include "archive/crc32.h"
#include "archive/reader.h"
#include "base/console.h"
#include "decode/decode.h"
#include "extract/paths.h"
#include "extract/finish.h"
#include "host/dos.h"
#include "output/output.h"

namespace koz {

namespace {

constexpr int NAME_COLUMN_WIDTH = 12;
// Largest single forward move when passing over data; keeps every distance positive.
constexpr uint32_t LARGEST_MOVE = 0x40000000u;

void print_skipped() {
    print_text("Skipped ");
    print_name(entry_header.name);
    print_newline();
}

// The line of an entry that extraction refuses, and its error.
void report_refusal(EntryOutcome outcome) {
    begin_error_text();
    print_text(outcome == EntryOutcome::unsafe_name ? "Unsafe name. " : "Can't open file. ");
    print_skipped();
    end_error_text();
    count_up(totals.error_count);
}

EntryOutcome refuse_entry(EntryOutcome outcome) {
    report_refusal(outcome);
    pass_over_data();
    return outcome;
}

}  // namespace

// Puts target_dir in front of the name, in place: the name moves up (an overlapping move, hence
// memmove) and the target fills the room in front. Returns the target's length, or -1 when the
// result would not fit the name buffer; the name is then left as it was.
int join_target_dir() {
    const char* target = options.target_dir != nullptr ? options.target_dir : "";
    int target_length = text_length(target);
    int name_length = text_length(entry_header.name);
    if (target_length + name_length >= NAME_BUFFER_SIZE) return -1;
    __builtin_memmove(entry_header.name + target_length, entry_header.name, name_length + 1);
    __builtin_memcpy(entry_header.name, target, target_length);
    return target_length;
}

// compressed_size is read as an unsigned count: a value of 2^31 or more is simply more data
// than the archive holds, and the copy ends with the read error when the file runs out.
void copy_stored() {
    while (entry_header.compressed_size != 0) {
        uint32_t left = static_cast<uint32_t>(entry_header.compressed_size);
        uint16_t piece = left < WINDOW_SIZE ? static_cast<uint16_t>(left) : WINDOW_SIZE;
        entry_header.compressed_size = static_cast<int32_t>(left - piece);
        read_archive(window, piece, piece);
        write_output(window, piece);
        print_text(".");
    }
}

void move_entry_data() {
    if (entry_header.method == METHOD_STORED)
        copy_stored();
    else
        decode_entry();
}

bool data_crc_matches() { return (running_crc ^ 0xFFFFFFFFu) == entry_header.data_crc; }

void skip_entry(const char* message) {
    begin_error_text();
    print_text(message);
    print_skipped();
    end_error_text();
    pass_over_data();
}

void pass_over_data() {
    // Passed over in forward moves that each stay within the positive distances, so a size of
    // 2^31 or more never moves the position backwards.
    uint32_t left = static_cast<uint32_t>(entry_header.compressed_size);
    while (left != 0) {
        uint32_t move = left < LARGEST_MOVE ? left : LARGEST_MOVE;
        dos_move_pointer(archive_handle, static_cast<int32_t>(move), SEEK_FROM_CURRENT);
        left -= move;
    }
}

EntryOutcome extract_entry() {
    EntryHeader& entry = entry_header;
    bool directory = entry.file_type == FILE_TYPE_DIRECTORY;
    bool writing = !options.test_only;

    // What extraction refuses, -t reports as well, so that a clean test promises a clean
    // extraction. A cut name would be some other file.
    EntryOutcome refusal =
        is_unsafe_name(entry.name) ? EntryOutcome::unsafe_name : entry.name_refusal;

    if (writing) {
        if (refusal != EntryOutcome::extracted) return refuse_entry(refusal);
        int target_length = join_target_dir();
        if (target_length < 0) return refuse_entry(EntryOutcome::cannot_create);

        // Whatever stands at the name, a link included (even one leading nowhere), exists; a
        // directory of that name does not count.
        int32_t existing = dos_get_attributes(entry.name);
        if (existing != -1 && !(existing & ATTR_DIRECTORY) && !options.overwrite) {
            skip_entry("File already exists. ");
            if (!options.no_skip_count) count_up(totals.skipped_count);
            return EntryOutcome::skipped_existing;
        }
        // A folder entry that could not be made is reported like a file that cannot be
        // created, never as made.
        EntryOutcome walk = make_parent_dirs(entry.name, directory, target_length);
        if (walk != EntryOutcome::extracted) return refuse_entry(walk);
        if (!directory) {
            int16_t handle = dos_create_file(entry.name);
            if (handle == -1) return refuse_entry(EntryOutcome::cannot_create);
            output_state.output_handle = handle;
        }
        // From here until the file is dated and flagged, an early end deletes it.
        output_state.in_progress = 1;
    }

    print_text("Extracting ");
    print_name(entry.name);
    for (int column = text_length(entry.name); column < NAME_COLUMN_WIDTH; ++column)
        print_text(" ");
    running_crc = 0xFFFFFFFFu;
    print_text(" ");

    // A directory gets no data, whatever its method and sizes say.
    if (!directory) move_entry_data();
    if (writing) finish_output(entry, directory);
    output_state.output_handle = 0;
    output_state.in_progress = 0;

    EntryOutcome outcome = EntryOutcome::extracted;
    if (data_crc_matches()) {
        print_text(" OK");
    } else {
        begin_error_text();
#if !defined(KOZ_DOS)
        // Alone on its line, the verdict needs the name that the hidden line would have shown.
        if (options.errors_only) print_name(entry.name);
#endif
        print_text(" Data error!");
        count_up(totals.error_count);
        outcome = EntryOutcome::data_error;
    }
    print_newline();
    end_error_text();
    // Only -t gets here with a refusal: the entry was tested, and extraction would refuse it.
    if (refusal != EntryOutcome::extracted) {
        report_refusal(refusal);
        outcome = refusal;
    }
    return outcome;
}

}  // namespace koz
