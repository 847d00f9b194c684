// test_process.h - the process services as the tests provide them.
//
// The hosted core links the real file operations of the host layer; the process services
// (terminate, version, own path) come from here instead, so that a test can run main or a
// fatal path in-process: dos_terminate throws Terminated (the hosted CoreStopped), and the DOS
// version and the DOS 2.11 memory name are whatever the test sets.
#pragma once

#include <stdint.h>

#include "host/hosted_stop.h"

namespace koz::test {

using Terminated = CoreStopped;

void set_fake_version(uint8_t major, uint8_t minor);
void set_fake_memory_name(const char* name);  // null: no name in memory
void set_fake_program_path(const char* path);

}  // namespace koz::test
