// The retrace clocks: the virtual one, and the real-time one on an absolute schedule against a
// clock that the test moves by hand, with the holds and steps a player gives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fake_clock.h"
#include "platform/pc/retrace_clock.h"
#include "platform/pc/vga_timing.h"

namespace luminax {
namespace {

using testing::FakeClock;

constexpr std::int64_t epoch_ns = 987'654'321'000;  // the schedule must not assume 0

std::int64_t at_retrace(std::uint64_t n) {
    return epoch_ns + static_cast<std::int64_t>(vga::retrace_start_ns(n));
}

TEST(RealTimeClock, RetracesStartAtWholeFramesOfTheVgaDotClock) {
    FakeClock clock(epoch_ns);
    RealTimeClock schedule(clock);
    EXPECT_EQ(schedule.current_retrace(), 0u);
    EXPECT_EQ(schedule.next_retrace(schedule.current_retrace()), 1u);
    // 359,200 / 25,175,000 s, rounded up to the nanosecond.
    EXPECT_EQ(clock.now - epoch_ns, 14'268'124);
    EXPECT_EQ(schedule.current_retrace(), 1u);
}

TEST(RealTimeClock, BackToBackWaitsDoNotDrift) {
    FakeClock clock(epoch_ns);
    RealTimeClock schedule(clock);
    for (std::uint64_t n = 1; n <= 70'086; ++n) {
        ASSERT_EQ(schedule.next_retrace(schedule.current_retrace()), n);
    }
    // 70,086 frames of a 70.0863 Hz card, to the nanosecond: no error piles up.
    EXPECT_EQ(clock.now, at_retrace(70'086));
    EXPECT_EQ(clock.now - epoch_ns, 999'995'678'253);
}

TEST(RealTimeClock, AWaitReturnsAtTheNextStartAfterNow) {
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
        RealTimeClock schedule(clock);
        clock.now = c.now_ns;
        EXPECT_EQ(schedule.next_retrace(schedule.current_retrace()), c.expected) << c.what;
        EXPECT_EQ(clock.now, at_retrace(c.expected)) << c.what;
    }
}

TEST(RealTimeClock, ASlowFrameCostsARetraceAndTheScheduleStaysPut) {
    FakeClock clock(epoch_ns);
    RealTimeClock schedule(clock);
    ASSERT_EQ(schedule.next_retrace(schedule.current_retrace()), 1u);
    // The frame's drawing takes 1.2 frames: retrace 2 is missed, the wait ends at 3.
    clock.now += (at_retrace(2) - at_retrace(1)) * 6 / 5;
    EXPECT_EQ(schedule.next_retrace(schedule.current_retrace()), 3u);
    EXPECT_EQ(clock.now, at_retrace(3));
    // The lateness is not carried on: the next frame is on time again.
    EXPECT_EQ(schedule.next_retrace(schedule.current_retrace()), 4u);
    EXPECT_EQ(clock.now, at_retrace(4));
}

TEST(RealTimeClock, AHoldMovesTheScheduleAndAWaitNeverGoesBack) {
    FakeClock clock(epoch_ns);
    RealTimeClock schedule(clock);
    ASSERT_EQ(schedule.next_retrace(0), 1u);
    // Held for ten seconds at retrace 1, then going on: retrace 2 is one frame after that.
    clock.now += 10'000'000'000;
    schedule.go_on_from(1);
    EXPECT_EQ(schedule.current_retrace(), 1u);
    const std::int64_t resumed = clock.now;
    EXPECT_EQ(schedule.next_retrace(1), 2u);
    EXPECT_EQ(clock.now - resumed, 14'268'124);
    // A wait after a retrace further on than the schedule (a step) takes the one after it.
    EXPECT_EQ(schedule.next_retrace(9), 10u);
    // A replay sleeps until its own retrace, however late that is.
    const std::int64_t before = clock.now;
    schedule.sleep_until_retrace(10);
    EXPECT_EQ(clock.now, before) << "retrace 10 has begun already";
}

TEST(RealTimeClock, AtAnotherSpeedTheRetracesComeThatMuchSlowerOrFaster) {
    struct Case {
        PlaybackSpeed speed;
        std::uint64_t normal_retraces;  // the retraces at 1 that take as long as 140 at it
    };
    const Case cases[] = {{{1, 8}, 1120}, {{1, 2}, 280}, {normal_speed, 140}, {{2, 1}, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(speed_text(c.speed));
        FakeClock clock(epoch_ns);
        RealTimeClock schedule(clock);
        schedule.set_speed(c.speed);
        for (std::uint64_t n = 1; n <= 140; ++n) {
            ASSERT_EQ(schedule.next_retrace(schedule.current_retrace()), n);
        }
        EXPECT_EQ(clock.now, at_retrace(c.normal_retraces));
    }
}

TEST(RealTimeClock, AChangeOfSpeedKeepsTheStartOfTheRetraceUnderWay) {
    FakeClock clock(epoch_ns);
    RealTimeClock schedule(clock);
    ASSERT_EQ(schedule.next_retrace(0), 1u);
    ASSERT_EQ(schedule.next_retrace(1), 2u);
    // Half way through retrace 2 the speed halves: retrace 3 comes two frames after 2 began
    // (each instant rounded up to the nanosecond from the retrace the speed changed in).
    clock.now = (at_retrace(2) + at_retrace(3)) / 2;
    schedule.set_speed({1, 2});
    EXPECT_EQ(schedule.current_retrace(), 2u);
    EXPECT_EQ(schedule.next_retrace(2), 3u);
    const std::int64_t two_frames = static_cast<std::int64_t>(vga::retrace_start_ns(2));
    EXPECT_EQ(clock.now, at_retrace(2) + two_frames);
    EXPECT_EQ(schedule.next_retrace(3), 4u);
    const std::int64_t fourth = at_retrace(2) + static_cast<std::int64_t>(vga::retrace_start_ns(4));
    EXPECT_EQ(clock.now, fourth);
    // Back to 1 at once after retrace 4 began: retrace 5 is one frame after it.
    schedule.set_speed(normal_speed);
    EXPECT_EQ(schedule.next_retrace(4), 5u);
    EXPECT_EQ(clock.now, fourth + static_cast<std::int64_t>(vga::retrace_start_ns(1)));
    // A hold and a change of speed while held: the schedule goes on from the hold's end.
    clock.now += 10'000'000'000;
    schedule.set_speed({1, 4});
    schedule.go_on_from(5);
    const std::int64_t resumed = clock.now;
    EXPECT_EQ(schedule.next_retrace(5), 6u);
    EXPECT_EQ(clock.now - resumed, static_cast<std::int64_t>(vga::retrace_start_ns(4)));
}

}  // namespace
}  // namespace luminax
