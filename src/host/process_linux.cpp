// process_linux.cpp - the stub's start-up, its process services and its freestanding runtime.
//
// The kernel enters at _start; the entry code makes sure handles 0 to 2 are open (DOS starts
// every program with its standard handles, and an output file must never get handle 0 or land
// on standard output), puts the program's own path in argv[0] as DOS 3 does and hands over to
// program_entry, which never comes back. memcpy, memset and memmove are here because the
// compiler may emit calls to them even in freestanding code. memcpy and memset stay only when
// something calls them: at -Oz g++ copies and fills in place (rep movsb / rep stosb), so they
// are mostly dropped; a call that showed up after they were dropped would fail the link, not
// the run. memmove is called (the in-place join of the target directory) and stays.
//
// Static memory: the own-path buffer (512 bytes) and argv[0] as the kernel gave it. Only the
// stub links this file; hosted programs bring their own process services.
#include <stddef.h>

#include "host/dos.h"
#include "host/syscall_linux.h"

namespace koz {

namespace {

constexpr int PROGRAM_PATH_SIZE = 512;
constexpr char PROGRAM_SELF[] = "/proc/self/exe";

char program_path[PROGRAM_PATH_SIZE];
const char* given_argv0;

// Handles 0 to 2 that the parent left closed are filled with /dev/null; the first handle above
// 2 means they are all taken.
void open_standard_handles() {
    for (;;) {
        long handle =
            sys::syscall3(sys::SYS_OPEN, reinterpret_cast<long>("/dev/null"), ACCESS_READ_WRITE, 0);
        if (handle < 0) return;
        if (handle > 2) {
            sys::syscall1(sys::SYS_CLOSE, handle);
            return;
        }
    }
}

}  // namespace

DosVersion dos_version() { return {7, 10}; }

// The path to show; it is opened as /proc/self/exe, so a path too long for the buffer is only
// shown cut (readlink cuts it without saying so).
const char* dos_env_program_path() {
    long length = sys::syscall3(sys::SYS_READLINK, reinterpret_cast<long>(PROGRAM_SELF),
                                reinterpret_cast<long>(program_path), PROGRAM_PATH_SIZE - 1);
    if (length < 0) return given_argv0 ? given_argv0 : "";
    program_path[length] = 0;
    return program_path;
}

const char* dos_own_file_name() { return PROGRAM_SELF; }

const char* dos_top_memory_name() { return ""; }

void dos_terminate(int status) {
    for (;;) sys::syscall1(sys::SYS_EXIT_GROUP, status & 0xFF);
}

}  // namespace koz

extern "C" {

[[noreturn, gnu::used]] void start_program(long* stack) {
    int argc = static_cast<int>(stack[0]);
    char** argv = reinterpret_cast<char**>(stack + 1);
    koz::given_argv0 = argv[0];
    koz::open_standard_handles();
    argv[0] = const_cast<char*>(koz::dos_env_program_path());
    koz::program_entry(argc, argv);
}

void* memcpy(void* destination, const void* source, size_t count) {
    koz::sys::copy_forward(destination, source, count);
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    koz::sys::fill_bytes(destination, value, count);
    return destination;
}

[[gnu::used]] void* memmove(void* destination, const void* source, size_t count) {
    if (destination < source)
        koz::sys::copy_forward(destination, source, count);
    else
        koz::sys::copy_backward(destination, source, count);
    return destination;
}

}  // extern "C"

KOZ_DEFINE_PROCESS_ENTRY(start_program);
