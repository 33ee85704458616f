// What an interrupted export must undo first: the encoder still running.
//
// A signal handler cannot allocate or take locks, so the one encoder of the process is kept
// in fixed storage. On SIGINT, SIGTERM or SIGHUP (or any other abnormal end) the run's
// handler (run_signals.h) first kills the encoder, so that nothing writes the unfinished
// video any more, and says so on stderr; then it removes the unfinished video and the run's
// own files (safe_output.h, dos_host.h) and ends the process as the signal would.
#pragma once

#include <sys/types.h>

namespace luminax {

// Makes the export's clean-up the first step of the run's signal handler, and installs that.
void install_export_cleanup_on_signals();

// The encoder process to kill on a signal; 0 for none.
void guard_encoder(pid_t pid);

}  // namespace luminax
