// run_state.cpp - the one instance of the run's records (see run_state.h).
#include "base/run_state.h"

namespace koz {

inline namespace KOZ_RECORD_LAYOUT {
RunState run_state;
}

void reset_run_records() { __builtin_memset(&run_state, 0, sizeof run_state); }

}  // namespace koz
