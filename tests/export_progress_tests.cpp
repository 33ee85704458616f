// The export's progress line and its estimate of the time left, driven by a stand-in encoder
// whose speed changes on a clock the test keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/export/export_progress.h"

namespace luminax {
namespace {

TEST(ProgressLine, ShowsTheShareAndTheTimeLeft) {
    EXPECT_EQ(progress_line(0, 6002, std::nullopt),
              "recording [..............................]   0%  --:-- left");
    EXPECT_EQ(progress_line(3001, 6002, 30.0),
              "recording [###############...............]  50%  0:30 left");
    EXPECT_EQ(progress_line(3001, 6002, 29.2),
              "recording [###############...............]  50%  0:30 left");
    EXPECT_EQ(progress_line(1000, 4000, 3600.0),
              "recording [#######.......................]  25%  1:00:00 left");
    EXPECT_EQ(progress_line(7000, 6002, 0.0),
              "recording [##############################] 100%  0:00 left");
}

// Frames a second over stretches of the run, as an encoder's pace changes: the first frames
// fill the pipe at once, a busy stretch halves the pace, and the end goes faster.
struct Stretch {
    double until_s;
    double frames_per_s;
};

struct Shown {
    double elapsed_s;
    std::uint64_t done;
    std::optional<double> left_s;
    double plain_left_s;  // from the pace so far, unbounded
};

std::vector<Shown> run_stand_in(const std::vector<Stretch>& stretches, std::uint64_t total) {
    TimeLeft time_left;
    std::vector<Shown> shown;
    double done = 0;
    double now_s = 0;
    constexpr double redraw_s = 0.25;
    std::size_t stretch = 0;
    while (static_cast<std::uint64_t>(done) < total) {
        now_s += redraw_s;
        while (stretch + 1 < stretches.size() && now_s > stretches[stretch].until_s) {
            ++stretch;
        }
        done =
            std::min(done + stretches[stretch].frames_per_s * redraw_s, static_cast<double>(total));
        const auto whole = static_cast<std::uint64_t>(done);
        const double plain = now_s * static_cast<double>(total - whole) / std::max(done, 1.0);
        shown.push_back({now_s, whole, time_left.update(whole, total, now_s), plain});
    }
    return shown;
}

TEST(TimeLeft, IsHiddenAtFirstAndNeverJumpsUpAfterTheFirstFivePercent) {
    constexpr std::uint64_t total = 6002;
    const std::vector<Stretch> paces = {{0.3, 3000.0}, {20.0, 50.0}, {40.0, 20.0}, {1e9, 80.0}};
    const std::vector<Shown> shown = run_stand_in(paces, total);
    ASSERT_FALSE(shown.empty());

    bool plain_jumps = false;
    std::optional<double> before;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Shown& s = shown[i];
        SCOPED_TRACE(::testing::Message() << "at " << s.elapsed_s << " s, " << s.done << " done");
        if (s.elapsed_s < TimeLeft::hidden_s) {
            EXPECT_FALSE(s.left_s);
            continue;
        }
        ASSERT_TRUE(s.left_s);
        const bool steady = s.done >= total / 20;
        if (steady && before) {
            EXPECT_LE(*s.left_s, *before * TimeLeft::most_rise + 1e-9);
            plain_jumps = plain_jumps || shown[i].plain_left_s > shown[i - 1].plain_left_s * 1.1;
        }
        before = s.left_s;
    }
    // The stand-in's busy stretch does make the plain estimate jump: the bound is what held.
    EXPECT_TRUE(plain_jumps);
    EXPECT_EQ(shown.back().left_s, 0.0);
}

TEST(TimeLeft, AtASteadyPaceItTellsTheTimeThatIsLeft) {
    constexpr std::uint64_t total = 6002;
    const std::vector<Shown> shown = run_stand_in({{1e9, 100.0}}, total);
    for (const Shown& s : shown) {
        if (s.left_s) {
            const double truth = static_cast<double>(total - s.done) / 100.0;
            EXPECT_NEAR(*s.left_s, truth, 0.5) << "at " << s.elapsed_s << " s";
        }
    }
}

}  // namespace
}  // namespace luminax
