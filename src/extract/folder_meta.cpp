// folder_meta.cpp - the second pass over the headers that gives folders their mode and time.
//
// A folder comes before its contents in the archive, and writing them changes its time; a
// folder without write permission would even keep them out. So a folder's mode and exact time
// are applied once every entry is written: the folders' headers are read again, in the same
// fixed memory as the first pass (the header record and the name buffer). The first pass notes
// where each folder's header starts (folder_table, 4 KB); when the archive holds more folders
// than that, every header is read again from the main header on and the files' data is passed
// over unread. Owns folder_table. Relies on the first pass having read the whole archive, so
// that every header is found again where it was; the DOS build has no such pass, since it does
// not read the tagged header.
#include "extract/extract.h"

#if KOZ_UNIX_META

#include "archive/reader.h"
#include "extract/paths.h"
#include "host/dos.h"
#include "host/dos_linux.h"

namespace koz {

FolderTable folder_table;

void reset_folder_table() { __builtin_memset(&folder_table, 0, sizeof folder_table); }

void remember_folder() {
    FolderTable& table = folder_table;
    if (table.count == FOLDER_TABLE_SIZE) {
        table.full = 1;
        return;
    }
    table.header_at[table.count++] =
        dos_file_position(archive_handle) - static_cast<int32_t>(entry_header.header_length);
}

void apply_folder_meta(FolderChoice chosen, void* choice) {
    const FolderTable& table = folder_table;
    // With every folder remembered, only their headers are read; otherwise all of them, from
    // the main header on.
    bool every_header = table.full;
    if (every_header) read_header();
    for (uint16_t i = 0;; ++i) {
        if (!every_header) {
            if (i == table.count) return;
            dos_move_pointer(archive_handle, table.header_at[i], SEEK_FROM_START);
        }
        if (read_header() == 0) return;
        EntryHeader& entry = entry_header;
        if (entry.file_type != FILE_TYPE_DIRECTORY) {
            pass_over_data();
            continue;
        }
        // The same refusals as extraction: nothing outside the target is touched, and the path
        // is walked again, so that a link put on the way is never gone through.
        if (!entry.has_unix_meta || (chosen != nullptr && !chosen(entry.name, choice)) ||
            is_unsafe_name(entry.name) || entry.name_refusal != EntryOutcome::extracted)
            continue;
        int target_length = join_target_dir();
        if (target_length >= 0 &&
            make_parent_dirs(entry.name, true, target_length) == EntryOutcome::extracted)
            dos_set_folder_meta(entry.name, entry.unix_meta);
    }
}

}  // namespace koz

#endif
