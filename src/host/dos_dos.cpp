// dos_dos.cpp - the DOS file, console and Ctrl-Break services, each one interrupt 21h call.
//
// The results are DOS's own: a handle, a count or an attribute word, or -1 when DOS sets the
// carry flag. Static memory: the break handler's address (4 bytes). Relies on the start-up code
// to have made DS, ES and SS the program's one segment, so that every pointer is an offset DOS
// can take in DS.
#include "host/dos.h"

#include "host/int21_dos.h"

namespace koz {

// The handler that vector 23h leads to; named for the assembly below.
extern "C" {
[[gnu::used]] void (*koz_break_handler)();
}
extern "C" void on_interrupt_23h();

// DOS enters vector 23h by an interrupt, from inside the service that noticed the break, with
// the registers (DS and SS the program's segment) and the stack as they were at that service's
// call. The handler never returns, so the interrupt frame is simply left on the stack; the
// 32-bit call matches the 32-bit return that compiled code ends with.
asm(".text\n"
    "on_interrupt_23h:\n"
    "\tcalll *koz_break_handler\n");

int32_t dos::int21(uint16_t ax, const void* dx, uint16_t cx, uint16_t bx) {
    bool failed;
    asm volatile("int $0x21"
                 : "+a"(ax), "=@ccc"(failed)
                 : "b"(bx), "c"(cx), "d"(dx)
                 : "memory");
    return failed ? -1 : ax;
}

int16_t dos_open_file(const char* path, uint8_t access) {
    return static_cast<int16_t>(dos::int21(dos::function(0x3D, access), path, 0, 0));
}

int16_t dos_create_file(const char* path) {
    return static_cast<int16_t>(dos::int21(dos::function(0x3C), path, 0, 0));
}

int32_t dos_read_file(int16_t handle, void* buffer, uint16_t count) {
    return dos::int21(dos::function(0x3F), buffer, count, handle);
}

int32_t dos_write_file(int16_t handle, const void* buffer, uint16_t count) {
    return dos::int21(dos::function(0x40), buffer, count, handle);
}

void dos_move_pointer(int16_t handle, int32_t distance, uint8_t origin) {
    // CX:DX is the distance, high word first.
    uint32_t low = static_cast<uint16_t>(distance);
    dos::int21(dos::function(0x42, origin), reinterpret_cast<const void*>(low),
               static_cast<uint16_t>(distance >> 16), handle);
}

void dos_close_file(int16_t handle) { dos::int21(dos::function(0x3E), nullptr, 0, handle); }

void dos_delete_file(const char* path) { dos::int21(dos::function(0x41), path, 0, 0); }

int16_t dos_make_dir(const char* path) {
    return dos::int21(dos::function(0x39), path, 0, 0) < 0 ? -1 : 0;
}

int32_t dos_get_attributes(const char* path) {
    // The one service that answers in CX.
    uint16_t attributes;
    bool failed;
    asm volatile("int $0x21"
                 : "=c"(attributes), "=@ccc"(failed)
                 : "a"(dos::function(0x43, 0)), "d"(path)
                 : "memory");
    return failed ? -1 : attributes;
}

void dos_set_attributes(const char* path, uint16_t attributes) {
    dos::int21(dos::function(0x43, 1), path, attributes, 0);
}

void dos_set_date_time(int16_t handle, uint16_t time, uint16_t date) {
    uint32_t date_word = date;
    dos::int21(dos::function(0x57, 1), reinterpret_cast<const void*>(date_word), time, handle);
}

void dos_input_status() { dos::int21(dos::function(0x0B), nullptr, 0, 0); }

void dos_set_break_handler(void (*handler)()) {
    koz_break_handler = handler;
    dos::int21(dos::function(0x25, 0x23), reinterpret_cast<const void*>(on_interrupt_23h), 0, 0);
}

}  // namespace koz
