// syscall_linux.h - every piece of machine code the Linux host needs, in one place.
//
// One x86-64 system-call helper per argument count, the signal-return trampoline that
// rt_sigaction wants when the caller supplies its own restorer, the byte copy and fill that
// the freestanding runtime builds on, and the process entry. Owns no memory. The helpers work
// the same in the freestanding stub and in a hosted program, since they bypass libc entirely;
// their results are the kernel's: a negative errno on failure.
#pragma once

#include <stddef.h>

namespace koz::sys {

// x86-64 system call numbers used by the host layer.
constexpr long SYS_READ = 0;
constexpr long SYS_WRITE = 1;
constexpr long SYS_OPEN = 2;
constexpr long SYS_CLOSE = 3;
constexpr long SYS_STAT = 4;
constexpr long SYS_LSTAT = 6;
constexpr long SYS_LSEEK = 8;
constexpr long SYS_RT_SIGACTION = 13;
constexpr long SYS_RT_SIGRETURN = 15;
constexpr long SYS_MKDIR = 83;
constexpr long SYS_UNLINK = 87;
constexpr long SYS_READLINK = 89;
constexpr long SYS_CHMOD = 90;
constexpr long SYS_FCHMOD = 91;
constexpr long SYS_FCHOWN = 93;
constexpr long SYS_UMASK = 95;
constexpr long SYS_EXIT_GROUP = 231;
constexpr long SYS_OPENAT = 257;
constexpr long SYS_MKDIRAT = 258;
constexpr long SYS_FCHOWNAT = 260;
constexpr long SYS_NEWFSTATAT = 262;
constexpr long SYS_UNLINKAT = 263;
constexpr long SYS_SYMLINKAT = 266;
constexpr long SYS_FCHMODAT = 268;
constexpr long SYS_UTIMENSAT = 280;

// The kernel clobbers rcx (return address) and r11 (flags) on every syscall.
inline long syscall1(long number, long a) {
    long result;
    asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a) : "rcx", "r11", "memory");
    return result;
}

inline long syscall2(long number, long a, long b) {
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b)
                 : "rcx", "r11", "memory");
    return result;
}

inline long syscall3(long number, long a, long b, long c) {
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c)
                 : "rcx", "r11", "memory");
    return result;
}

// The fourth argument goes in r10, not rcx as in the C calling convention.
inline long syscall4(long number, long a, long b, long c, long d) {
    long result;
    register long r10 asm("r10") = d;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10)
                 : "rcx", "r11", "memory");
    return result;
}

inline long syscall5(long number, long a, long b, long c, long d, long e) {
    long result;
    register long r10 asm("r10") = d;
    register long r8 asm("r8") = e;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                 : "rcx", "r11", "memory");
    return result;
}

// The kernel returns from a signal handler into this routine, which must hand the saved frame
// straight back without touching the stack: hence naked, and nothing but the system call.
[[gnu::naked]] inline void signal_restorer() {
    asm volatile("mov %0, %%eax\n\tsyscall" : : "i"(SYS_RT_SIGRETURN));
}

// rep movsb / rep stosb are the shortest correct copy and fill, and as inline assembly they can
// never be turned back into calls of memcpy or memset by the optimiser.
inline void copy_forward(void* destination, const void* source, size_t count) {
    asm volatile("rep movsb"
                 : "+D"(destination), "+S"(source), "+c"(count)
                 :
                 : "memory");
}

// For overlapping moves towards higher addresses: copy from the last byte down.
inline void copy_backward(void* destination, const void* source, size_t count) {
    destination = static_cast<char*>(destination) + count - 1;
    source = static_cast<const char*>(source) + count - 1;
    asm volatile("std\n\trep movsb\n\tcld"
                 : "+D"(destination), "+S"(source), "+c"(count)
                 :
                 : "memory");
}

inline void fill_bytes(void* destination, int value, size_t count) {
    asm volatile("rep stosb" : "+D"(destination), "+c"(count) : "a"(value) : "memory");
}

}  // namespace koz::sys

// The process entry. The kernel starts the program with argc at the stack pointer, argv and the
// environment after it, and no return address; the stack is 16-byte aligned there, but we align
// it again rather than rely on that, then call target(stack) as an ordinary C routine.
#define KOZ_DEFINE_PROCESS_ENTRY(target)          \
    asm(".text\n"                                 \
        ".globl _start\n"                         \
        ".type _start, @function\n"               \
        "_start:\n"                               \
        "\txor %ebp, %ebp\n"                      \
        "\tmov %rsp, %rdi\n"                      \
        "\tand $-16, %rsp\n"                      \
        "\tcall " #target "\n"                    \
        "\thlt\n")
