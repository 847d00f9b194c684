// local_time_linux.h - DOS dates and local wall-clock time against UTC, on Linux.
//
// The calendar of DOS dates and the reader of TZif zone files behind dos_set_date_time, and
// kozpack's way from a file's time to a DOS date. Uses the zone buffer of local_time_linux.cpp.
#pragma once

#include <stdint.h>

namespace koz {

constexpr int ZONE_BUFFER_SIZE = 8192;   // zone files run to about 4 KB; larger read as UTC

// The zone that DOS dates and times are local to, for the stub and kozpack alike: the
// machine's, whatever TZ says, since the stub reads no environment and the two must agree.
constexpr const char* LOCAL_ZONE_FILE = "/etc/localtime";

// The UT offset in force at `when` according to the TZif image zone[0..size), or 0 when the
// image is not one (a negative size, from a failed read, included). `when` is a wall-clock time
// (seconds counted as if it were UTC), or with `when_is_utc` a moment in UTC. The 64-bit data
// block of a version 2+ file is used; version 1 files have only the 32-bit one. For a wall-clock
// time, a transition takes effect once the wall clock, still showing the offset before it,
// reaches it; so a time that a changeover skips reads as the new offset (an hour off, like the
// time itself) and a time it repeats as the old one. Before the first transition the first type
// applies; past the last one the last type stays (the footer rule is not evaluated: the zone
// files that ship list their transitions up to 2037).
int32_t zone_offset(const uint8_t* zone, long size, int64_t when, bool when_is_utc);

// The moment in UTC, seconds since the epoch, of a DOS date and time in the machine's zone.
int64_t utc_of_dos_date_time(uint16_t time, uint16_t date);

// The local wall-clock time (counted as if it were UTC) of the moment `utc` in the zone
// described by the TZif file at `zone_path` (a Linux path). A missing, oversized or malformed
// file counts as UTC.
int64_t utc_to_local(int64_t utc, const char* zone_path);

}  // namespace koz
