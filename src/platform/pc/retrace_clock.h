// When the emulated VGA's retraces begin. A run on the virtual clock takes no time: each wait
// is the next retrace (the PC skips those its session says were missed). A run on the real-time
// clock follows the host's monotonic clock: retrace n starts n x 359,200 / 25,175,000 s after
// an anchor, every instant computed from the anchor, never from the previous wait, so the
// schedule does not drift; a wait that begins after a retrace has started waits for the
// following one, so a slow frame costs a retrace as it did on the real card. A player holds
// that clock (pause), steps it and lets it go on: each time the anchor moves to the retrace
// where it goes on. At another speed (playback_speed.h) the host's time between two retraces
// is scaled; a change of speed takes effect from the retrace under way, which keeps its start.
#pragma once

#include <cstdint>

#include "platform/pc/playback_speed.h"
#include "platform/pc/session.h"

namespace luminax {

class RetraceClock {
public:
    virtual ~RetraceClock() = default;
    // Returns at the start of the retrace that the wait begun after `retrace` ends in, and
    // its number (more than `retrace`).
    virtual std::uint64_t next_retrace(std::uint64_t retrace) = 0;
    // The session a PC follows says that the wait begun after `retrace` ends in `due`:
    // returns once it has begun (at once on the virtual clock).
    virtual void wait_for_retrace(std::uint64_t /*retrace*/, std::uint64_t /*due*/) {}
    // What runs from now until the next wait is not a frame's work (a player loading).
    virtual void rest() {}
};

// Each wait is the next retrace.
class VirtualClock : public RetraceClock {
public:
    std::uint64_t next_retrace(std::uint64_t retrace) override { return retrace + 1; }
};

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

class RealTimeClock : public RetraceClock {
public:
    // Retrace 0 is "now"; retrace 1 starts one frame later.
    explicit RealTimeClock(MonotonicClock& clock);

    // Sleeps until the first retrace after both `retrace` and now.
    std::uint64_t next_retrace(std::uint64_t retrace) override;
    void wait_for_retrace(std::uint64_t /*retrace*/, std::uint64_t due) override {
        sleep_until_retrace(due);
    }
    void rest() override { woke_ns_ = 0; }
    // Sleeps until retrace `retrace` starts, however late that is (a replay's own retraces).
    void sleep_until_retrace(std::uint64_t retrace);
    // The clock stood still; retrace `retrace` begins now and the schedule goes on from it.
    void go_on_from(std::uint64_t retrace);
    // The retraces after the one under way come at `speed`; it began when it began.
    void set_speed(PlaybackSpeed speed);
    PlaybackSpeed speed() const { return speed_; }

    // The last retrace that has started (the anchor's before the first).
    std::uint64_t current_retrace();
    // Time since the clock was made.
    std::uint64_t elapsed_ns();
    // The longest time from a wait's return to the next wait, rests left out.
    std::uint64_t longest_busy_ns() const { return longest_busy_ns_; }

private:
    std::int64_t retrace_time_ns(std::uint64_t retrace) const;

    MonotonicClock& clock_;
    std::int64_t start_ns_ = 0;
    std::uint64_t anchor_retrace_ = 0;
    std::int64_t anchor_ns_ = 0;
    std::int64_t woke_ns_ = 0;
    std::uint64_t longest_busy_ns_ = 0;
    PlaybackSpeed speed_ = normal_speed;
};

}  // namespace luminax
