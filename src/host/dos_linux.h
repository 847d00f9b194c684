// dos_linux.h - what the Linux host layer offers beyond the DOS operations of dos.h.
//
// Two routines the DOS operations are built on, visible so that tests can pin them down on
// their own: the path translation at the system-call boundary and the local-to-UTC conversion
// through a TZif zone file. Both use the host layer's static buffers (see dos_linux.cpp).
#pragma once

#include <stdint.h>

namespace koz {

constexpr int HOST_PATH_SIZE = 512;      // longest path handed to the kernel, with its zero
constexpr int ZONE_BUFFER_SIZE = 8192;   // zone files run to about 4 KB; larger read as UTC

// The path with every '\' turned into '/', in a static buffer that the next call overwrites;
// null when the path does not fit HOST_PATH_SIZE. A null path makes every system call fail.
const char* host_path(const char* dos_path);

// Seconds since the epoch of the local wall-clock time `local_seconds` (counted as if it were
// UTC) in the zone described by the TZif file at `zone_path` (a Linux path). A missing,
// oversized or malformed file counts as UTC.
int64_t local_to_utc(int64_t local_seconds, const char* zone_path);

}  // namespace koz
