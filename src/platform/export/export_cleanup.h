// What an interrupted export must undo: the encoder still running and its unfinished file.
//
// A signal handler cannot allocate or take locks, so the one encoder and the one unfinished
// file of the process are kept in fixed storage. On SIGINT, SIGTERM or SIGHUP the run's
// handler (run_signals.h) first kills the encoder (so nothing writes the file any more),
// removes the file when it is still the one we created and says so on stderr; then it
// removes the run's own files and ends the process as the signal would.
#pragma once

#include <sys/types.h>

namespace luminax {

// Makes the export's clean-up the first step of the run's signal handler, and installs that.
void install_export_cleanup_on_signals();

// The encoder process to kill on a signal; 0 for none.
void guard_encoder(pid_t pid);

// The unfinished file to remove on a signal (identified by device and inode, so a file that
// has since replaced it is left alone); an empty path for none. False when the path is too
// long to keep.
bool guard_unfinished_file(const char* path, dev_t device, ino_t inode);
void release_unfinished_file();

}  // namespace luminax
