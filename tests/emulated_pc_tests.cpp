// The emulated PC on the real-time clock, against a clock the test moves: what it hands over,
// how it counts late frames, its keys and tick word, a halt, and a whole run that matches the
// virtual clock's.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fake_clock.h"
#include "platform/outputs/frame_log.h"
#include "platform/pc/emulated_pc.h"
#include "platform/pc/vga_timing.h"
#include "temp_folder.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;

// The frame log a run would write, and what a screen is handed, kept in memory.
class Seen : public FrameObserver {
public:
    void on_presented(std::uint64_t presentation, std::uint64_t retrace, const std::uint8_t* screen,
                      const Palette6& palette) override {
        lines.push_back(frame_log_line(presentation, retrace, screen_crc(screen)));
        pixel_123 = screen[123];
        blue_7 = palette[7 * 3 + 2];
    }
    void on_palette_shown(std::uint64_t retrace, const std::uint8_t*, const Palette6&) override {
        palettes.push_back(retrace);
    }
    void on_end(std::uint64_t retrace, const std::uint8_t*, const Palette6&) override {
        lines.push_back("end " + std::to_string(retrace));
    }
    std::vector<std::string> lines;
    std::vector<std::uint64_t> palettes;
    int pixel_123 = -1;
    int blue_7 = -1;
};

class RealTimePc : public ::testing::Test {
protected:
    explicit RealTimePc(PcSetup setup = {}) : machine(schedule, sink, with_keyboard(setup)) {
        machine.add_observer(seen);
    }
    PcSetup with_keyboard(PcSetup setup) {
        setup.live_keys = &keyboard;
        return setup;
    }
    SilentSongSink sink;
    FakeClock clock;
    RealTimeClock schedule{clock};
    KeyPress keyboard{false};  // the keyboard's bytes as sent
    EmulatedPc machine;
    Seen seen;
};

TEST_F(RealTimePc, HandsOverEachPresentationWithTheRetraceItWaitedFor) {
    machine.set_mode_13h();
    machine.wait_retrace();
    EXPECT_EQ(seen.palettes, std::vector<std::uint64_t>{1}) << "the mode set shows from retrace 1";
    machine.screen()[123] = 7;
    machine.dac_write_index(7);
    for (const int v : {10, 20, 30}) {
        machine.dac_write_data(static_cast<std::uint8_t>(v));
    }
    machine.frame_presented();
    ASSERT_EQ(seen.lines.size(), 1u);
    EXPECT_EQ(seen.lines[0].substr(0, 4), "1 1 ");
    EXPECT_EQ(seen.pixel_123, 7);
    EXPECT_EQ(seen.blue_7, 30);
    machine.wait_retrace();
    EXPECT_EQ(seen.palettes.size(), 1u) << "a presentation shows its palette itself";
}

TEST_F(RealTimePc, CountsFramesThatMissedTheirRetrace) {
    machine.wait_retrace();
    machine.frame_presented();
    machine.wait_retrace();
    machine.frame_presented();
    // This frame's drawing takes two and a half frames: retraces 3 and 4 go by.
    clock.now += static_cast<std::int64_t>(vga::retrace_start_ns(5) - vga::retrace_start_ns(2) -
                                           vga::retrace_start_ns(1) / 2);
    machine.wait_retrace();
    machine.frame_presented();
    EXPECT_EQ(seen.lines.back().substr(0, 4), "3 5 ");
    const PcStats stats = machine.stats();
    EXPECT_EQ(stats.presentations, 3u);
    EXPECT_EQ(stats.late_frames, 1u);
    EXPECT_EQ(stats.retraces_lost, 2u);
    EXPECT_EQ(stats.retrace, 5u);
}

PcSetup recording(std::uint16_t tick_base, std::vector<KeyEvent> keys) {
    PcSetup setup;
    setup.session.tick_base = tick_base;
    setup.session.keys = std::move(keys);
    setup.record = true;
    return setup;
}

class ScriptedPc : public RealTimePc {
protected:
    ScriptedPc() : RealTimePc(recording(65535, {{0, 0x01}, {3, 0x81}, {5, 0x1c}})) {}
};

// The tick base and the scripted keys on the real-time clock; a real key pressed later takes
// the port as a later scripted byte would, and the session notes what the intro saw.
TEST_F(ScriptedPc, StartsAtTheTickBaseAndPlaysTheScriptedKeys) {
    EXPECT_EQ(machine.tick_word(), 65535);
    EXPECT_EQ(machine.keyboard_port(), 0x01) << "a key of retrace 0 is in the port at once";
    machine.wait_retrace();
    machine.wait_retrace();
    EXPECT_EQ(machine.keyboard_port(), 0x01);
    machine.wait_retrace();
    EXPECT_EQ(machine.keyboard_port(), 0x81);
    keyboard.sent(0x01);
    EXPECT_EQ(machine.keyboard_port(), 0x81) << "the keyboard's byte waits for the next retrace";
    // Drawing that takes a while: retraces 4 to 6 pass, and the key of retrace 5 is played
    // after the Escape sent during retrace 3.
    clock.now += static_cast<std::int64_t>(vga::retrace_start_ns(3));
    machine.wait_retrace();
    EXPECT_EQ(machine.keyboard_port(), 0x1c);
    // The tick word counts on from the base, wrapping at 65,536 (ticks_at_retrace(7) is 1).
    EXPECT_EQ(machine.tick_word(), static_cast<std::uint16_t>(65535 + vga::ticks_at_retrace(7)));
    const Session session = machine.session();
    EXPECT_EQ(session.keys, (std::vector<KeyEvent>{{0, 0x01}, {3, 0x81}, {7, 0x01}, {7, 0x1c}}));
    EXPECT_EQ(session.missed, (std::vector<std::uint64_t>{4, 5, 6}));
}

TEST_F(RealTimePc, AfterHaltTheIntroRunsOutUnseenAndMakesNoFile) {
    const testing::TempFolder folder;
    const testing::InFolder here(folder.path());
    machine.wait_retrace();
    machine.halt();
    EXPECT_EQ(machine.keyboard_port(), 0x01) << "Escape held ends every scene and pause";
    const std::int64_t before = clock.now;
    machine.wait_retrace();
    EXPECT_EQ(clock.now, before) << "no retrace wait once halted";
    EXPECT_EQ(machine.create_file("~.MID"), no_file);
    EXPECT_FALSE(fs::exists(folder.path() / "~.MID"));
    machine.frame_presented();
    machine.end_of_run();
    EXPECT_TRUE(seen.lines.empty()) << "nothing reaches the observers";

    // A whole intro on a halted machine ends at once, with nothing shown or written.
    auto state = std::make_unique<IntroState>();
    state->machine = &machine;
    run_intro(*state);
    EXPECT_FALSE(fs::exists(folder.path() / "~.MID"));
    EXPECT_TRUE(seen.lines.empty());
    EXPECT_EQ(clock.now, before);
}

// With no frame late, the real-time clock and the virtual one run the same PC: the same
// pictures at the same retraces, the same phase ends.
TEST_F(RealTimePc, RunsTheIntroAsTheVirtualClockDoes) {
    const testing::TempFolder folder;
    const testing::InFolder here(folder.path());
    auto state = std::make_unique<IntroState>();
    state->machine = &machine;
    run_intro(*state);
    EXPECT_TRUE(machine.ended());
    EXPECT_FALSE(fs::exists(folder.path() / "~.MID"));

    SilentSongSink headless_sink;
    EmulatedPc headless(headless_sink, PcSetup{});
    Seen headless_seen;
    headless.add_observer(headless_seen);
    auto headless_state = std::make_unique<IntroState>();
    headless_state->machine = &headless;
    run_intro(*headless_state);

    ASSERT_GT(headless_seen.lines.size(), 1000u);
    EXPECT_EQ(seen.lines, headless_seen.lines);
    EXPECT_EQ(machine.stats().late_frames, 0u);
}

// A session quit before its first presentation shows nothing at all, as its live run did.
TEST(EmulatedPc, ASessionQuitAtOnceShowsNothing) {
    SilentSongSink sink;
    PcSetup setup;
    setup.session.stop = 0;
    EmulatedPc machine(sink, setup);
    Seen seen;
    machine.add_observer(seen);
    auto state = std::make_unique<IntroState>();
    state->machine = &machine;
    run_intro(*state);
    EXPECT_TRUE(seen.lines.empty());
    EXPECT_TRUE(machine.halted());
}

}  // namespace
}  // namespace luminax
