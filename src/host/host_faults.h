// host_faults.h - making the host's file operations fail on demand, in hosted builds only.
//
// Tests and fuzz targets install a hook that sees every file, folder and input-status
// operation before it runs and decides its fate: run as usual, fail without touching
// anything, or (reads and writes) move fewer bytes than asked. The freestanding stub has no
// hook: the check compiles to nothing there. One hook at a time, for the whole process.
#pragma once

#include <stdint.h>

namespace koz {

enum class HostCall : uint8_t {
    open_file,
    create_file,
    read_file,
    write_file,
    make_dir,
    set_attributes,
    set_date_time,
    input_status,
};

// What the hook answers: HOST_CALL_RUNS lets the operation run; HOST_CALL_FAILS makes it
// return -1 (or do nothing, where it has no result); a count from 0 up caps the bytes that a
// read or write moves, and is the same as HOST_CALL_RUNS elsewhere.
constexpr int32_t HOST_CALL_RUNS = -2;
constexpr int32_t HOST_CALL_FAILS = -1;

// `handle` is the handle the operation works on (-1 for the path operations); `count` the
// bytes asked of a read or write, else 0.
using HostFaultHook = int32_t (*)(HostCall call, int16_t handle, uint16_t count);

// Installs `hook`, or none for null. Returns the one it replaces.
HostFaultHook set_host_fault_hook(HostFaultHook hook);

}  // namespace koz
