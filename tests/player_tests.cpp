// The player's rules without threads (player_model.h): seeks held at --from, --to and the last
// retrace, scene seeks with the two-second rule, --to with and without --loop, the timeline's
// stay, volume and mute; the key table; and --to applied by the threaded player at its retrace.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_clock.h"
#include "platform/pc/resident_player.h"
#include "platform/player/player.h"
#include "platform/player/player_keys.h"
#include "platform/player/player_model.h"

namespace luminax {
namespace {

// One past the last retrace that can be shown: seeks stop at 6001. The closing scene starts at
// 6001 too, so in these tests it is a single retrace long.
constexpr std::uint64_t run_end = 6002;
// A run's scenes: prompt, titles, opening, swarm, four tiles, lit swarm, credits, closing.
constexpr std::array<std::uint64_t, scene_count> starts{1, 300, 1000, 2000, 3000, 4000, 5000, 6001};

// The defaults put no limit on a run and leave the volume full, so a case names just the rules it
// is about.
PlayerRules rules(std::uint64_t from = 0, std::optional<std::uint64_t> to = std::nullopt,
                  bool loop = false, int volume = 100) {
    return PlayerRules{from, to, loop, volume};
}
// Stands for an absent --to where a later argument has to be given. It is not the same as a --to
// of 0, which ends the run at once.
const std::optional<std::uint64_t> no_to;

// Gives the model the run's end and scene starts. Until set_run is called a seek has no end to be
// measured against and lands on --from.
PlayerModel model_of(PlayerRules rules) {
    PlayerModel model(rules);
    model.set_run(run_end, starts);
    return model;
}

TEST(PlayerModel, SeeksAreHeldAtFromToAndTheLastRetrace) {
    struct Case {
        const char* what;
        PlayerRules rules;
        std::uint64_t asked;
        std::uint64_t expected;
    };
    // Where limits compete, the last retrace is stronger than --to: 9000 with a --to of 9000 still
    // gives 6001. Asking for --to itself is allowed and gives exactly that retrace.
    const Case cases[] = {
        {"within the run", rules(), 3000, 3000},
        {"the end shows the closing card", rules(), run_end, run_end - 1},
        {"past the end", rules(), 1'000'000, run_end - 1},
        {"before --from", rules(700), 10, 700},
        {"at --from", rules(700), 700, 700},
        {"past --to", rules(0, 140), 3000, 140},
        {"at --to", rules(0, 140), 140, 140},
        {"--to past the end", rules(0, 9000), 9000, run_end - 1},
        {"--from and --to", rules(700, 1400), 5, 700},
    };
    for (const Case& c : cases) {
        PlayerModel model = model_of(c.rules);
        EXPECT_EQ(model.seek_to(c.asked, 0), c.expected) << c.what;
    }
    // A seek by a step too far back stops at the start; a run not measured yet goes to --from.
    PlayerModel model = model_of(rules(70));
    // 300 - 350 is -50, which an unsigned retrace cannot hold, so the step has to be worked out
    // with its sign before it is held at 70.
    EXPECT_EQ(model.seek_by(300, -short_seek_retraces, 0), 70u);
    EXPECT_EQ(model.seek_by(300, long_seek_retraces, 0), 300u + 4205u);
    EXPECT_EQ(model.restart(0), 70u);
    EXPECT_EQ(PlayerModel(rules(70)).seek_to(3000, 0), 70u);
    // The seeks' sizes in whole retraces of the 70.086 Hz clock.
    EXPECT_EQ(short_seek_retraces, 350);
    // 60 s at 70.086 Hz is 4205.16 retraces, and 5 s is 350.43; both are cut to whole retraces.
    EXPECT_EQ(long_seek_retraces, 4205);
    EXPECT_EQ(wheel_seek_retraces, 350);
}

// The time into the scene decides. The swarm starts at 2000, so 2140 is 140 retraces in, under
// 140.17, and goes back to 1000; 2141 is 141 in and goes to 2000. Page Down looks for a start
// strictly after the position, so 3000 leads to 4000 and not to itself.
TEST(PlayerModel, PageUpGoesToTheSceneOnShowAfterTwoSecondsElseToTheOneBefore) {
    struct Case {
        const char* what;
        std::uint64_t position;
        bool forward;
        // Empty when there is no scene to go to, in which case no seek is to be made. At 90 the
        // first scene is 89 retraces old: too early for its own start, and nothing comes before
        // it.
        std::optional<std::uint64_t> expected;
    };
    // Two seconds are 140.17 retraces: retrace 140 of a scene is 1.998 s into it.
    const Case cases[] = {
        {"just into the swarm", 2000, false, 1000},
        {"1.998 s into the swarm", 2140, false, 1000},
        {"2.012 s into the swarm", 2141, false, 2000},
        {"well into the swarm", 2900, false, 2000},
        {"the last retrace", 6001, false, 5000},
        {"early in the first scene: none before", 50, false, std::nullopt},
        {"before any scene", 0, false, std::nullopt},
        {"1.3 s into the first scene", 90, false, std::nullopt},
        {"4 s into the first scene", 290, false, 1},
        {"1.4 s into the titles", 400, false, 1},
        {"10 s into the titles", 1000 - 1, false, 300},
        {"Page Down in the swarm", 2140, true, 3000},
        {"Page Down at a scene's start", 3000, true, 4000},
        {"Page Down on the closing card", 6001, true, std::nullopt},
    };
    for (const Case& c : cases) {
        PlayerModel model = model_of(rules());
        EXPECT_EQ(model.seek_to_scene(c.position, c.forward, 0), c.expected) << c.what;
    }
    // A scene's start before --from is held there.
    PlayerModel from = model_of(rules(1500));
    // 2050 is only 50 retraces into the swarm, so the target is the scene before, at 1000, which
    // --from then raises to 1500.
    EXPECT_EQ(from.seek_to_scene(2050, false, 0), 1500u);
}

TEST(PlayerModel, TheStepBackIsOneRetraceWhilePausedOnly) {
    PlayerModel model = model_of(rules(70));
    EXPECT_EQ(model.step_back(500, true, 0), 499u);
    EXPECT_EQ(model.step_back(500, false, 0), std::nullopt) << "playing";
    // Retrace 0 has nothing before it, and subtracting from an unsigned 0 would wrap to a huge
    // number. At --from the answer is a retrace instead, 70, because 69 is merely held there.
    EXPECT_EQ(model.step_back(0, true, 0), std::nullopt) << "at the start";
    EXPECT_EQ(model.step_back(70, true, 0), 70u) << "held at --from";
    // A retrace the path missed was never on show: the step goes past it to the one before.
    const std::vector<std::uint64_t> missed = {300, 498, 499};
    // The step passes over a whole row of missed retraces: from 500, both 499 and 498 are missed,
    // so 497 is next. A missed retrace elsewhere in the list changes nothing, as the step from 501
    // to 500 shows.
    EXPECT_EQ(model.step_back(500, true, 0, missed), 497u);
    EXPECT_EQ(model.step_back(499 + 2, true, 0, missed), 500u);
    EXPECT_EQ(model.step_back(301, true, 0, missed), 299u);
}

// The test is "at or past", not "equal": a step can land on 141 without 140 having been seen, and
// the run must still end. --loop changes the outcome only where there is a --to; alone it leaves
// the model at go_on even on the last retrace.
TEST(PlayerModel, ToEndsTheRunOrLoopsAtItsRetrace) {
    struct Case {
        const char* what;
        PlayerRules rules;
        std::uint64_t retrace;
        AtRetrace expected;
    };
    const Case cases[] = {
        {"no --to", rules(), 6001, AtRetrace::go_on},
        {"before --to", rules(0, 140), 139, AtRetrace::go_on},
        {"at --to", rules(0, 140), 140, AtRetrace::end},
        {"past --to (a step)", rules(0, 140), 141, AtRetrace::end},
        {"at --to with --loop", rules(0, 140, true), 140, AtRetrace::loop},
        {"--loop alone: the run's own end", rules(0, no_to, true), 6001, AtRetrace::go_on},
        {"--to 0", rules(0, 0), 0, AtRetrace::end},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model_of(c.rules).at_retrace(c.retrace), c.expected) << c.what;
    }
}

TEST(PlayerModel, TheTimelineStaysWhilePausedASecondAfterASeekAndTwoAfterThePointer) {
    constexpr std::int64_t second = 1'000'000'000;
    // Host clocks have any epoch: a negative one too.
    for (const std::int64_t t0 : {std::int64_t{0}, std::int64_t{-50} * second, 7 * second}) {
        // Each epoch gets a fresh model, because "nothing yet" must hold before any seek. If the
        // time of the last seek simply began at 0, a clock starting at 0 would show the timeline
        // with no cause.
        PlayerModel model = model_of(rules());
        EXPECT_FALSE(model.timeline_shown(false, t0)) << "nothing yet";
        EXPECT_TRUE(model.timeline_shown(true, t0)) << "paused";
        // -1 means there is no moment to wait for. It is given both while a pause holds the
        // timeline and once the timeline has gone, so it does not tell by itself whether anything
        // is on show.
        EXPECT_EQ(model.timeline_ns_left(true, t0), -1) << "a pause holds it";

        model.seek_to(3000, t0);
        // The stay excludes its last instant: shown one nanosecond before the full second, gone at
        // the second exactly. A quarter of a second in, 750,000,000 ns are left.
        EXPECT_TRUE(model.timeline_shown(false, t0 + second - 1));
        EXPECT_EQ(model.timeline_ns_left(false, t0 + second / 4), 3 * second / 4);
        EXPECT_FALSE(model.timeline_shown(false, t0 + second));
        EXPECT_EQ(model.timeline_ns_left(false, t0 + second), -1);

        model.pointer_moved(t0 + 10 * second);
        EXPECT_TRUE(model.timeline_shown(false, t0 + 12 * second - 1));
        // A seek meanwhile does not cut the pointer's two seconds short.
        model.seek_by(3000, 350, t0 + 10 * second + second / 2);
        // The seek came at 10.5 s and by itself would hold the timeline until 11.5 s. The pointer,
        // moved at 10 s, holds it until 12 s, and the later of the two ends counts.
        EXPECT_TRUE(model.timeline_shown(false, t0 + 12 * second - 1));
        EXPECT_FALSE(model.timeline_shown(false, t0 + 12 * second));
    }
    // What it shows: the position within the run, the end and the scenes.
    PlayerModel model = model_of(rules());
    EXPECT_EQ(model.timeline(2271), (TimelineState{2271, run_end, starts}));
    // A position past the end is held at 6002, the end itself, unlike a seek, which stops at 6001.
    EXPECT_EQ(model.timeline(9000).position, run_end);
}

// The steps run in order on one model, each starting from what the last one left. Volume and level
// are separate: a mute sets the level to 0 but keeps the volume at 95, so the next press can bring
// it back.
TEST(PlayerModel, VolumeStepsWithinItsRangeAndAChangeEndsAMute) {
    struct Step {
        enum { change, mute } what;
        int by;
        int level;  // what the song is set to
        int volume;
        bool muted;
    };
    // A change while muted starts from the kept volume, not from silence: 95 + 5 gives 100, and
    // the mute is over. Steps beyond either end are held at 0 and 100. A volume of 0 reached by
    // steps does not count as a mute.
    const std::vector<Step> steps = {
        {Step::change, -volume_step, 95, 95, false},
        {Step::mute, 0, 0, 95, true},
        {Step::mute, 0, 95, 95, false},
        {Step::mute, 0, 0, 95, true},
        {Step::change, volume_step, 100, 100, false},
        {Step::change, volume_step, 100, 100, false},
        {Step::change, -200, 0, 0, false},
        {Step::change, -volume_step, 0, 0, false},
    };
    PlayerModel model = model_of(rules());
    int i = 0;
    for (const Step& s : steps) {
        // Both calls return the level the song is to be set to, so a caller need not ask for it
        // separately.
        const int level = s.what == Step::mute ? model.toggle_mute() : model.change_volume(s.by);
        EXPECT_EQ(level, s.level) << "step " << i;
        EXPECT_EQ(model.volume(), s.volume) << "step " << i;
        EXPECT_EQ(model.muted(), s.muted) << "step " << i;
        ++i;
    }
    // The starting volume is held to the range as well: 150 becomes 100.
    EXPECT_EQ(model_of(rules(0, no_to, false, 150)).volume(), 100);
    EXPECT_EQ(model_of(rules(0, no_to, false, 40)).level(), 40);
}

TEST(PlayerKeys, OneTableNamedAsTheWebNamesKeys) {
    struct Case {
        const char* code;
        KeyModifiers modifiers;
        bool repeat;
        PlayerAction expected;
    };
    // Keys that flip something, such as Space and KeyM, ignore repeats, or holding them down would
    // switch back and forth. Seeks, steps and volume do repeat. Some keys count only with a
    // modifier: plain Enter and plain Slash do nothing here, while NumpadEnter needs none.
    const Case cases[] = {
        {"Space", {}, false, PlayerAction::toggle_pause},
        {"Space", {}, true, PlayerAction::none},
        {"KeyP", {}, false, PlayerAction::toggle_pause},
        {"ArrowRight", {}, true, PlayerAction::seek_ahead_short},
        {"PageUp", {}, false, PlayerAction::previous_scene},
        {"Period", {}, true, PlayerAction::step},
        {"Digit9", {}, true, PlayerAction::volume_down},
        {"KeyM", {}, true, PlayerAction::none},
        {"Enter", {}, false, PlayerAction::none},
        {"Enter", {false, true}, false, PlayerAction::toggle_fullscreen},
        {"NumpadEnter", {}, false, PlayerAction::toggle_fullscreen},
        {"F12", {true, false}, false, PlayerAction::native_screenshot},
        {"Slash", {true, false}, false, PlayerAction::toggle_help},
        {"Slash", {}, false, PlayerAction::none},
        {"F1", {}, false, PlayerAction::toggle_help},
        {"Escape", {}, false, PlayerAction::none},
        {"KeyA", {}, false, PlayerAction::none},
        {"", {}, false, PlayerAction::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(player_action(c.code, c.modifiers, c.repeat), c.expected) << c.code;
    }
    // Tells whether a key belongs to the player at all, so that the others can be passed on to the
    // intro.
    EXPECT_TRUE(is_player_key("KeyM", {}));
    EXPECT_FALSE(is_player_key("Escape", {}));
    EXPECT_FALSE(is_player_key("Enter", {})) << "Enter alone is the intro's";
}

// --- the rule applied by the threaded player ---

// The run stops as the retrace --to names begins, or starts again at --from with --loop,
// whatever the front end is doing: on a fake clock the whole run takes no time.
TEST(PlayerTo, TheIntrosThreadEndsTheRunOrStartsAPassAtTheRetrace) {
    struct Passes : FrameObserver {
        void on_presented(std::uint64_t, std::uint64_t retrace, const std::uint8_t*,
                          const Palette6&) override {
            last = retrace;
            // With --loop the run never ends by itself, so the observer halts it once a third pass
            // is on the books. By then the first two are complete and can be compared.
            if (player != nullptr && player->stats().passes.size() == 3) {
                player->halt();
            }
        }
        // Left null for the run without --loop, which has to stop at --to with no halt to help it.
        Player* player = nullptr;
        std::uint64_t last = 0;
    };
    // Clock, sink and player are made anew each time round, so the second run owes nothing to the
    // first.
    for (const bool loop : {false, true}) {
        testing::FakeClock clock;
        SilentSongSink sink;
        PlayerSetup setup;
        setup.pc.quiet = true;
        setup.to = 140;
        setup.loop = loop;
        Player player(clock, sink, setup);
        Passes passes;
        if (loop) {
            passes.player = &player;
        }
        player.add_screen(passes);
        player.run();
        const PlayerStats stats = player.stats();
        // An ASSERT, because the lines below index into passes.
        ASSERT_GE(stats.passes.size(), loop ? 3u : 1u) << loop;
        EXPECT_EQ(stats.passes[0].retraces, 140u) << loop;
        // Stopping at --to is not the run's own end, so ended() stays false in both runs;
        // reached_the_end() is what tells them apart.
        EXPECT_FALSE(player.ended()) << loop;
        if (!loop) {
            EXPECT_TRUE(player.reached_the_end());
            EXPECT_EQ(player.position(), 140u);
            EXPECT_EQ(stats.retraces, 140u);
            // The last picture may be of a retrace before 140, since not every retrace has to be
            // presented, but none may come after it.
            EXPECT_LE(passes.last, 140u);
            EXPECT_EQ(player.session().stop, stats.presentations) << "quit where it stopped";
        } else {
            EXPECT_FALSE(player.reached_the_end());
            EXPECT_EQ(stats.passes[1].retraces, 140u);
            // Equal counts show that a new pass starts from the same state as the first; anything
            // carried over could change how many pictures are shown.
            EXPECT_EQ(stats.passes[1].presentations, stats.passes[0].presentations);
        }
    }
}

// --keep-open: the run holds its end, paused, until a seek plays it again (a new pass) or a
// halt ends it.
TEST(PlayerTo, KeepOpenHoldsTheEndUntilASeekPlaysAgain) {
    testing::FakeClock clock;
    SilentSongSink sink;
    PlayerSetup setup;
    setup.pc.quiet = true;
    setup.to = 140;
    setup.keep_open = true;
    Player player(clock, sink, setup);
    // The observer is called on the player's thread while the test's thread reads the flag, hence
    // the atomic.
    struct Shown : FrameObserver {
        void on_presented(std::uint64_t, std::uint64_t retrace, const std::uint8_t*,
                          const Palette6&) override {
            if (retrace == 70) {
                at_70.store(true);
            }
        }
        std::atomic<bool> at_70 = false;
    } shown;
    player.add_screen(shown);
    // With keep_open, run() does not return until a halt, so it needs a thread of its own. The
    // lambda refers to the local player, and a std::thread destroyed unjoined ends the program, so
    // nothing before join() may leave the test early. The checks up to there are EXPECTs for that
    // reason.
    std::thread intro([&] { player.run(); });
    // Waits for the player to be both paused and at the given retrace. The deadline is on the real
    // clock, since this thread waits on another and the fake clock says nothing about how long
    // that takes. The condition is read again at the end, so a timeout comes back as false.
    const auto held_at = [&](std::uint64_t retrace) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(player.paused() && player.position() == retrace) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return player.paused() && player.position() == retrace;
    };
    EXPECT_TRUE(held_at(140)) << "held on the last frame";
    EXPECT_FALSE(player.halted());
    EXPECT_FALSE(shown.at_70.load()) << "no picture at 70 the first time: it was not a target";
    player.seek(70);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // This wait has to come before the second held_at(140). The player is already held at 140, so
    // without it that check could pass on the first hold, before the seek had been taken up.
    while (!shown.at_70.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(shown.at_70.load()) << "played again from 70";
    EXPECT_TRUE(held_at(140)) << "and held again";
    // The halt must precede the join: the run is holding its end and would otherwise never return.
    // The statistics are read after the join, when the thread has finished with them.
    player.halt();
    intro.join();
    const PlayerStats stats = player.stats();
    ASSERT_GE(stats.passes.size(), 2u);
    EXPECT_EQ(stats.passes[0].retraces, 140u);
    EXPECT_EQ(stats.passes[1].retraces, 140u);
    // The second pass still counts all 140 retraces, because the run is worked through from its
    // start to reach 70. What it lacks is the pictures before 70, which were kept out of sight.
    EXPECT_LT(stats.passes[1].presentations, stats.passes[0].presentations) << "shown from 70";
}

// The song is held while a seek runs out of sight to its target, and plays on from the
// target's song time once the target is on show: song time, the same at any speed.
TEST(PlayerSong, ASeekHoldsTheSongOnTheWayAndPlaysItOnFromTheTarget) {
    // Plays nothing and records what the player asks of it: whether the song is held, and each
    // place it is moved to.
    struct HeldSong : LiveSongSink {
        bool start_song(std::vector<std::uint8_t>, std::string&) override { return true; }
        void stop() override {}
        void set_paused(bool held) override { paused.store(held); }
        void seek_to(std::uint64_t ns) override { seeks.push_back(ns); }
        void set_volume(int) override {}
        int song_tick() override { return -1; }
        std::atomic<bool> paused = false;
        std::vector<std::uint64_t> seeks;  // the intro's thread only
    };
    struct Watch : FrameObserver {
        void on_presented(std::uint64_t, std::uint64_t retrace, const std::uint8_t*,
                          const Palette6&) override {
            // "At or past 300", because a picture of exactly 300 need not come. The flag keeps the
            // seek to one; without it each later picture would ask again.
            if (retrace >= 300 && !asked) {
                asked = true;
                player->seek(700);
            } else if (retrace > 710 && !paused_after) {
                paused_after = song->paused.load();
                player->halt();
            }
        }
        Player* player = nullptr;
        HeldSong* song = nullptr;
        bool asked = false;
        // Stays empty if the run never gets past the target, which is a different failure from a
        // song still held.
        std::optional<bool> paused_after;
    };
    testing::FakeClock clock;
    HeldSong song;
    PlayerSetup setup;
    setup.pc.quiet = true;
    // Half speed. Were song time confused with time on the clock, the expected position below
    // would be out by a factor of two; at normal speed the two would agree and hide it.
    setup.speed = {1, 2};
    Player player(clock, song, setup);
    player.set_song(&song);
    Watch watch;
    watch.player = &player;
    watch.song = &song;
    player.add_screen(watch);
    player.run();
    ASSERT_TRUE(watch.asked);
    ASSERT_TRUE(watch.paused_after.has_value()) << "the run reached past the target";
    EXPECT_FALSE(*watch.paused_after) << "the song plays on after the seek";
    const std::optional<std::uint64_t> song_start = player.marks().song_start;
    ASSERT_TRUE(song_start.has_value());
    ASSERT_FALSE(song.seeks.empty());
    // Song time counts from the retrace the song started on, not from the start of the run, so
    // that start is subtracted. Only the last move matters, as there may have been others on the
    // way.
    EXPECT_EQ(song.seeks.back(), vga::retrace_start_ns(700) - vga::retrace_start_ns(*song_start))
        << "moved to the target's song time";
}

// --- the speed keys ---

// [ and ] step the speed and hold it at 1/8 and 2, Backspace brings back 1; the song is told
// each tempo as it is set, and the timeline shows the speed with the loop's marks.
TEST(PlayerSpeed, KeysStepTheSpeedHeldAtEitherEndTellingTheSongAndTheTimeline) {
    // Only set_tempo matters here; the rest is the least the interface asks for.
    struct TempoSong : LiveSongSink {
        bool start_song(std::vector<std::uint8_t>, std::string&) override { return true; }
        void stop() override {}
        void set_paused(bool) override {}
        void seek_to(std::uint64_t) override {}
        void set_volume(int) override {}
        int song_tick() override { return -1; }
        void set_tempo(double factor) override { tempos.push_back(factor); }
        std::vector<double> tempos;
    };
    testing::FakeClock clock;
    SilentSongSink sink;
    PlayerSetup setup;
    setup.pc.quiet = true;
    setup.speed = {1, 4};  // --speed 0.25
    Player player(clock, sink, setup);
    TempoSong song;
    player.set_song(&song);
    EXPECT_EQ(song.tempos, std::vector<double>{0.25}) << "a song set is given the speed at once";
    struct Step {
        PlayerAction action;
        PlaybackSpeed speed;
    };
    using enum PlayerAction;
    // From 1/4 the speed halves or doubles: 1/8, held at 1/8, back to 1, then 2, held at 2, 1 and
    // 1/2. Pausing leaves it at 1/2, and the last key returns it to 1.
    const Step steps[] = {
        {slower, {1, 8}},       {slower, {1, 8}},       {speed_of_one, {1, 1}},
        {faster, {2, 1}},       {faster, {2, 1}},       {slower, {1, 1}},
        {slower, {1, 2}},       {toggle_pause, {1, 2}},  // not a speed key: the speed stays
        {speed_of_one, {1, 1}},
    };
    std::vector<double> told{0.25};
    for (const Step& step : steps) {
        const PlaybackSpeed before = player.speed();
        EXPECT_EQ(player.step_speed(step.action), step.speed) << static_cast<int>(step.action);
        EXPECT_EQ(player.speed(), step.speed);
        EXPECT_EQ(player.timeline_state().speed, step.speed);
        // The song is told of every speed key, even one that leaves the speed where it was, so 1/8
        // and 2 each appear twice running. With the first 0.25 that makes nine tempos for nine
        // steps, as the pause adds none.
        if (step.action != toggle_pause) {
            told.push_back(tempo_factor(step.speed));
        } else {
            EXPECT_EQ(player.speed(), before);
        }
    }
    EXPECT_EQ(song.tempos, told);

    // The first press sets only the loop's start, at the present position; its end stays empty.
    EXPECT_EQ(player.press_loop(), LoopPress::a_set);
    const TimelineState view = player.timeline_state();
    EXPECT_EQ(view.loop_a, player.position());
    EXPECT_EQ(view.loop_b, std::nullopt);
    EXPECT_EQ(view.total, player.marks().end_retrace);
    // timeline() answers null when nothing is to be drawn, while timeline_state() gives the state
    // regardless. The pause that follows is what brings the timeline on show, and the pointer is
    // checked before it is followed.
    EXPECT_EQ(player.timeline(), nullptr) << "playing, with no seek or pointer: not on show";
    player.set_paused(true);
    ASSERT_NE(player.timeline(), nullptr);
    EXPECT_EQ(*player.timeline(), view) << "what is on show is the same state";
}

}  // namespace
}  // namespace luminax
