// The virtual clock and the real-time retrace schedule, every instant computed from its anchor.
#include "platform/pc/retrace_clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/pc/vga_timing.h"

namespace luminax {

// Turns retrace numbers into host times and back, measured from an anchor: a retrace number paired
// with the time it began. RealTimeClock reads and sleeps through the MonotonicClock it was given,
// which must outlive it, and SteadyClock is the one backed by the host. Waiting, changing speed
// and resuming all share the anchor, so whatever moves it must set both halves together.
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

RealTimeClock::RealTimeClock(MonotonicClock& clock)
    : clock_(clock), start_ns_(clock.now_ns()), anchor_ns_(start_ns_) {}

std::int64_t RealTimeClock::retrace_time_ns(std::uint64_t retrace) const {
    // The difference is unsigned, so `retrace` must not lie before the anchor's.
    return anchor_ns_ +
           static_cast<std::int64_t>(retrace_span_ns(retrace - anchor_retrace_, speed_));
}

std::uint64_t RealTimeClock::elapsed_ns() {
    const std::int64_t now = clock_.now_ns();
    return now > start_ns_ ? static_cast<std::uint64_t>(now - start_ns_) : 0;
}

std::uint64_t RealTimeClock::current_retrace() {
    const std::int64_t now = clock_.now_ns();
    return anchor_retrace_ +
           retraces_begun_within(
               now > anchor_ns_ ? static_cast<std::uint64_t>(now - anchor_ns_) : 0, speed_);
}

void RealTimeClock::sleep_until_retrace(std::uint64_t retrace) {
    clock_.sleep_until_ns(retrace_time_ns(retrace));
    woke_ns_ = clock_.now_ns();
}

std::uint64_t RealTimeClock::next_retrace(std::uint64_t retrace) {
    // Zero means there is no wait to measure from: none has returned yet, or a rest or a resume
    // came since.
    if (woke_ns_ != 0) {
        const std::int64_t busy = clock_.now_ns() - woke_ns_;
        longest_busy_ns_ = std::max(longest_busy_ns_, static_cast<std::uint64_t>(busy));
    }
    // Asked after 10 while 12 is under way, this waits for 13; asked after 12 during 10, it also
    // waits for 13.
    const std::uint64_t next = std::max(retrace, current_retrace()) + 1;
    sleep_until_retrace(next);
    return next;
}

void RealTimeClock::set_speed(PlaybackSpeed speed) {
    // The retrace under way and its start must be worked out at the old speed, before speed_
    // changes.
    const std::uint64_t under_way = current_retrace();
    anchor_ns_ = retrace_time_ns(under_way);
    anchor_retrace_ = under_way;
    speed_ = speed;
}

void RealTimeClock::go_on_from(std::uint64_t retrace) {
    anchor_retrace_ = retrace;
    anchor_ns_ = clock_.now_ns();
    woke_ns_ = 0;
}

}  // namespace luminax
