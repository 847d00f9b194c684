// dos.h - the host services that every other part of the stub calls.
//
// One thin operation per DOS service. Each returns -1 on failure and records no error code.
// Paths are DOS paths with '\' separators; the Linux host turns them into '/' at the system
// call. The file operations live in dos_linux.cpp (used by the stub, the packer and the tests);
// the process operations (terminate, version, own path) have one implementation per program:
// the stub's start-up code, the packer and the test support.
#pragma once

#include <stdint.h>

namespace koz {

constexpr uint8_t ACCESS_READ = 0;
constexpr uint8_t ACCESS_READ_WRITE = 2;
constexpr uint8_t SEEK_FROM_START = 0;
constexpr uint8_t SEEK_FROM_CURRENT = 1;
constexpr int16_t STDOUT_HANDLE = 1;
constexpr int16_t STDERR_HANDLE = 2;

// DOS attribute bits, as dos_get_attributes reports them and dos_set_attributes takes them.
constexpr uint16_t ATTR_READ_ONLY = 0x01;
constexpr uint16_t ATTR_HIDDEN = 0x02;
constexpr uint16_t ATTR_SYSTEM = 0x04;
constexpr uint16_t ATTR_DIRECTORY = 0x10;
constexpr uint16_t ATTR_ARCHIVE = 0x20;
// Not a DOS bit: the name is a symbolic link (reported as it stands, never through it). A host
// without links never sets it.
constexpr uint16_t ATTR_LINK = 0x80;

struct DosVersion {
    uint8_t major;
    uint8_t minor;
};

int16_t dos_open_file(const char* path, uint8_t access);
int16_t dos_create_file(const char* path);
int32_t dos_read_file(int16_t handle, void* buffer, uint16_t count);
int32_t dos_write_file(int16_t handle, const void* buffer, uint16_t count);
void dos_move_pointer(int16_t handle, int32_t distance, uint8_t origin);
void dos_close_file(int16_t handle);
void dos_delete_file(const char* path);
int16_t dos_make_dir(const char* path);
int32_t dos_get_attributes(const char* path);
void dos_set_attributes(const char* path, uint16_t attributes);
void dos_set_date_time(int16_t handle, uint16_t time, uint16_t date);
void dos_input_status();
void dos_set_break_handler(void (*handler)());

// Process services: one implementation per program (stub start-up, packer, tests).
DosVersion dos_version();
const char* dos_env_program_path();
const char* dos_top_memory_name();
#if !defined(KOZ_DOS)
// A name that opens the running program's own file whatever the length of its path (Linux:
// /proc/self/exe), or null where there is none and own_path is opened.
const char* dos_own_file_name();
#endif
[[noreturn]] void dos_terminate(int status);

// The program above the host: the start-up code calls it once the process is set up, with the
// argument vector as DOS 3 gives it (argv[0] the own path). It leaves through dos_terminate.
[[noreturn]] void program_entry(int argc, char** argv);

}  // namespace koz
