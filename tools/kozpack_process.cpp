// kozpack_process.cpp - the process services of the hosted core, as kozpack provides them.
//
// Owns no memory. The core ends a run through dos_terminate; inside kozpack that must not end
// the process, so it throws instead, and the list, test and extract commands catch it, tidy
// up and report the reason as kozpack's own error line. The own-path services are never
// used, since kozpack names the archive file itself.
#include "host/dos.h"
#include "host/hosted_stop.h"

namespace koz {

DosVersion dos_version() { return {7, 10}; }
const char* dos_env_program_path() { return ""; }
const char* dos_own_file_name() { return nullptr; }
const char* dos_top_memory_name() { return nullptr; }
[[noreturn]] void dos_terminate(int status) { throw CoreStopped{status & 0xFF}; }

}  // namespace koz
