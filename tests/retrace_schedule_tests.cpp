// The window's emulated VGA clock: retraces on an absolute schedule and the BIOS tick word,
// against a clock that the test moves by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/pc/retrace_schedule.h"
#include "platform/pc/vga_timing.h"

namespace luminax {
namespace {

// Time stands still except when someone sleeps or the test moves it.
class FakeClock : public MonotonicClock {
public:
    explicit FakeClock(std::int64_t start_ns) : now(start_ns) {}
    std::int64_t now_ns() override { return now; }
    void sleep_until_ns(std::int64_t deadline_ns) override {
        sleeps.push_back(deadline_ns);
        if (deadline_ns > now) {
            now = deadline_ns;
        }
    }

    std::int64_t now = 0;
    std::vector<std::int64_t> sleeps;
};

constexpr std::int64_t epoch_ns = 987'654'321'000;  // the schedule must not assume 0

std::int64_t at_retrace(std::uint64_t n) {
    return epoch_ns + static_cast<std::int64_t>(vga::retrace_start_ns(n));
}

TEST(RetraceSchedule, RetracesStartAtWholeFramesOfTheVgaDotClock) {
    FakeClock clock(epoch_ns);
    RetraceSchedule schedule(clock);
    EXPECT_EQ(schedule.current_retrace(), 0u);
    EXPECT_EQ(schedule.wait_next_retrace(), 1u);
    // 359,200 / 25,175,000 s, rounded up to the nanosecond.
    EXPECT_EQ(clock.now - epoch_ns, 14'268'124);
    EXPECT_EQ(schedule.current_retrace(), 1u);
}

TEST(RetraceSchedule, BackToBackWaitsDoNotDrift) {
    FakeClock clock(epoch_ns);
    RetraceSchedule schedule(clock);
    for (std::uint64_t n = 1; n <= 70'086; ++n) {
        ASSERT_EQ(schedule.wait_next_retrace(), n);
    }
    // 70,086 frames of a 70.0863 Hz card, to the nanosecond: no error piles up.
    EXPECT_EQ(clock.now, at_retrace(70'086));
    EXPECT_EQ(clock.now - epoch_ns, 999'995'678'253);
}

TEST(RetraceSchedule, AWaitReturnsAtTheNextStartAfterNow) {
    struct Case {
        const char* what;
        std::int64_t now_ns;     // when the wait begins
        std::uint64_t expected;  // the retrace it returns at
    };
    const Case cases[] = {
        {"just before retrace 5", at_retrace(5) - 1, 5},
        {"exactly at the start of retrace 5: never at once", at_retrace(5), 6},
        {"in the middle of frame 5", (at_retrace(5) + at_retrace(6)) / 2, 6},
        {"a frame that took two and a half frames",
         at_retrace(3) + (at_retrace(6) - at_retrace(3)) * 5 / 6, 6},
    };
    for (const Case& c : cases) {
        FakeClock clock(epoch_ns);
        RetraceSchedule schedule(clock);
        clock.now = c.now_ns;
        EXPECT_EQ(schedule.wait_next_retrace(), c.expected) << c.what;
        EXPECT_EQ(clock.now, at_retrace(c.expected)) << c.what;
    }
}

TEST(RetraceSchedule, ASlowFrameCostsARetraceAndTheScheduleStaysPut) {
    FakeClock clock(epoch_ns);
    RetraceSchedule schedule(clock);
    ASSERT_EQ(schedule.wait_next_retrace(), 1u);
    // The frame's drawing takes 1.2 frames: retrace 2 is missed, the wait ends at 3.
    clock.now += (at_retrace(2) - at_retrace(1)) * 6 / 5;
    EXPECT_EQ(schedule.wait_next_retrace(), 3u);
    EXPECT_EQ(clock.now, at_retrace(3));
    // The lateness is not carried on: the next frame is on time again.
    EXPECT_EQ(schedule.wait_next_retrace(), 4u);
    EXPECT_EQ(clock.now, at_retrace(4));
}

TEST(RetraceSchedule, TickWordCountsBiosTicksFromTheSameStart) {
    struct Case {
        std::uint16_t tick_base;
        std::int64_t after_ns;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {0, 0, 0},
        {0, 54'925'401, 0},  // the first tick comes 65,536 / 1,193,182 s = 54,925,401.2 ns in
        {0, 54'925'402, 1},
        {0, 60'000'000'000, 1092},  // 60 s: 1,092.39 ticks
        {65'500, 0, 65'500},
        {65'500, 60'000'000'000, 1056},  // wraps modulo 65,536
    };
    for (const Case& c : cases) {
        FakeClock clock(epoch_ns);
        RetraceSchedule schedule(clock, c.tick_base);
        clock.now = epoch_ns + c.after_ns;
        EXPECT_EQ(schedule.tick_word(), c.expected) << c.tick_base << " + " << c.after_ns << " ns";
    }
}

TEST(RetraceSchedule, TicksAtEachRetraceMatchTheHeadlessMachine) {
    // The window and the headless machine read the same tick word at the same retrace, so a
    // run's phases end at the same retrace in both when no frame is late.
    FakeClock clock(epoch_ns);
    RetraceSchedule schedule(clock);
    for (std::uint64_t n = 1; n <= 6000; ++n) {
        schedule.wait_next_retrace();
        ASSERT_EQ(schedule.tick_word(), static_cast<std::uint16_t>(vga::ticks_at_retrace(n)))
            << "retrace " << n;
    }
}

}  // namespace
}  // namespace luminax
