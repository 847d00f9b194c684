// finish.h - the last steps of an extracted entry: closing, dating and flagging its output.
//
// One routine, one file per host: finish_linux.cpp and finish_dos.cpp, each built only for its
// own host. Owns nothing; works on output_state of the run state, where exit_cleanup finds an
// output that is still open.
#pragma once

#include "base/run_state.h"

namespace koz {

// Closes the output file of `entry` (none for a directory), gives it its date and time, then
// its attributes, or (with the Unix header) its mode and exact time. Failures of these steps
// are not reported. Leaves output_state.output_handle for the caller to clear.
void finish_output(const EntryHeader& entry, bool directory);

}  // namespace koz
