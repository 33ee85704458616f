// The retrace schedule on the steady clock: every instant computed from the start.
#include "platform/pc/retrace_schedule.h"

#include <chrono>
#include <thread>

#include "platform/pc/vga_timing.h"

namespace luminax {

std::int64_t SteadyClock::now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SteadyClock::sleep_until_ns(std::int64_t deadline_ns) {
    const std::chrono::steady_clock::time_point deadline{std::chrono::nanoseconds(deadline_ns)};
    // sleep_until may wake a little early on some systems; the schedule must not.
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_until(deadline);
    }
}

RetraceSchedule::RetraceSchedule(MonotonicClock& clock, std::uint16_t tick_base)
    : clock_(clock), start_ns_(clock.now_ns()), tick_base_(tick_base) {}

std::uint64_t RetraceSchedule::elapsed_ns() {
    const std::int64_t now = clock_.now_ns();
    return now > start_ns_ ? static_cast<std::uint64_t>(now - start_ns_) : 0;
}

std::uint64_t RetraceSchedule::current_retrace() {
    return vga::retraces_started_by(elapsed_ns());
}

std::uint64_t RetraceSchedule::wait_next_retrace() {
    const std::uint64_t next = current_retrace() + 1;
    clock_.sleep_until_ns(start_ns_ + static_cast<std::int64_t>(vga::retrace_start_ns(next)));
    return next;
}

std::uint16_t RetraceSchedule::tick_word() {
    return static_cast<std::uint16_t>(tick_base_ + vga::ticks_at_ns(elapsed_ns()));
}

}  // namespace luminax
