// folder_meta.cpp - the second pass over the headers that gives folders their mode and time.
//
// A folder comes before its contents in the archive, and writing them changes its time; a
// folder without write permission would even keep them out. So a folder's mode and exact time
// are applied once every entry is written: the headers are read again from the main header on,
// in the same fixed memory as the first pass (the header record and the name buffer), and the
// files' data is passed over unread. Owns no memory. Relies on the first pass having read the
// whole archive, so that every header is found again where it was; the DOS build has no such
// pass, since it does not read the tagged header.
#include "extract/extract.h"

#if KOZ_UNIX_META

#include "archive/reader.h"
#include "extract/paths.h"
#include "host/dos.h"
#include "host/dos_linux.h"

namespace koz {

void apply_folder_meta(FolderChoice chosen, void* choice) {
    read_header();
    while (read_header() != 0) {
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
