// --headless: the intro once on the virtual-clock machine, with its frame log and shots.
#pragma once

#include "platform/outputs/run_outputs.h"
#include "platform/pc/emulated_pc.h"

namespace luminax {

// Returns the process's exit status: 0 when the run came to its end (or to where its replayed
// session was quit) and every output was written, 1 otherwise (the reason on stderr). `stats`
// prints the run's statistics at the end.
int run_headless(const PcSetup& machine, const RunOutputsConfig& outputs, bool stats = false);

}  // namespace luminax
