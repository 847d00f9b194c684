// finish_linux.cpp - finishing an output on Linux: the date through the writing handle.
//
// Linux keeps a date set through the writing handle when that handle is closed, so the file
// need not be opened again for it (two system calls fewer per file). Owns nothing.
#include "extract/finish.h"

#if !defined(KOZ_DOS)

#include "host/dos.h"

namespace koz {

void finish_output(const EntryHeader& entry, bool directory) {
    if (!directory) {
        // On Linux a break waits for the next poll, and nothing here polls or fails: the
        // caller clears the handle once, at the end.
#if KOZ_UNIX_META
        // The exact time and the mode, when the entry carries them, stand in for the DOS date.
        if (entry.has_unix_meta)
            dos_set_unix_meta(output_state.output_handle, entry.unix_meta);
        else
#endif
            dos_set_date_time(output_state.output_handle, static_cast<uint16_t>(entry.timestamp),
                              static_cast<uint16_t>(entry.timestamp >> 16));
        dos_close_file(output_state.output_handle);
    }
#if KOZ_UNIX_META
    // A folder's mode and time wait until its contents are written: files made in it would
    // change its time, and a mode without write permission would keep them out. (Any entry
    // with the header calls for that pass: fewer bytes than telling folders.)
    run_state.folder_meta_pending |= entry.has_unix_meta;
    if (entry.has_unix_meta) return;
#endif
    dos_set_attributes(entry.name, entry.attributes & ATTRIBUTE_MASK);
}

}  // namespace koz

#endif
