// dos_linux.cpp - the DOS file, console and Ctrl-Break services on Linux x86-64.
//
// Each operation is a thin routine over raw system calls, so the same file serves the
// freestanding stub and the hosted packer and tests. DOS meanings are mapped as follows:
// '\' in a path becomes '/'; a symbolic link is reported as itself (ATTR_LINK), and no
// operation that writes, dates or flags a file goes through one; the read-only attribute is the
// owner-write permission bit, and it is enforced here even for root, as DOS would; DOS date and
// time words are local wall-clock time, converted through /etc/localtime; Ctrl-Break is SIGINT,
// recorded by the signal handler and acted on at the next input-status poll. A Unix mode and an
// exact time, which DOS has no words for, have operations of their own (dos_linux.h).
//
// Static memory: the translated path (HOST_PATH_SIZE, 512 bytes), the zone file buffer
// (ZONE_BUFFER_SIZE, 8192 bytes, which keeps /etc/localtime from the first date set on), one
// pair of times handed to utimensat (32 bytes), kozpack's Unix metadata options, the
// pending-break flag and the break handler; in hosted builds also the fault hook of
// host_faults.h. Callers pass zero-terminated paths and handles this layer returned.
#include "host/dos.h"

#include "host/dos_linux.h"
#include "host/host_faults.h"
#include "host/syscall_linux.h"

namespace koz {

namespace {

constexpr long OPEN_READ_WRITE = 2;
constexpr long OPEN_CREATE = 0100;
constexpr long OPEN_TRUNCATE = 01000;
constexpr long OPEN_DIRECTORY = 0200000;
constexpr long OPEN_NO_FOLLOW = 0400000;
constexpr long OPEN_EXCLUSIVE = 0200;
constexpr long NEW_FILE_MODE = 0666;      // the umask narrows it, as for any new file
constexpr long NEW_DIR_MODE = 0777;
constexpr uint32_t MODE_TYPE = 0170000;
constexpr uint32_t MODE_DIRECTORY = 0040000;
constexpr uint32_t MODE_REGULAR = 0100000;
constexpr uint32_t MODE_LINK = 0120000;
constexpr uint32_t MODE_PERMISSIONS = 07777;
constexpr uint32_t MODE_ACCESS = 0777;      // without setuid, setgid and sticky
constexpr uint32_t OWNER_WRITE = 0200;
constexpr uint32_t ANY_WRITE = 0222;
constexpr long SIGNAL_INTERRUPT = 2;
constexpr unsigned long ACTION_RESTART = 0x10000000;
constexpr unsigned long ACTION_RESTORER = 0x04000000;
constexpr int SECONDS_PER_DAY = 86400;

// The kernel's struct stat on x86-64; only the mode is read.
struct KernelStat {
    uint64_t device;
    uint64_t inode;
    uint64_t link_count;
    uint32_t mode;
    uint32_t owner;
    uint32_t group;
    uint32_t padding;
    int64_t rest[13];   // device number, size, block counts, the three times
};
static_assert(sizeof(KernelStat) == 144);

// The kernel's struct sigaction, which differs from libc's.
struct KernelSignalAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    uint64_t mask;
};

struct KernelTime {
    int64_t seconds;
    int64_t nanoseconds;
};

char host_path_buffer[HOST_PATH_SIZE];
uint8_t zone_buffer[ZONE_BUFFER_SIZE];
// Access and modification time for utimensat, one pair for DOS dates and exact times alike.
KernelTime handle_times[2];
// The machine's zone, /etc/localtime, is read into zone_buffer at the first date set and
// kept there, not read again for every file.
bool machine_zone_loaded;
long machine_zone_size;
volatile uint8_t break_pending;   // set by the SIGINT handler, cleared when acted on
void (*break_handler)();

int32_t result_of(long kernel_result) {
    return kernel_result < 0 ? -1 : static_cast<int32_t>(kernel_result);
}

// path_call, path_mode and open_handle each serve several operations. The stub is built with
// link-time optimisation, which would copy them into every caller; one copy each is smaller
// (measured), and a system call costs far more than the call to them.
[[gnu::noinline]] long path_call(long number, const char* path, long argument) {
    return sys::syscall2(number, reinterpret_cast<long>(host_path(path)), argument);
}

// The st_mode of what the path names, a symbolic link as itself, or -1.
[[gnu::noinline]] int32_t path_mode(const char* path) {
    KernelStat status;
    if (path_call(sys::SYS_LSTAT, path, reinterpret_cast<long>(&status)) < 0) return -1;
    return static_cast<int32_t>(status.mode);
}

bool is_directory(uint32_t mode) { return (mode & MODE_TYPE) == MODE_DIRECTORY; }

[[gnu::noinline]] int16_t open_handle(const char* path, long flags) {
    return static_cast<int16_t>(result_of(sys::syscall3(
        sys::SYS_OPEN, reinterpret_cast<long>(host_path(path)), flags, NEW_FILE_MODE)));
}

void record_break(int) { break_pending = 1; }

#if __STDC_HOSTED__
HostFaultHook fault_hook;

int32_t planned_fault(HostCall call, int16_t handle, uint16_t count) {
    return fault_hook != nullptr ? fault_hook(call, handle, count) : HOST_CALL_RUNS;
}
#else
// The stub is built freestanding and has no hook: every operation runs.
constexpr int32_t planned_fault(HostCall, int16_t, uint16_t) { return HOST_CALL_RUNS; }
#endif

bool fails(HostCall call, int16_t handle = -1) {
    return planned_fault(call, handle, 0) == HOST_CALL_FAILS;
}

// The count that a read or write moves: what the caller asked, or less when a hook caps it;
// -1 when the hook makes it fail.
int32_t planned_count(HostCall call, int16_t handle, uint16_t count) {
    int32_t cap = planned_fault(call, handle, count);
    if (cap == HOST_CALL_FAILS) return -1;
    return cap >= 0 && cap < count ? cap : count;
}

// The DOS date and the exact time share this one copy of the call (smaller, measured).
// utimensat with a null path works on the open handle itself, as futimens does.
[[gnu::noinline]] void set_handle_times(int16_t handle, int64_t seconds, int64_t nanoseconds) {
    handle_times[0].seconds = handle_times[1].seconds = seconds;
    handle_times[0].nanoseconds = handle_times[1].nanoseconds = nanoseconds;
    sys::syscall4(sys::SYS_UTIMENSAT, handle, 0, reinterpret_cast<long>(handle_times), 0);
}

// Built into every use: a load and a byte swap take fewer bytes than a call.
[[gnu::always_inline]] inline uint32_t read_be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The UT offset in force at `when` according to the TZif image zone[0..size), or 0 when the
// image is not one (a negative size, from a failed read, included). `when` is a wall-clock time
// (seconds counted as if it were UTC), or with `when_is_utc` a moment in UTC. The 64-bit data
// block of a version 2+ file is used; version 1 files have only the 32-bit one. For a wall-clock
// time, a transition takes effect once the wall clock, still showing the offset before it,
// reaches it; so a time that a changeover skips reads as the new offset (an hour off, like the
// time itself) and a time it repeats as the old one. Before the first transition the first type
// applies; past the last one the last type stays (the footer rule is not evaluated: the zone
// files that ship list their transitions up to 2037).
int32_t zone_offset(const uint8_t* zone, long size, int64_t when, bool when_is_utc) {
    const uint8_t* header = zone;
    uint32_t time_size = 4;
    long left = size;   // bytes from header to the end of the image
    for (;;) {
        if (left < 44 || read_be32(header) != 0x545A6966) return 0;  // "TZif"
        uint64_t leap_count = read_be32(header + 28);
        uint64_t time_count = read_be32(header + 32);
        uint64_t type_count = read_be32(header + 36);
        const uint8_t* data = header + 44;
        uint64_t block = time_count * (time_size + 1) + type_count * 6 + read_be32(header + 40) +
                         leap_count * (time_size + 4) + read_be32(header + 24) +
                         read_be32(header + 20);
        if (block > static_cast<uint64_t>(left - 44) || type_count == 0) return 0;
        if (time_size == 4 && header[4] >= '2') {
            header = data + block;
            left -= 44 + static_cast<long>(block);
            time_size = 8;
            continue;
        }
        const uint8_t* type_indices = data + time_count * time_size;
        const uint8_t* types = type_indices + time_count;   // 6 bytes each, the offset first
        int32_t offset = static_cast<int32_t>(read_be32(types));
        for (uint32_t i = 0; i < time_count; ++i) {
            const uint8_t* at = data + i * time_size;
            int64_t transition;
            if (time_size == 8) {
                // One load and one byte swap (this file is for x86-64, little-endian).
                uint64_t wide;
                __builtin_memcpy(&wide, at, sizeof wide);
                transition = static_cast<int64_t>(__builtin_bswap64(wide));
            } else {
                transition = static_cast<int32_t>(read_be32(at));
            }
            if (transition + (when_is_utc ? 0 : offset) > when) break;
            if (type_indices[i] >= type_count) return 0;
            offset = static_cast<int32_t>(read_be32(types + type_indices[i] * 6));
        }
        return offset;
    }
}

// Reads the TZif file at zone_path into zone_buffer; its size, or 0 or less when it cannot be
// read.
long read_zone(const char* zone_path) {
    long size = 0;
    long handle = sys::syscall3(sys::SYS_OPEN, reinterpret_cast<long>(zone_path), 0, 0);
    if (handle >= 0) {
        size = sys::syscall3(sys::SYS_READ, handle, reinterpret_cast<long>(zone_buffer),
                             ZONE_BUFFER_SIZE);
        sys::syscall1(sys::SYS_CLOSE, handle);
    }
    return size;
}

// Days from 1970-01-01 to a DOS date (years 1980 to 2107, where every fourth year is a leap year
// but 2100). Years counted from March put the leap day at the end of a year, so that the days
// before a month follow one formula; year 0 of that count starts on 1968-03-01, 671 days before
// the epoch, and a leap day ends every year 3 (mod 4) of it.
int32_t days_from_date(uint16_t date) {
    uint32_t month = date >> 5 & 15;
    uint32_t years = (date >> 9) + 12 - (month <= 2);
    uint32_t months = month > 2 ? month - 3 : month + 9;
    return static_cast<int32_t>(years * 365 + years / 4 - (years >= 132) + (153 * months + 2) / 5 +
                                (date & 31)) - 672;
}

}  // namespace

#if __STDC_HOSTED__
HostFaultHook set_host_fault_hook(HostFaultHook hook) {
    HostFaultHook replaced = fault_hook;
    fault_hook = hook;
    return replaced;
}
#endif

const char* host_path(const char* dos_path) {
    for (int i = 0; i < HOST_PATH_SIZE; ++i) {
        char c = dos_path[i];
        host_path_buffer[i] = c == '\\' ? '/' : c;
        if (c == 0) return host_path_buffer;
    }
    return nullptr;
}

#if __STDC_HOSTED__
UnixMetaOptions unix_meta_options;
#endif

int64_t local_to_utc(int64_t local_seconds, const char* zone_path) {
    machine_zone_loaded = false;   // zone_buffer no longer holds the machine's zone
    long size = read_zone(zone_path);
    return local_seconds - zone_offset(zone_buffer, size, local_seconds, false);
}

int64_t utc_to_local(int64_t utc, const char* zone_path) {
    machine_zone_loaded = false;
    long size = read_zone(zone_path);
    return utc + zone_offset(zone_buffer, size, utc, true);
}

void dos_set_unix_meta(int16_t handle, const UnixMeta& meta) {
    set_handle_times(handle, meta.seconds, meta.nanoseconds);
    // umask can only be read by setting it, so it is put straight back.
    long mask = sys::syscall1(sys::SYS_UMASK, 0);
    sys::syscall1(sys::SYS_UMASK, mask);
    uint32_t kept = MODE_ACCESS & ~static_cast<uint32_t>(mask);
#if __STDC_HOSTED__
    // Before the mode: a change of owner clears the setuid and setgid bits.
    if (unix_meta_options.owners) sys::syscall3(sys::SYS_FCHOWN, handle, meta.owner, meta.group);
    if (unix_meta_options.exact_modes) kept = MODE_PERMISSIONS;
#endif
    sys::syscall2(sys::SYS_FCHMOD, handle, meta.mode & kept);
}

void dos_set_folder_meta(const char* path, const UnixMeta& meta) {
    int16_t handle = open_handle(path, OPEN_DIRECTORY | OPEN_NO_FOLLOW);
    if (handle < 0) return;
    dos_set_unix_meta(handle, meta);
    dos_close_file(handle);
}

int16_t dos_open_file(const char* path, uint8_t access) {
    if (fails(HostCall::open_file)) return -1;
    // Linux opens directories and lets root write any file; DOS does neither. Reading follows a
    // link (an archive may be named through one); writing never does.
    int32_t attributes = dos_get_attributes(path);
    if (attributes < 0 || attributes & ATTR_DIRECTORY) return -1;
    if (access == ACCESS_READ) return open_handle(path, access);
    if (attributes & ATTR_READ_ONLY) return -1;
    return open_handle(path, access | OPEN_NO_FOLLOW);
}

int16_t dos_create_file(const char* path) {
    if (fails(HostCall::create_file)) return -1;
    // A new file needs no questions first (one system call, not two); anything already
    // there is looked at as before. O_EXCL fails on any link at the name, dangling or not.
    int16_t handle = open_handle(path, OPEN_READ_WRITE | OPEN_CREATE | OPEN_EXCLUSIVE);
    if (handle >= 0) return handle;
    // DOS refuses to recreate a read-only file; Linux would let root truncate it. A link at the
    // name is replaced, as unzip -o and tar do, rather than written through.
    int32_t attributes = dos_get_attributes(path);
    if (attributes >= 0 && attributes & (ATTR_DIRECTORY | ATTR_READ_ONLY)) return -1;
    if (attributes >= 0 && attributes & ATTR_LINK) dos_delete_file(path);
    return open_handle(path, OPEN_READ_WRITE | OPEN_CREATE | OPEN_TRUNCATE | OPEN_NO_FOLLOW);
}

int32_t dos_read_file(int16_t handle, void* buffer, uint16_t count) {
    int32_t planned = planned_count(HostCall::read_file, handle, count);
    if (planned < 0) return -1;
    return result_of(
        sys::syscall3(sys::SYS_READ, handle, reinterpret_cast<long>(buffer), planned));
}

int32_t dos_write_file(int16_t handle, const void* buffer, uint16_t count) {
    int32_t planned = planned_count(HostCall::write_file, handle, count);
    if (planned < 0) return -1;
    return result_of(
        sys::syscall3(sys::SYS_WRITE, handle, reinterpret_cast<long>(buffer), planned));
}

// Out of line: its five callers share one copy (smaller, measured).
[[gnu::noinline]] void dos_move_pointer(int16_t handle, int32_t distance, uint8_t origin) {
    // DOS's origins 0 and 1 are SEEK_SET and SEEK_CUR.
    sys::syscall3(sys::SYS_LSEEK, handle, distance, origin);
}

void dos_close_file(int16_t handle) { sys::syscall1(sys::SYS_CLOSE, handle); }

void dos_delete_file(const char* path) { path_call(sys::SYS_UNLINK, path, 0); }

int16_t dos_make_dir(const char* path) {
    if (fails(HostCall::make_dir)) return -1;
    return path_call(sys::SYS_MKDIR, path, NEW_DIR_MODE) < 0 ? -1 : 0;
}

int32_t dos_get_attributes(const char* path) {
    int32_t mode = path_mode(path);
    if (mode < 0) return -1;
    int32_t attributes = is_directory(mode) ? ATTR_DIRECTORY : ATTR_ARCHIVE;
    if ((mode & MODE_TYPE) == MODE_LINK) return attributes | ATTR_LINK;
    if (!(mode & OWNER_WRITE)) attributes |= ATTR_READ_ONLY;
    return attributes;
}

void dos_set_attributes(const char* path, uint16_t attributes) {
    if (fails(HostCall::set_attributes)) return;
    // A directory keeps its mode: DOS's read-only bit on a directory does not stop files from
    // being made in it, while clearing its write bits here would. chmod would follow a link, so
    // only a regular file is changed.
    int32_t mode = path_mode(path);
    if (mode < 0 || (mode & MODE_TYPE) != MODE_REGULAR) return;
    mode &= MODE_PERMISSIONS;
    int32_t wanted = attributes & ATTR_READ_ONLY ? mode & ~ANY_WRITE : mode | OWNER_WRITE;
    // Most files come out writable, as they were made: no call then.
    if (wanted != mode) path_call(sys::SYS_CHMOD, path, wanted);
}

void dos_set_date_time(int16_t handle, uint16_t time, uint16_t date) {
    if (fails(HostCall::set_date_time, handle)) return;
    int64_t local = static_cast<int64_t>(days_from_date(date)) * SECONDS_PER_DAY +
                    (time >> 11) * 3600 + (time >> 5 & 63) * 60 + (time & 31) * 2;
    if (!machine_zone_loaded) {
        machine_zone_size = read_zone(LOCAL_ZONE_FILE);
        machine_zone_loaded = true;
    }
    int64_t utc = local - zone_offset(zone_buffer, machine_zone_size, local, false);
    set_handle_times(handle, utc, 0);
}

void dos_input_status() {
    // A hook sees every poll; it may raise SIGINT, which is acted on right here.
    planned_fault(HostCall::input_status, -1, 0);
    if (break_pending) {
        break_pending = 0;
        break_handler();
    }
}

void dos_set_break_handler(void (*handler)()) {
    break_handler = handler;
    // SA_RESTART: a read or write that the signal interrupts before it has moved a byte goes on
    // instead of failing. (Only a pipe write can be cut short part way; the short count then
    // leads to a message, and the poll at its start runs the break handler first.)
    KernelSignalAction action = {record_break, ACTION_RESTART | ACTION_RESTORER,
                                 sys::signal_restorer, 0};
    sys::syscall4(sys::SYS_RT_SIGACTION, SIGNAL_INTERRUPT, reinterpret_cast<long>(&action), 0,
                  sizeof action.mask);
}

}  // namespace koz
