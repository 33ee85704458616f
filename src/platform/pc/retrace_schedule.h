// The emulated VGA's clock on the host: retrace n starts n x 359,200 / 25,175,000 s after the
// schedule was made, and the BIOS tick count runs from the same instant. Every instant is
// computed from the start, never from the previous wait, so the schedule does not drift; a
// wait that begins after a retrace has started waits for the following one, so a slow frame
// costs a retrace as it did on the real card.
#pragma once

#include <cstdint>

namespace luminax {

// A monotonic clock that can also sleep, so that the schedule can run against a fake one.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    // Nanoseconds since an arbitrary fixed epoch; never decreases.
    virtual std::int64_t now_ns() = 0;
    // Returns no earlier than `deadline_ns` on this clock (at once when it has passed).
    virtual void sleep_until_ns(std::int64_t deadline_ns) = 0;
};

// std::chrono::steady_clock.
class SteadyClock : public MonotonicClock {
public:
    std::int64_t now_ns() override;
    void sleep_until_ns(std::int64_t deadline_ns) override;
};

class RetraceSchedule {
public:
    // Retrace 0 is "now"; retrace 1 starts one frame later.
    explicit RetraceSchedule(MonotonicClock& clock, std::uint16_t tick_base = 0);

    // Sleeps until the start of the first retrace after now and returns its number.
    std::uint64_t wait_next_retrace();

    // The last retrace that has started (0 before the first).
    std::uint64_t current_retrace();
    // The low 16 bits of the BIOS tick count now.
    std::uint16_t tick_word();
    // Time since the schedule started.
    std::uint64_t elapsed_ns();

private:
    MonotonicClock& clock_;
    std::int64_t start_ns_ = 0;
    std::uint16_t tick_base_ = 0;
};

}  // namespace luminax
