// The ways luminax runs. Each returns the process's exit status.
#pragma once

#include "app/options.h"

namespace luminax {

int run_headless_mode(const Options& options);  // --headless
int run_window_mode(const Options& options);    // the default: a window with music
int run_record_mode(const Options& options);    // --record FILE

}  // namespace luminax
