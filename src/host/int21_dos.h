// int21_dos.h - the one doorway of the DOS program to DOS: interrupt 21h.
//
// Every DOS operation is a register load and `int $0x21`; one routine carries the common case
// (AX, DX, CX, BX in; AX out, carry set for failure), in the order in which the first three
// arrive in registers. Link-time optimisation builds it into each operation, which measured
// smaller than one shared copy: the constants then go straight into the registers. The
// services that answer in another register have their own assembly in dos_dos.cpp; memory
// outside the program's segment (the PSP, the environment) is reached by the far routines
// below. Owns no memory. Only the DOS program builds this (g++ -m16): every pointer is the
// 16-bit offset of an object in the program's one segment, which DS, ES and SS all name.
#pragma once

#include <stdint.h>

namespace koz::dos {

// Function numbers are in AH, hence the shift; AL carries the subfunction or an argument.
constexpr uint16_t function(uint8_t number, uint8_t al = 0) {
    return static_cast<uint16_t>(number << 8 | al);
}

// Interrupt 21h with AX, DX, CX and BX as given; AX afterwards, or -1 when DOS sets the carry
// flag. Buffers and paths are passed by their offset (DS is the program's segment).
int32_t int21(uint16_t ax, const void* dx, uint16_t cx, uint16_t bx);

// The byte at seg:offset, for the program segment prefix and the environment block, which
// lie outside the program's segment.
inline uint8_t far_byte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)));
    return value;
}

inline uint16_t far_word(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(far_byte(segment, offset) |
                                 far_byte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

// Copies bytes from segment:offset to `to` up to and with the first zero byte, at most `count`
// (1 or more) of them; returns whether that zero was reached. The string instructions read
// through DS, which points at the other segment for the copy alone.
inline bool far_copy_text(char* to, uint16_t segment, uint16_t offset, uint16_t count) {
    uint32_t from = offset;
    uint32_t left = count;
    uint8_t last;
    asm volatile("pushw %%ds\n\t"
                 "movw %w4, %%ds\n"
                 "1:\tlodsb\n\t"
                 "stosb\n\t"
                 "testb %%al, %%al\n\t"
                 "loopnz 1b\n\t"
                 "popw %%ds"
                 : "+S"(from), "+D"(to), "+c"(left), "=a"(last)
                 : "r"(segment)
                 : "memory", "cc");
    return last == 0;
}

// The offset just behind the first two consecutive zero bytes from segment:0 on.
inline uint16_t far_behind_double_zero(uint16_t segment) {
    uint32_t at = 0;
    uint32_t left = 0xFFFF;
    asm volatile("pushw %%es\n\t"
                 "movw %w3, %%es\n"
                 "1:\trepne scasb\n\t"   // behind the next zero
                 "scasb\n\t"              // and the byte after it: another zero?
                 "jne 1b\n\t"
                 "popw %%es"
                 : "+D"(at), "+c"(left)
                 : "a"(0), "r"(segment)
                 : "cc");
    return static_cast<uint16_t>(at);
}

}  // namespace koz::dos
