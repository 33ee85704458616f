// A lost display connection ends the run through the program's own clean-up, not through
// Xlib's fatal error handler, which would exit at once and leave the run's files behind.
#pragma once

#include <thread>

namespace luminax {

// After SDL_Init: when SDL's video driver is X11, the Xlib that SDL loaded calls our handler
// on a lost connection, which calls `save` (the run keeps what it has: its session, its frame
// log), removes what the run has left unfinished on disk, says so in one line and ends the
// process with status 1. Does nothing on other drivers.
void end_run_when_display_lost(void (*save)() = nullptr);

// Every thread that uses the connection can meet its loss (a thread that wakes the event loop
// through SDL does too). The first one ends the run; any other stops where it met the loss
// and stays there. True once `thread` has stopped so: the thread ending the run must not wait
// for it to finish. What `thread` wrote before it stopped is visible to the caller.
bool stopped_by_lost_display(std::thread::id thread);

}  // namespace luminax
