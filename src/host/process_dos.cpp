// process_dos.cpp - the DOS program's start-up, its process services and its freestanding runtime.
//
// DOS enters at _start with DS and ES naming the program segment prefix (PSP) and CS and SS
// the program's one segment, as the .EXE header asks. The entry code makes DS and ES that
// segment too, loads the whole of ESP (the compiled code addresses the stack through it),
// zeroes .bss, which DOS leaves as it found it, and calls start_program with a 32-bit call,
// since compiled routines return with a 32-bit return. start_program records the DOS version
// and the PSP, splits the command tail into arguments, takes argv[0] from the environment
// block and hands over to program_entry, which never comes back.
//
// memcpy, memset and memmove are here for the calls the compiler may emit in freestanding code.
//
// Static memory: the own-path buffer (512 bytes), the split command tail (128 bytes), the
// argument vector (66 entries), the PSP segment and the version. Relies on the linker script
// for the symbols of .bss and the stack.
#include <stddef.h>

#include "host/dos.h"
#include "host/int21_dos.h"

namespace koz {

namespace {

constexpr uint16_t PSP_TOP_OF_MEMORY = 0x02;
constexpr uint16_t PSP_ENVIRONMENT = 0x2C;
constexpr uint16_t PSP_TAIL_LENGTH = 0x80;
constexpr uint16_t PSP_TAIL = 0x81;
constexpr uint16_t TOP_MEMORY_NAME_SEGMENT_BELOW = 0x38;
constexpr uint16_t TOP_MEMORY_NAME_OFFSET = 9;
constexpr int PROGRAM_PATH_SIZE = 512;
constexpr int TAIL_SIZE = 128;           // the tail's length byte allows 127, then the zero
// argv[0], then at most one argument per two tail bytes (a character and a separator; the last
// needs none: 64 of 127 bytes), then the null.
constexpr int MAX_ARGUMENTS = 1 + TAIL_SIZE / 2 + 1;

char program_path[PROGRAM_PATH_SIZE];
char tail[TAIL_SIZE];
char* arguments[MAX_ARGUMENTS];
DosVersion version;

}  // namespace
}  // namespace koz

// Written by the entry code, which knows it by this name.
extern "C" {
[[gnu::used]] uint16_t psp_segment;
}

namespace koz {
namespace {

// Copies the NUL-terminated text at segment:offset into program_path. A text that does not
// fit comes back empty: a cut path would name some other file.
const char* copy_far_text(uint16_t segment, uint16_t offset) {
    if (!dos::far_copy_text(program_path, segment, offset, PROGRAM_PATH_SIZE)) program_path[0] = 0;
    return program_path;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits `text` (NUL-terminated, at most TAIL_SIZE - 1 characters) in place into arguments
// stored from argv[1] on; returns argc. Blanks, tabs and carriage returns separate arguments,
// a double quote ends the argument before it and starts one to which blanks belong, up to the
// next double quote, and \" stands for a double quote itself. An argument is never empty.
// The copy never overtakes the reading: each character read yields at most one written.
int split_command_tail(char* text, char** argv) {
    int argc = 1;
    char* out = text;
    bool quoted = false;
    bool open = false;   // an argument is being written
    for (const char* in = text;; ++in) {
        char c = *in;
        bool ends = c == 0 || c == '"' || (!quoted && is_blank(c));
        if (c == '\\' && in[1] == '"') {
            c = *++in;
            ends = false;
        }
        if (!ends) {
            if (!open) argv[argc++] = out;
            open = true;
            *out++ = c;
            continue;
        }
        if (open) *out++ = 0;
        open = false;
        if (c == 0) break;
        if (c == '"') quoted = !quoted;
    }
    argv[argc] = nullptr;
    return argc;
}

}  // namespace

DosVersion dos_version() { return version; }

const char* dos_env_program_path() {
    // The environment is a run of NUL-terminated strings closed by an empty one; DOS 3 and later
    // put a count word and the program's full path behind it.
    uint16_t environment = dos::far_word(psp_segment, PSP_ENVIRONMENT);
    return copy_far_text(environment,
                         static_cast<uint16_t>(dos::far_behind_double_zero(environment) + 2));
}

const char* dos_top_memory_name() {
    uint16_t top = dos::far_word(psp_segment, PSP_TOP_OF_MEMORY);
    return copy_far_text(static_cast<uint16_t>(top - TOP_MEMORY_NAME_SEGMENT_BELOW),
                         TOP_MEMORY_NAME_OFFSET);
}

void dos_terminate(int status) {
    for (;;) dos::int21(dos::function(0x4C, static_cast<uint8_t>(status)), nullptr, 0, 0);
}

}  // namespace koz

extern "C" {

[[noreturn, gnu::used]] void start_program() {
    using namespace koz;
    uint16_t answer = static_cast<uint16_t>(dos::int21(dos::function(0x30), nullptr, 0, 0));
    version = {static_cast<uint8_t>(answer), static_cast<uint8_t>(answer >> 8)};
    // The carriage return that closes the tail is not in its length and not copied: the zero
    // behind the copy, .bss's own, ends the last argument as well.
    uint8_t length = dos::far_byte(psp_segment, PSP_TAIL_LENGTH);
    if (length != 0)
        dos::far_copy_text(tail, psp_segment, PSP_TAIL, length < TAIL_SIZE ? length : TAIL_SIZE - 1);
    int argc = split_command_tail(tail, arguments);
    arguments[0] = const_cast<char*>(version.major >= 3 ? dos_env_program_path() : "");
    program_entry(argc, arguments);
}

void* memcpy(void* destination, const void* source, size_t count) {
    void* result = destination;
    asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(count) : : "memory");
    return result;
}

void* memset(void* destination, int value, size_t count) {
    void* result = destination;
    asm volatile("rep stosb" : "+D"(destination), "+c"(count) : "a"(value) : "memory");
    return result;
}

void* memmove(void* destination, const void* source, size_t count) {
    void* result = destination;
    if (destination < source) return memcpy(destination, source, count);
    destination = static_cast<char*>(destination) + count - 1;
    source = static_cast<const char*>(source) + count - 1;
    asm volatile("std\n\trep movsb\n\tcld"
                 : "+D"(destination), "+S"(source), "+c"(count)
                 :
                 : "memory");
    return result;
}

}  // extern "C"

// The entry: DS holds the PSP's segment on arrival.
asm(".text\n"
    ".globl _start\n"
    "_start:\n"
    "\tmovw %ds, %bx\n"
    "\tmovw %cs, %ax\n"
    "\tmovw %ax, %ds\n"
    "\tmovw %ax, %es\n"
    "\tmovl $__stack_top, %esp\n"
    "\tmovw $__bss_start, %di\n"
    "\tmovw $__bss_size, %cx\n"
    "\txorw %ax, %ax\n"
    "\tcld\n"
    "\trep stosb\n"
    "\tmovw %bx, psp_segment\n"
    "\tcalll start_program\n");
