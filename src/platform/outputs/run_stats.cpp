// The statistics of a run on the virtual clock.
#include "platform/outputs/run_stats.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/outputs/run_outputs.h"
#include "platform/pc/vga_timing.h"

namespace luminax {

// Prints how long a run took against the intro's own time, and reads the clocks and kernel figures
// used for such measuring. The intro's time comes from the retrace count, the run's from the
// nanoseconds given: 30 s of intro in 2 s of run prints 15.0 times real time, and a run time of 0
// prints "unmeasurable" instead of dividing by it. The lines go to message_stream, so they stay
// off standard output once an output has claimed it.
void print_run_stats(std::uint64_t presentations, std::uint64_t retraces, std::uint64_t run_ns) {
    const double intro_seconds = static_cast<double>(vga::retrace_start_ns(retraces)) / 1e9;
    const double run_seconds = static_cast<double>(run_ns) / 1e9;
    std::FILE* out = message_stream();
    std::fprintf(out, "frames presented:       %llu\n",
                 static_cast<unsigned long long>(presentations));
    std::fprintf(out, "retraces elapsed:       %llu, %.2f s of the intro's time\n",
                 static_cast<unsigned long long>(retraces), intro_seconds);
    std::fprintf(out, "run time:               %.3f s\n", run_seconds);
    if (run_seconds > 0) {
        std::fprintf(out, "times real time:        %.1f\n", intro_seconds / run_seconds);
    } else {
        std::fprintf(out, "times real time:        unmeasurable\n");
    }
    std::fflush(out);
}

// Only the difference of two readings means anything, as the clock's starting point is not fixed.
std::uint64_t monotonic_ns() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

double process_age_ms() {
    // Field 22 of /proc/self/stat: the start time in clock ticks after boot. The command
    // name (field 2) is in parentheses and may hold blanks, so counting starts after it.
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may itself hold a ")", so the last one is looked for.
    const std::size_t after_name = stat.rfind(')');
    if (after_name == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(after_name + 1));
    std::string field;
    // The first word after the name is field 3, so this skips fields 3 to 21 and leaves field 22
    // as the next to read.
    for (int number = 3; number < 22 && (fields >> field); ++number) {
    }
    unsigned long long start_ticks = 0;
    if (!(fields >> start_ticks)) {
        return 0;
    }
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const double now_ms =
        static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    // Both times count from boot. At 100 ticks a second, 5000 ticks are 50000 ms.
    return now_ms -
           static_cast<double>(start_ticks) * 1e3 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double peak_resident_mb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace luminax
