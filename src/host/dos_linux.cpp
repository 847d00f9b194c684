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
// DOS dates become UTC through local_time_linux.cpp. Static memory: the translated path
// (HOST_PATH_SIZE, 512 bytes), one pair of times handed to utimensat (32 bytes), kozpack's
// Unix metadata options, the pending-break flag and the break handler; in hosted builds also
// the fault hook of host_faults.h. None of it carries anything from one call to the next but
// the options, the hook and the break handler, which their callers set: no run resets it.
// Callers pass zero-terminated paths and handles this layer returned.
#include "host/dos.h"

#include "host/dos_linux.h"
#include "host/host_faults.h"
#include "host/local_time_linux.h"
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
// Access and modification time for utimensat, one pair for DOS dates and exact times alike.
KernelTime handle_times[2];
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
    set_handle_times(handle, utc_of_dos_date_time(time, date), 0);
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
