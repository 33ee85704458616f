// The statistics of a run on the virtual clock.
#include "platform/common/run_stats.h"

#include <chrono>
#include <cstdio>

#include "platform/common/vga_timing.h"

namespace luminax {

// The intro's time is derived from the retrace count and the run's from the measured nanoseconds,
// so their quotient is the speed: 60 s of intro in 7.5 s prints 8.0.
void print_run_stats(std::uint64_t presentations, std::uint64_t retraces, std::uint64_t run_ns) {
    const double intro_seconds = static_cast<double>(vga::retrace_start_ns(retraces)) / 1e9;
    const double run_seconds = static_cast<double>(run_ns) / 1e9;
    std::printf("frames presented:       %llu\n", static_cast<unsigned long long>(presentations));
    std::printf("retraces elapsed:       %llu, %.2f s of the intro's time\n",
                static_cast<unsigned long long>(retraces), intro_seconds);
    std::printf("run time:               %.3f s\n", run_seconds);
    // A run measured as zero nanoseconds has no quotient to print.
    if (run_seconds > 0) {
        std::printf("times real time:        %.1f\n", intro_seconds / run_seconds);
    } else {
        std::printf("times real time:        unmeasurable\n");
    }
    std::fflush(stdout);
}

// The steady clock counts from an unspecified start and is not moved by changes to the system
// time, so only the difference of two calls means anything.
std::uint64_t monotonic_ns() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace luminax
