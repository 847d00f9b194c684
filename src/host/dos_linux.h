// dos_linux.h - what the Linux host layer offers beyond the DOS operations of dos.h.
//
// The routines the DOS operations are built on, visible so that tests can pin them down on
// their own: the path translation at the system-call boundary and the conversions between local
// time and UTC through a TZif zone file. Besides them, the operations DOS has no words for: a
// Unix mode and an exact modification time, as the tagged extended header carries them. All of
// it uses the host layer's static buffers (see dos_linux.cpp).
#pragma once

#include <stddef.h>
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
// The other way: the local wall-clock time (counted as if it were UTC) of the moment `utc`.
int64_t utc_to_local(int64_t utc, const char* zone_path);

// The zone that DOS dates and times are local to, for the stub and kozpack alike: the
// machine's, whatever TZ says, since the stub reads no environment and the two must agree.
constexpr const char* LOCAL_ZONE_FILE = "/etc/localtime";

// A Unix mode and exact modification time, laid out as the tagged extended header stores them
// (little-endian, as every target of this code is).
struct UnixMeta {
    uint32_t tag;
    uint32_t mode;           // st_mode: the type bits and the permission bits 07777
    int64_t seconds;         // modification time, seconds since 1970-01-01 00:00:00 UTC
    uint32_t nanoseconds;    // 0 .. 999999999
    uint32_t owner;          // numeric user and group ids
    uint32_t group;
};
static_assert(offsetof(UnixMeta, seconds) == 8 && offsetof(UnixMeta, group) == 24);

#if __STDC_HOSTED__
// How far kozpack restores the Unix metadata. The stub has no switch for either, and builds
// without them: it applies the permission bits 0777 under the umask and never an owner.
// exact_modes: the mode as stored, setuid, setgid and sticky bits included, and no umask.
// owners: the ids too (root only).
struct UnixMetaOptions {
    bool exact_modes;
    bool owners;
};
extern UnixMetaOptions unix_meta_options;
#endif

// Gives the file or folder open as `handle` the time, then (owner and) mode of `meta`.
// Failures are not reported, like those of the DOS date and attributes.
void dos_set_unix_meta(int16_t handle, const UnixMeta& meta);
// The same for the folder at `path`; a symbolic link or a file there is left alone.
void dos_set_folder_meta(const char* path, const UnixMeta& meta);

}  // namespace koz
