// --stats of the runs on the virtual clock (headless and export): how much of the intro ran
// and how fast against the intro's own time.
#pragma once

#include <cstdint>

namespace luminax {

// Prints, on stdout: the presentations, the retraces elapsed (and the intro time they make),
// the run's wall-clock time and how many times real time that is.
void print_run_stats(std::uint64_t presentations, std::uint64_t retraces, std::uint64_t run_ns);

// Nanoseconds on the monotonic clock, for measuring a run.
std::uint64_t monotonic_ns();

}  // namespace luminax
