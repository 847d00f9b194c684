// test_process.cpp - fake process services for in-process tests (see test_process.h).
#include "test_process.h"

#include "host/dos.h"

namespace {
// These are the defaults until a test sets them: DOS 7.10, no memory name and an empty program
// path.
koz::DosVersion fake_version{7, 10};
const char* fake_memory_name = nullptr;
const char* fake_program_path = "";
}  // namespace

namespace koz::test {
void set_fake_version(uint8_t major, uint8_t minor) { fake_version = {major, minor}; }
void set_fake_memory_name(const char* name) { fake_memory_name = name; }
void set_fake_program_path(const char* path) { fake_program_path = path; }
}  // namespace koz::test

namespace koz {
DosVersion dos_version() { return fake_version; }
const char* dos_env_program_path() { return fake_program_path; }
const char* dos_own_file_name() { return nullptr; }
const char* dos_top_memory_name() { return fake_memory_name; }
// Keeps only the low 8 bits of the status, so 256 gives 0 and -1 gives 255. Throwing lets a test
// catch the stop in-process.
[[noreturn]] void dos_terminate(int status) { throw test::Terminated{status & 0xFF}; }
}  // namespace koz
