// finish_dos.cpp - finishing an output on DOS: the date through a handle of its own.
//
// DOS dates a file when a handle that wrote it is closed, so the date goes on through a handle
// opened after the writing one is closed, and the attributes come last: a read-only file could
// not be reopened for writing. Owns nothing.
#include "extract/finish.h"

#if defined(KOZ_DOS)

#include "host/dos.h"

namespace koz {

void finish_output(const EntryHeader& entry, bool directory) {
    if (!directory) {
        dos_close_file(output_state.output_handle);
        // DOS may run the break handler inside any of the calls below, which must not close
        // this handle again.
        output_state.output_handle = 0;
    }
    int16_t handle = dos_open_file(entry.name, ACCESS_READ_WRITE);
    if (handle != -1) {
        output_state.output_handle = handle;
        dos_set_date_time(handle, static_cast<uint16_t>(entry.timestamp),
                          static_cast<uint16_t>(entry.timestamp >> 16));
        dos_close_file(handle);
        output_state.output_handle = 0;
    }
    dos_set_attributes(entry.name, entry.attributes & ATTRIBUTE_MASK);
}

}  // namespace koz

#endif
