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

// Milliseconds since the process started (as the kernel counts it, to 1/100 s or so).
double process_age_ms();

// The largest resident set of the process so far, in megabytes.
double peak_resident_mb();

}  // namespace luminax
