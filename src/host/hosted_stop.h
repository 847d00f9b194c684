// hosted_stop.h - how a hosted build of the core ends a run without ending the process.
//
// Hosted builds only (kozpack, the tests, the fuzz harness): their process services make
// dos_terminate throw CoreStopped with the exit status, and whoever drives the core catches
// exactly this. Owns nothing.
#pragma once

namespace koz {

struct CoreStopped {
    int status;   // the exit status the stub would have ended with, 0 .. 255
};

}  // namespace koz
