// Sessions: the file and its faults, the virtual-clock machines that follow one, and the
// window's machine reaching any retrace exactly (forward, backward, with keys) against a
// clock the test moves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "fake_clock.h"
#include "platform/outputs/frame_output.h"
#include "platform/outputs/run_outputs.h"
#include "platform/pc/emulated_pc.h"
#include "platform/pc/resident_player.h"
#include "platform/pc/retrace_clock.h"
#include "platform/pc/run_measure.h"
#include "platform/pc/session_file.h"
#include "platform/player/player.h"
#include "platform/study/marked_session.h"
#include "run_program.h"
#include "temp_folder.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;

// --- the file ---

Session sample_session() {
    Session session;
    session.tick_base = 65500;
    session.music_failed = true;
    session.keys = {{120, 0x01}, {121, 0x81}, {4000, 0x1e}};
    session.missed = {2, 3, 900};
    session.stop = 3100;
    return session;
}

TEST(SessionFile, ReadsBackWhatItWrites) {
    const Session session = sample_session();
    const std::string text = session_text(session);
    EXPECT_EQ(text,
              "luminax-session 1\ntick-base 65500\nmusic failed\nmiss 2\nmiss 3\nkey 120 01\n"
              "key 121 81\nmiss 900\nkey 4000 1e\nstop 3100\n");
    Session read;
    std::string error;
    ASSERT_TRUE(parse_session(text, read, error)) << error;
    EXPECT_EQ(read, session);

    const testing::TempFolder folder;
    const std::string path = (folder / "run.session").string();
    ASSERT_TRUE(write_session_file(path, session, error)) << error;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"run.session"}) << "no hidden file left";
    ASSERT_TRUE(read_session_file(path, read, error)) << error;
    EXPECT_EQ(read, session);
}

TEST(SessionFile, RefusesWhatItDoesNotReadWithOneLine) {
    struct Case {
        const char* what;
        std::string text;
        std::string error_has;
    };
    const std::string head = "luminax-session 1\n";
    const Case cases[] = {
        {"empty", "", "line 1: the file is empty"},
        {"another file", "MThd\n", "line 1: not a luminax session"},
        {"newer version", "luminax-session 2\nkey 1 01\n",
         "version 2; this luminax reads version 1"},
        {"a version past 64 bits", "luminax-session 99999999999999999999\n",
         "version 99999999999999999999; this luminax reads version 1"},
        {"a version with a sign", "luminax-session +2\n", "line 1: not a luminax session"},
        {"unknown line", head + "speed 2\n", "line 2: 'speed 2' is not a session line"},
        {"byte not hex", head + "key 5 zz\n", "line 2: 'key 5 zz' is not 'key RETRACE HEX'"},
        {"byte too long", head + "key 5 101\n", "line 2"},
        {"negative retrace", head + "key -5 01\n", "line 2"},
        {"keys out of order", head + "key 9 01\nkey 5 81\n", "line 3: retrace 5 comes after"},
        {"miss repeated", head + "miss 4\nmiss 4\n", "line 3: missed retrace 4"},
        {"miss of retrace 0", head + "miss 0\n", "line 2"},
        {"tick base too large", head + "tick-base 65536\n", "line 2: the tick base"},
        {"music unknown", head + "music maybe\n", "line 2"},
        {"two stops", head + "stop 5\nstop 6\n", "line 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session session;
        std::string error;
        EXPECT_FALSE(parse_session(c.text, session, error));
        EXPECT_NE(error.find(c.error_has), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(SessionFile, AClipsMarkIsReadBackAndASessionWithoutOneIsWrittenAsBefore) {
    const SessionFile marked{sample_session(), clip_mark({180, 230}, View::light)};
    const std::string text = session_text(marked);
    EXPECT_EQ(text, session_text(sample_session()) + "clip 180 230 light\n");
    SessionFile read;
    std::string error;
    ASSERT_TRUE(parse_marked_session(text, read, error)) << error;
    EXPECT_EQ(read, marked);
    EXPECT_EQ(marked_range(*read.clip), (ClipRange{180, 230}));
    EXPECT_EQ(marked_view(*read.clip), View::light);

    const testing::TempFolder folder;
    const std::string path = (folder / "clip.session").string();
    { std::ofstream(path) << text; }
    ASSERT_TRUE(read_marked_session_file(path, read, error)) << error;
    EXPECT_EQ(read, marked);

    // Anywhere in the file, between comments.
    ASSERT_TRUE(
        parse_marked_session("luminax-session 1\n# C\nclip 0 1 all\nkey 120 01\n", read, error))
        << error;
    EXPECT_EQ(read.clip, (ClipMark{0, 1, "all"}));
    EXPECT_EQ(read.session.keys, (std::vector<KeyEvent>{{120, 0x01}}));

    // No mark: the same file as ever, read the same by both readers.
    const SessionFile plain{sample_session(), std::nullopt};
    EXPECT_EQ(session_text(plain), session_text(sample_session()));
    ASSERT_TRUE(parse_marked_session(session_text(plain), read, error)) << error;
    EXPECT_EQ(read, plain);
}

TEST(SessionFile, RefusesABadClipMarkWithOneLineNamingIt) {
    struct Case {
        const char* what;
        std::string text;
        std::string error_has;
    };
    const std::string head = "luminax-session 1\nkey 5 01\n";
    const Case cases[] = {
        {"end at the start", head + "clip 230 230 light\n", "line 3: the clip's end 230"},
        {"end before the start", head + "clip 230 180 light\n", "line 3: the clip's end 180"},
        {"unknown view", head + "clip 180 230 x-ray\n", "line 3: the clip's view 'x-ray'"},
        {"view in capitals", head + "clip 180 230 Light\n", "line 3: the clip's view 'Light'"},
        {"twice", head + "clip 1 2 light\nclip 1 2 light\n", "line 4: a second clip mark"},
        {"a sign", head + "clip +1 2 light\n", "line 3: 'clip +1 2 light' is not 'clip FROM"},
        {"hex", head + "clip 0x10 0x20 light\n", "line 3: 'clip 0x10 0x20 light' is not"},
        {"a fraction", head + "clip 1.5 2 light\n", "line 3"},
        {"past 64 bits", head + "clip 1 99999999999999999999 light\n", "line 3"},
        {"no view", head + "clip 1 2\n", "line 3: 'clip 1 2' is not 'clip FROM TO VIEW'"},
        {"a word too many", head + "clip 1 2 light now\n", "line 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionFile file;
        std::string error;
        EXPECT_FALSE(parse_marked_session(c.text, file, error));
        EXPECT_NE(error.find(c.error_has), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    // A reader that knows no views cannot make the clip, so it refuses the mark rather than
    // dropping it.
    Session session;
    std::string error;
    EXPECT_FALSE(parse_session(head + "clip 1 2 light\n", session, error));
    EXPECT_NE(error.find("line 3: 'clip 1 2 light' marks a clip"), std::string::npos) << error;
}

TEST(SessionFile, CutAfterKeepsThePathUpToTheRetrace) {
    Session session = sample_session();
    session.cut_after(120);
    EXPECT_EQ(session.keys, (std::vector<KeyEvent>{{120, 0x01}}));
    EXPECT_EQ(session.missed, (std::vector<std::uint64_t>{2, 3}));
}

// --- the virtual-clock machines that follow a session ---

// The frame log a run would write, kept in memory; a rewind cuts it back as the file's is.
class LogLines : public FrameObserver {
public:
    void on_presented(std::uint64_t presentation, std::uint64_t retrace, const std::uint8_t* screen,
                      const Palette6&) override {
        lines.push_back(frame_log_line(presentation, retrace, screen_crc(screen)));
    }
    void on_rewind(std::uint64_t kept) override {
        lines.resize(pass_start + static_cast<std::size_t>(kept));
    }
    void on_end(std::uint64_t retrace, const std::uint8_t*, const Palette6&) override {
        lines.push_back("end " + std::to_string(retrace));
        pass_start = lines.size();
    }
    std::vector<std::string> lines;
    std::size_t pass_start = 0;
};

std::vector<std::string> headless_log(const Session& session) {
    SilentSongSink sink;
    PcSetup setup;
    setup.session = session;
    setup.quiet = true;
    EmulatedPc machine(sink, setup);
    LogLines log;
    machine.add_observer(log);
    auto state = std::make_unique<IntroState>();
    state->machine = &machine;
    run_intro(*state);
    return log.lines;
}

TEST(VirtualClock, AMissedRetraceIsScannedOutButNoWaitReturnsIt) {
    SilentSongSink sink;
    PcSetup setup;
    setup.session.missed = {2, 3, 7};
    EmulatedPc machine(sink, setup);
    struct Retraces : FrameObserver {
        void on_retrace(std::uint64_t retrace, const std::uint8_t*, const Palette6&) override {
            seen.push_back(retrace);
        }
        std::vector<std::uint64_t> seen;
    } retraces;
    machine.add_observer(retraces);
    std::vector<std::uint64_t> returned;
    for (int i = 0; i < 5; ++i) {
        machine.wait_retrace();
        returned.push_back(machine.retrace());
    }
    EXPECT_EQ(returned, (std::vector<std::uint64_t>{1, 4, 5, 6, 8}));
    EXPECT_EQ(retraces.seen, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}))
        << "an export has a picture for every retrace";
}

// A player's PC follows the path so far, misses included, up to where the live run was, then
// goes by its clock and its live keys; what it records is the whole path again.
TEST(EmulatedPc, FollowsTheSessionUpToFollowUntilThenItsClockAndLiveKeys) {
    struct Skipping : RetraceClock {
        std::uint64_t next_retrace(std::uint64_t retrace) override {
            return retrace == 6 ? 8 : retrace + 1;  // a late frame: retrace 7 goes by
        }
    } clock;
    KeyPress keyboard(false);
    SilentSongSink sink;
    PcSetup setup;
    setup.session.missed = {2, 3, 7, 9};
    setup.session.keys = {{1, 0x1c}};
    setup.record = true;
    setup.follow_until = 5;
    setup.live_keys = &keyboard;
    EmulatedPc machine(clock, sink, setup);
    std::vector<std::uint64_t> returned;
    std::vector<std::uint8_t> ports;
    for (int i = 0; i < 6; ++i) {
        keyboard.sent(static_cast<std::uint8_t>(0x10 + i));  // taken past retrace 5 only
        machine.wait_retrace();
        returned.push_back(machine.retrace());
        ports.push_back(machine.keyboard_port());
    }
    EXPECT_EQ(returned, (std::vector<std::uint64_t>{1, 4, 5, 6, 8, 9}));
    EXPECT_EQ(ports, (std::vector<std::uint8_t>{0x1c, 0x1c, 0x1c, 0x13, 0x14, 0x15}));
    const Session session = machine.session();
    EXPECT_EQ(session.missed, (std::vector<std::uint64_t>{2, 3, 7}));
    EXPECT_EQ(session.keys, (std::vector<KeyEvent>{{1, 0x1c}, {6, 0x13}, {8, 0x14}, {9, 0x15}}));
}

TEST(EmulatedPc, AFailedLiveMusicAndAQuitAreReplayed) {
    Session session;
    session.music_failed = true;
    session.stop = 30;
    const std::vector<std::string> log = headless_log(session);
    ASSERT_EQ(log.size(), 30u) << "nothing after presentation 30, no end line";
    // The error card holds for 200 retraces after the prompt.
    EXPECT_EQ(log[2].substr(0, 6), "3 203 ");
}

TEST(RunMeasure, EndsWhereTheHeadlessRunEndsAndFindsEachScene) {
    const testing::TempFolder folder;
    const testing::InFolder here(folder.path());
    for (const bool with_keys : {false, true}) {
        SCOPED_TRACE(with_keys ? "Escape at 1000 and 3000" : "no keys");
        Session session;
        if (with_keys) {
            session.keys = {{1000, 0x01}, {1002, 0x81}, {3000, 0x01}, {3001, 0x81}};
            session.missed = {5, 6, 7};
        }
        const std::vector<std::string> log = headless_log(session);
        const RunMeasure run = measure(session);
        EXPECT_EQ("end " + std::to_string(run.end_retrace), log.back());
        EXPECT_EQ(run.presentations, log.size() - 1);
        // Escape may cut a scene to nothing; those shown come in their order.
        std::uint64_t before = 0;
        for (int i = 0; i < scene_count; ++i) {
            const std::uint64_t start = run.scene_starts[i];
            if (start != 0 || !with_keys) {
                EXPECT_GT(start, before) << scene_name(static_cast<Scene>(i));
                before = start;
            }
        }
        EXPECT_LT(before, run.end_retrace);
    }
    // The default run, as its committed frame log has it.
    const RunMeasure run = measure(Session{});
    EXPECT_EQ(run.end_retrace, 6002u);
    EXPECT_EQ(run.scene_starts[static_cast<int>(Scene::prompt)], 1u);
    EXPECT_EQ(run.scene_starts[static_cast<int>(Scene::titles)], 2u);
    EXPECT_EQ(run.scene_starts[static_cast<int>(Scene::opening)], 245u);
    EXPECT_FALSE(fs::exists(folder / "~.MID")) << "the virtual run keeps its file in memory";
}

// The scene on show, and the scene starts Page Up and Page Down go to.
TEST(RunMeasure, TellsTheSceneOnShowAndTheStartsBesideIt) {
    const auto starts = measure(Session{}).scene_starts;
    const auto start_of = [&](Scene scene) { return starts[static_cast<std::size_t>(scene)]; };
    EXPECT_FALSE(scene_at(starts, 0)) << "before the prompt";
    EXPECT_EQ(scene_at(starts, 1), Scene::prompt);
    EXPECT_EQ(scene_at(starts, start_of(Scene::opening) - 1), Scene::titles);
    EXPECT_EQ(scene_at(starts, start_of(Scene::opening)), Scene::opening);
    EXPECT_EQ(scene_at(starts, 6001), Scene::closing);
    struct Case {
        std::uint64_t at;
        bool forward;
        std::optional<std::uint64_t> expected;
    };
    const std::uint64_t in_swarm = start_of(Scene::swarm) + 10;
    const Case cases[] = {
        {in_swarm, true, start_of(Scene::four_tiles)},
        {in_swarm, false, start_of(Scene::opening)},  // the scene before the one on show
        {start_of(Scene::swarm), false, start_of(Scene::opening)},
        {start_of(Scene::swarm) - 1, true, start_of(Scene::swarm)},
        {6001, true, std::nullopt},
        {1, false, std::nullopt},
        {0, true, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scene_start_beside(starts, c.at, c.forward), c.expected)
            << c.at << (c.forward ? " forward" : " back");
    }
}

// A frame log and a session, nothing else.
RunOutputsConfig outputs_to(const std::string& frame_log, const std::string& session) {
    RunOutputsConfig config;
    config.frame_log = frame_log;
    config.session = session;
    return config;
}

TEST(RunOutputs, ARewindCutsTheFrameLogBackToThePresentationsKept) {
    const testing::TempFolder folder;
    RunOutputs outputs;
    std::string error;
    ASSERT_TRUE(outputs.open(outputs_to((folder / "log").string(), {}), error)) << error;
    std::vector<std::uint8_t> screen(screen_bytes, 0);
    const Palette6 palette{};
    for (std::uint64_t k = 1; k <= 4; ++k) {
        outputs.on_presented(k, k * 10, screen.data(), palette);
    }
    outputs.on_rewind(2);
    screen[0] = 1;
    outputs.on_presented(3, 31, screen.data(), palette);
    outputs.on_end(40, screen.data(), palette);
    outputs.on_presented(1, 1, screen.data(), palette);  // the next pass (--loop)
    outputs.on_rewind(0);
    outputs.on_presented(1, 2, screen.data(), palette);
    ASSERT_TRUE(outputs.close(error)) << error;
    const std::string crc0 =
        frame_log_line(0, 0, screen_crc(std::vector<std::uint8_t>(screen_bytes).data())).substr(4);
    const std::string crc1 = frame_log_line(0, 0, screen_crc(screen.data())).substr(4);
    EXPECT_EQ(testing::read_file(folder / "log"), "1 10 " + crc0 + "\n2 20 " + crc0 + "\n3 31 " +
                                                      crc1 + "\nend 40\n1 2 " + crc1 + "\n");
}

// --- the player reaching a retrace exactly ---

using testing::FakeClock;

// Calls `act` with the presentation and its retrace on the intro's thread after each
// presentation, as the window's thread would ask for seeks and send keys meanwhile.
class Script : public FrameObserver {
public:
    explicit Script(std::function<void(std::uint64_t, std::uint64_t)> act) : act_(std::move(act)) {}
    void on_presented(std::uint64_t presentation, std::uint64_t retrace, const std::uint8_t*,
                      const Palette6&) override {
        act_(presentation, retrace);
    }

private:
    std::function<void(std::uint64_t, std::uint64_t)> act_;
};

// What the player shows, as the window's mailbox takes it: the first picture handed over.
class FirstShown : public FrameObserver {
public:
    void on_presented(std::uint64_t k, std::uint64_t r, const std::uint8_t* screen,
                      const Palette6&) override {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!shown) {
            shown = true;
            presentation = k;
            retrace = r;
            crc = screen_crc(screen);
        }
    }
    std::mutex mutex;
    bool shown = false;
    std::uint64_t presentation = 0;
    std::uint64_t retrace = 0;
    std::uint32_t crc = 0;
};

class PlayerRun : public ::testing::Test {
protected:
    void run() { machine.run(); }

    testing::TempFolder folder;
    testing::InFolder here{folder.path()};
    SilentSongSink sink;
    FakeClock clock;
    Player machine{clock, sink, PlayerSetup{}};
    LogLines log;
};

TEST_F(PlayerRun, SeeksForwardAndBackShowWhatTheHeadlessRunShows) {
    machine.add_output(log);
    bool back_done = false;
    bool ahead_done = false;
    bool key_done = false;
    Script script([&](std::uint64_t k, std::uint64_t retrace) {
        if (k == 1500 && !back_done) {
            back_done = true;
            machine.seek(800);  // from retrace 1700 or so
        } else if (k == 1000 && back_done && !key_done) {
            key_done = true;
            machine.key_sent(0x01);  // Escape, seen from the next retrace
        } else if (k == 1001 && key_done) {
            machine.key_sent(0x81);
        } else if (k == 1010 && key_done && !ahead_done) {
            ahead_done = true;
            machine.seek(retrace + 400);
        }
    });
    machine.add_output(script);
    run();
    ASSERT_TRUE(back_done && key_done && ahead_done);
    const Session session = machine.session();
    ASSERT_EQ(session.keys.size(), 2u);
    EXPECT_GT(session.keys[0].retrace, 800u);
    EXPECT_EQ(log.lines, headless_log(session)) << "the log of the path shown, line for line";
    EXPECT_NE(log.lines, headless_log(Session{})) << "the Escape press is in it";
    EXPECT_TRUE(machine.ended());
}

TEST_F(PlayerRun, AFrameShownAfterASeekIsTheHeadlessPictureAtThatRetrace) {
    // Paused, so that the intro waits at the target and no later frame replaces its own.
    FirstShown first;
    machine.add_screen(first);
    machine.set_paused(true);
    machine.seek(3000);  // as --from does
    std::thread intro([this] { run(); });
    // The first frame handed over is the picture at the target.
    const auto deadline = std::chrono::steady_clock::now() + testing::process_limit;
    bool shown = false;
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        const std::lock_guard<std::mutex> lock(first.mutex);
        shown = first.shown;
    }
    ASSERT_TRUE(shown);
    const std::uint32_t crc = first.crc;
    const std::uint64_t presentation = first.presentation;
    const std::uint64_t retrace = first.retrace;
    machine.halt();
    intro.join();
    EXPECT_EQ(retrace, 3000u);
    const std::vector<std::string> headless = headless_log(Session{});
    ASSERT_GT(headless.size(), presentation);
    const std::string& line = headless[static_cast<std::size_t>(presentation) - 1];
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), frame_log_line(0, 0, crc).substr(4));
}

// The page's player runs on the page's thread: run() returns at the end, and called again it
// goes on from a seek asked since; the outputs see the path shown, line for line.
TEST_F(PlayerRun, RunAgainAfterTheEndGoesOnFromTheSeekAskedSince) {
    // The page's live log: one path, a rewind cuts it back to the presentations kept.
    struct PathLog : LogLines {
        void on_rewind(std::uint64_t kept) override {
            lines.resize(static_cast<std::size_t>(kept));
        }
    } path;
    machine.add_output(path);
    run();
    ASSERT_TRUE(machine.ended());
    const std::vector<std::string> whole = path.lines;
    machine.seek(3000);
    run();
    EXPECT_TRUE(machine.ended());
    EXPECT_EQ(path.lines, whole) << "the same path again from retrace 3000";
    FirstShown first;
    machine.add_screen(first);
    machine.seek(1200);
    run();
    EXPECT_EQ(first.retrace, 1200u) << "the first picture shown is the seek's target";
    EXPECT_EQ(path.lines, whole);
}

// A front end on the intro's thread: a pause waits in sleeps on the host's clock (the page's
// hand the thread back to the browser), and the front end's calls in between end it.
class ResumingClock : public testing::FakeClock {
public:
    void sleep_until_ns(std::int64_t deadline_ns) override {
        FakeClock::sleep_until_ns(deadline_ns);
        if (player != nullptr && player->paused() && ++paused_sleeps == 100) {
            player->set_paused(false);
        }
    }
    Player* player = nullptr;
    int paused_sleeps = 0;
};

// The front end learns why the song did not start, to say so on the screen; a song that
// starts leaves nothing to say.
TEST(PlayerSound, AFailedStartIsToldWithItsReason) {
    struct Refusing : SongSink {
        bool start_song(std::vector<std::uint8_t>, std::string& why) override {
            why = "no audio device: none here";
            return false;
        }
    } refusing;
    SilentSongSink silent;
    for (SongSink* sink : {static_cast<SongSink*>(&refusing), static_cast<SongSink*>(&silent)}) {
        FakeClock clock;
        PlayerSetup setup;
        setup.pc.quiet = true;
        Player player(clock, *sink, setup);
        EXPECT_EQ(player.sound_failure(), std::nullopt) << "nothing tried yet";
        Script halt([&](std::uint64_t k, std::uint64_t) {
            if (k == 5) {
                player.halt();
            }
        });
        player.add_output(halt);
        player.run();
        if (sink == &refusing) {
            EXPECT_EQ(player.sound_failure(), "no audio device: none here");
            EXPECT_TRUE(player.session().music_failed);
        } else {
            EXPECT_EQ(player.sound_failure(), std::nullopt);
        }
    }
}

TEST(PlayerOnTheFrontEndsThread, APauseSleepsOnTheClockUntilTheFrontEndResumes) {
    ResumingClock clock;
    SilentSongSink sink;
    PlayerSetup setup;
    setup.shares_thread = true;
    Player player(clock, sink, setup);
    clock.player = &player;
    LogLines log;
    player.add_output(log);
    std::uint64_t paused_at = 0;
    Script script([&](std::uint64_t k, std::uint64_t retrace) {
        if (k == 700) {
            player.set_paused(true);
            paused_at = retrace;
        }
    });
    player.add_output(script);
    const std::int64_t started_ns = clock.now;
    player.run();
    ASSERT_GT(paused_at, 0u);
    EXPECT_EQ(clock.paused_sleeps, 100) << "the pause ended when the front end resumed";
    EXPECT_TRUE(player.ended());
    EXPECT_EQ(log.lines, headless_log(player.session())) << "a pause changes no frame";
    // The clock stood still while paused: the run took its own length plus the pause's sleeps.
    EXPECT_GT(clock.now - started_ns, 0);
}

// A replay whose live run missed 20,000 retraces in a row waits as long as that run did
// (about 285 s) for the retrace after them; a halt must end that wait, not outlast it. The
// limit is a test's usual one, shorter than the wait: only an interrupted wait meets it.
TEST(PlayerReplay, AHaltEndsAWaitForALongRunOfMissedRetraces) {
    Session session;
    for (std::uint64_t r = 2; r <= 20'001; ++r) {
        session.missed.push_back(r);
    }
    PlayerSetup setup;
    setup.replay = session;
    SilentSongSink sink;
    SteadyClock clock;
    Player player(clock, sink, setup);
    std::promise<void> over;
    std::future<void> done = over.get_future();
    std::thread intro([&] {
        player.run();
        over.set_value();
    });
    // After the first retrace the intro draws one frame and goes into the long wait.
    const auto deadline = std::chrono::steady_clock::now() + testing::process_limit;
    while (player.position() < 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(player.position(), 1u) << "still waiting for retrace 20,002";
    player.halt();
    const bool ended = done.wait_for(testing::process_limit) == std::future_status::ready;
    if (!ended) {
        intro.detach();  // it would outlive the test; the failure says enough
    } else {
        intro.join();
    }
    ASSERT_TRUE(ended);
    EXPECT_FALSE(player.ended());
}

TEST(SessionFile, IsRefusedBeforeTheRunAndWrittenOnlyWhole) {
    const testing::TempFolder folder;
    std::filesystem::create_directory(folder / "adir");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* says;
    };
    const std::vector<Case> cases = {
        {(folder / "adir").string(), "is a folder"},
        {(folder / "fifo").string(), "is a FIFO"},
        {(folder / "gone" / "s.session").string(), "does not exist"},
        {(folder / std::string(256, 's')).string(), "longer than 255 bytes"},
        {"/dev/null", "is a device"},
    };
    for (const Case& c : cases) {
        RunOutputs outputs;
        std::string error;
        EXPECT_FALSE(outputs.open(outputs_to({}, c.path), error)) << c.path;
        EXPECT_NE(error.find("cannot write the session"), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.path << ": " << error;
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"adir", "fifo"}));

    // An existing session is the user's: kept unless --force, with the words of every output.
    const std::string old = folder.file("party.session", "last night's");
    for (const Existing existing : {Existing::refuse, Existing::replace}) {
        RunOutputs outputs;
        RunOutputsConfig config = outputs_to({}, old);
        config.existing = existing;
        std::string error;
        EXPECT_EQ(outputs.open(config, error), existing == Existing::replace) << error;
        if (existing == Existing::refuse) {
            EXPECT_EQ(error, old + " exists; --force (or -y) replaces it");
        } else {
            ASSERT_TRUE(outputs.write_session(sample_session(), error)) << error;
        }
    }
    Session replaced;
    std::string read_error;
    ASSERT_TRUE(read_session_file(old, replaced, read_error)) << read_error;
    EXPECT_EQ(replaced, sample_session());
    std::filesystem::remove(old);

    // Made before the run, written at its end; a FIFO put at the name meanwhile is left as it
    // is, and the finished session is kept beside it, whole, never half-written anywhere.
    const std::string path = (folder / "run.session").string();
    for (const bool swapped : {false, true}) {
        RunOutputs outputs;
        std::string error;
        ASSERT_TRUE(outputs.open(outputs_to({}, path), error)) << error;
        if (swapped) {
            ASSERT_EQ(::mkfifo((folder / "other").c_str(), 0600), 0);
            std::filesystem::rename(folder / "other", path);
        }
        EXPECT_EQ(outputs.write_session(sample_session(), error), !swapped) << error;
        EXPECT_TRUE(outputs.close(error)) << error;
        if (swapped) {
            EXPECT_TRUE(std::filesystem::is_fifo(path));
        }
        const std::string written = swapped ? (folder / "run-1.session").string() : path;
        Session read;
        ASSERT_TRUE(read_session_file(written, read, error)) << error;
        EXPECT_EQ(read, sample_session());
        std::filesystem::remove(written);
        for (const std::string& name : folder.names()) {
            EXPECT_NE(name[0], '.') << "left: " << name;
        }
    }
}

TEST(SessionFile, EchoedLinesArePrintableAndShort) {
    Session session;
    std::string error;
    const std::string head = "luminax-session 1\n";
    EXPECT_FALSE(parse_session(head + "key 1 \x1b]0;title\x07 \x01\n", session, error));
    EXPECT_NE(error.find("\\x1b]0;title\\x07"), std::string::npos) << error;
    EXPECT_FALSE(
        parse_session(head + "key 1 " + std::string(15 << 20, 'x') + "\n", session, error));
    EXPECT_LT(error.size(), 200u);
    EXPECT_NE(error.find("bytes)"), std::string::npos) << error;
    EXPECT_FALSE(parse_session(head + std::string("miss 1\0 2\n", 11), session, error));
    for (const char byte : error) {
        EXPECT_GE(static_cast<unsigned char>(byte), 0x20u) << error;
    }
}

}  // namespace
}  // namespace luminax
