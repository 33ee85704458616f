// The ways luminax runs: each starts its front end with what the options ask for, and
// returns the process's exit status.
#pragma once

#include <string>

#include "app/options.h"
#include "platform/outputs/run_outputs.h"
#include "platform/pc/emulated_pc.h"
#include "platform/pc/session_file.h"

namespace luminax {

int run_headless_mode(const Options& options);  // --headless
int run_window_mode(const Options& options);    // the default: a window with music
int run_record_mode(const Options& options);    // --record FILE

// The machine the options ask for (--tick-base, --keys, or a replayed session): --headless,
// --record and the window start from the same session.
PcSetup pc_setup(const Options& options, const Session* replay = nullptr);

// Two outputs the options name that are the same file, or one that is the DOS file "~.MID"
// in the current folder, as one line; empty when all are apart.
std::string outputs_clash(const Options& options);

// The frame log, shots and state log the options ask for (--frame-log, --shot, --shot-dir,
// --view, --state-log).
RunOutputsConfig run_outputs_config(const Options& options);

}  // namespace luminax
