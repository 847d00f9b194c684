// dos_linux.h - what the Linux host layer offers beyond the DOS operations of dos.h.
//
// The routine the DOS operations are built on, visible so that tests can pin it down on its
// own: the path translation at the system-call boundary (local time against UTC has a file of
// its own, local_time_linux.h). Besides it, the operations DOS has no words for: a
// Unix mode and an exact modification time, as the tagged extended header carries them. All of
// it uses the host layer's static buffers (see dos_linux.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace koz {

constexpr int HOST_PATH_SIZE = 512;      // longest path handed to the kernel, with its zero

// The path with every '\' turned into '/', in a static buffer that the next call overwrites;
// null when the path does not fit HOST_PATH_SIZE. A null path makes every system call fail.
const char* host_path(const char* dos_path);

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
