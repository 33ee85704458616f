// --view and --state-log in the real program: shots of each view and a light-field video held
// against the surfaces of a second run of the core that this test watches itself, and the
// state log against the frame log and the intro's known numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/overlay/timeline.h"
#include "platform/pc/emulated_pc.h"
#include "platform/pc/vga_timing.h"
#include "run_program.h"
#include "temp_folder.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

constexpr std::size_t view_bytes_320 = 320 * 200 * 3;

// What the core held at one presentation: its three surfaces' pictures, the screen, the DAC.
struct Held {
    std::vector<std::uint8_t> screen, work, background, light;
    Palette6 palette{};
};

// The whole run on the virtual clock, as --headless runs it, with the surfaces copied at
// the presentations wanted and, for each retrace of a range, the light of the latest
// presentation before it (what the scan-out showed then).
class CoreWatch : public FrameObserver {
public:
    CoreWatch(const IntroState& state, std::set<std::uint64_t> wanted, std::uint64_t from = 0,
              std::uint64_t to = 0)
        : state_(state), wanted_(std::move(wanted)), from_(from), to_(to) {}

    void on_presented(std::uint64_t k, std::uint64_t /*retrace*/, const std::uint8_t* screen,
                      const Palette6& palette) override {
        const auto picture = [](const std::uint8_t* bytes) {
            return std::vector<std::uint8_t>(bytes, bytes + 64000);
        };
        shown_light_ = picture(state_.light.bytes);
        if (wanted_.count(k) != 0) {
            held[k] = Held{picture(screen), picture(state_.work.bytes),
                           picture(state_.background.bytes), shown_light_, palette};
        }
    }
    void on_retrace(std::uint64_t retrace, const std::uint8_t* /*screen*/,
                    const Palette6& /*palette*/) override {
        if (retrace > from_ && retrace <= to_) {
            lights_by_retrace.push_back(shown_light_);
        }
    }

    std::map<std::uint64_t, Held> held;
    std::vector<std::vector<std::uint8_t>> lights_by_retrace;

private:
    const IntroState& state_;
    std::set<std::uint64_t> wanted_;
    std::uint64_t from_ = 0;
    std::uint64_t to_ = 0;
    std::vector<std::uint8_t> shown_light_ = std::vector<std::uint8_t>(64000, 0);
};

void run_core(CoreWatch& watch, IntroState& state, std::uint64_t stop = 0) {
    SilentSongSink sink;
    PcSetup setup;
    setup.quiet = true;
    if (stop != 0) {
        setup.session.stop = stop;  // halted right after the last presentation wanted
    }
    EmulatedPc machine(sink, setup);
    machine.add_observer(watch);
    state.machine = &machine;
    run_intro(state);
}

// The views as this test reads their description, from the bytes the core held.
std::string through_palette(const std::vector<std::uint8_t>& bytes, const Palette6& palette) {
    std::string rgb;
    for (const std::uint8_t index : bytes) {
        for (int c = 0; c < 3; ++c) {
            rgb += static_cast<char>(expand_6_to_8(palette[index * 3 + c]));
        }
    }
    return rgb;
}
std::string as_greys(const std::vector<std::uint8_t>& light) {
    std::string rgb;
    for (const std::uint8_t level : light) {
        rgb.append(3, static_cast<char>((level * 255 + 15) / 31));
    }
    return rgb;
}
std::string as_swatches(const Palette6& palette) {
    std::string rgb;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int index = y / 12 * 16 + x / 20;
                rgb += static_cast<char>(y < 192 ? expand_6_to_8(palette[index * 3 + c]) : 0);
            }
        }
    }
    return rgb;
}
std::string expected_view(const std::string& view, const Held& held) {
    if (view == "work") {
        return through_palette(held.work, held.palette);
    }
    if (view == "background") {
        return through_palette(held.background, held.palette);
    }
    if (view == "light") {
        return as_greys(held.light);
    }
    if (view == "palette") {
        return as_swatches(held.palette);
    }
    return through_palette(held.screen, held.palette);
}

// The first pixel at which two pictures differ, for the message.
std::string first_difference(const std::string& got, const std::string& want, int width) {
    if (got.size() != want.size()) {
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    }
    const auto at = std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
    if (at == static_cast<long>(got.size())) {
        return "none";
    }
    const long pixel = at / 3;
    return "at x " + std::to_string(pixel % width) + ", y " + std::to_string(pixel / width);
}

class StudyRun : public ::testing::Test {
protected:
    int luminax(const std::string& args) {
        const testing::Finished finished = testing::run_luminax(testing::words_of(args), dir);
        stderr_text = finished.err;
        stdout_text = finished.out;
        return finished.code;
    }
    // A PNG or a video's frames as rgb24, decoded by ffmpeg.
    std::string decoded(const std::string& file) { return testing::decoded_pictures(file, dir); }

    testing::TempFolder folder;
    const fs::path dir = folder.path();
    std::string stderr_text;
    std::string stdout_text;
};

// The title cards, the opening, the swarm, its four tiles, the lit swarm and the credits.
const std::set<std::uint64_t> shot_presentations = {3, 300, 1500, 2300, 3500, 5000};

TEST_F(StudyRun, ShotsOfEachViewAreTheSurfacesTheCoreHeldAtThatPresentation) {
    auto state = std::make_unique<IntroState>();
    CoreWatch watch(*state, shot_presentations);
    run_core(watch, *state, *shot_presentations.rbegin());
    ASSERT_EQ(watch.held.size(), shot_presentations.size());

    std::string shots;
    for (const std::uint64_t k : shot_presentations) {
        if (!shots.empty()) {
            shots += ',';
        }
        shots += std::to_string(k);
    }
    for (const std::string view : {"work", "background", "light", "palette"}) {
        ASSERT_EQ(luminax("--headless --shot " + shots + " --shot-dir " + view + " --view " + view),
                  0)
            << stderr_text;
        for (const std::uint64_t k : shot_presentations) {
            const std::string file = view + "/frame-" + std::to_string(k) + ".png";
            const std::string want = expected_view(view, watch.held.at(k));
            const std::string got = decoded(file);
            EXPECT_TRUE(got == want) << file << " differs " << first_difference(got, want, 320);
        }
    }
    // In the opening each view shows something of its own: work is the shaded frame with its
    // letterbox rows, the screen has black bars, background is unlit.
    const Held& opening = watch.held.at(300);
    EXPECT_NE(opening.work, opening.background);
    EXPECT_NE(opening.work, opening.screen);
    EXPECT_TRUE(std::all_of(opening.screen.begin(), opening.screen.begin() + 25 * 320,
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_FALSE(std::all_of(opening.work.begin(), opening.work.begin() + 25 * 320,
                             [](std::uint8_t b) { return b == 0; }));
}

TEST_F(StudyRun, AllIsTheFourViewsOfOnePresentationInAGrid) {
    auto state = std::make_unique<IntroState>();
    CoreWatch watch(*state, {3500});
    run_core(watch, *state, 3500);
    ASSERT_EQ(luminax("--headless --shot 3500 --view all"), 0) << stderr_text;
    const std::string got = decoded("frame-3500.png");
    ASSERT_EQ(got.size(), 4 * view_bytes_320);
    const std::string quarters[2][2] = {{"picture", "background"}, {"light", "palette"}};
    for (int qy = 0; qy < 2; ++qy) {
        for (int qx = 0; qx < 2; ++qx) {
            const std::string want = expected_view(quarters[qy][qx], watch.held.at(3500));
            std::string quarter;
            for (int y = 0; y < 200; ++y) {
                quarter += got.substr(((qy * 200 + y) * 640 + qx * 320) * 3, 320 * 3);
            }
            EXPECT_TRUE(quarter == want)
                << quarters[qy][qx] << " differs " << first_difference(quarter, want, 320);
        }
    }
}

TEST_F(StudyRun, WithoutAViewOrWithThePictureShotsAreAsBefore) {
    ASSERT_EQ(luminax("--headless --shot 300,2300 --shot-dir plain"), 0) << stderr_text;
    ASSERT_EQ(luminax("--headless --shot 300,2300 --shot-dir picture --view picture"), 0)
        << stderr_text;
    for (const char* name : {"frame-300.png", "frame-2300.png"}) {
        const std::string plain = read_file(dir / "plain" / name);
        EXPECT_FALSE(plain.empty());
        EXPECT_EQ(plain, read_file(dir / "picture" / name)) << name;
    }
}

// From 20 to 22 s the swarm trails over a light field the opening left still; from 45 s the
// lit swarm's ball moves it every frame.
TEST_F(StudyRun, ARecordedLightViewIsTheLightOfEachRetracesPresentation) {
#if defined(LUMINAX_HEADLESS_ONLY)
    GTEST_SKIP() << "this build has no video export";
#endif
    struct Range {
        const char* from;
        const char* to;
        double from_seconds, to_seconds;
        bool moving;
    };
    for (const Range range : {Range{"20", "22", 20, 22, false}, Range{"45", "46", 45, 46, true}}) {
        SCOPED_TRACE(std::string("--from ") + range.from + " --to " + range.to);
        const std::uint64_t from = retrace_at_seconds(range.from_seconds);
        const std::uint64_t to = retrace_at_seconds(range.to_seconds);
        auto state = std::make_unique<IntroState>();
        CoreWatch watch(*state, {}, from, to);
        run_core(watch, *state);
        ASSERT_EQ(watch.lights_by_retrace.size(), to - from);

        ASSERT_EQ(luminax(std::string("-y --record light.mkv --record-size 320x200 --mute --quiet "
                                      "--view light --from ") +
                          range.from + " --to " + range.to),
                  0)
            << stderr_text;
        const std::string frames = decoded("light.mkv");
        ASSERT_EQ(frames.size(), (to - from) * view_bytes_320);
        std::size_t changes = 0;
        for (std::size_t i = 0; i < watch.lights_by_retrace.size(); ++i) {
            const std::string want = as_greys(watch.lights_by_retrace[i]);
            const std::string got = frames.substr(i * view_bytes_320, view_bytes_320);
            EXPECT_TRUE(got == want) << "frame " << i << " (retrace " << from + 1 + i
                                     << ") differs " << first_difference(got, want, 320);
            changes += i > 0 && watch.lights_by_retrace[i] != watch.lights_by_retrace[i - 1];
        }
        // Both show a lit field (levels above the refill's 1), one still, one moving.
        EXPECT_TRUE(std::any_of(watch.lights_by_retrace[0].begin(),
                                watch.lights_by_retrace[0].end(),
                                [](std::uint8_t level) { return level > 1; }));
        if (range.moving) {
            EXPECT_GT(changes, 10u);
        } else {
            EXPECT_EQ(changes, 0u);
        }
    }
}

// The retrace of each presentation, from a frame log's "K N CRC" lines.
std::vector<std::uint64_t> presentation_retraces(const std::string& log) {
    std::vector<std::uint64_t> retraces;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> words = testing::words_of(line);
        if (words.size() == 3) {
            retraces.push_back(std::stoull(words[1]));
        }
    }
    return retraces;
}

// The grid of all four views, each at the size asked for: stored 640 x 400 at 320x200 (each
// pixel shown 5:6, as the picture is), 1920 x 1440 at 960x720.
TEST_F(StudyRun, ARecordedGridIsTheShotOfEachRetracesPresentation) {
#if defined(LUMINAX_HEADLESS_ONLY)
    GTEST_SKIP() << "this build has no video export";
#endif
    ASSERT_EQ(luminax("--headless --frame-log run.log"), 0) << stderr_text;
    const std::vector<std::uint64_t> presented = presentation_retraces(read_file(dir / "run.log"));
    const std::uint64_t from = retrace_at_seconds(45);
    const std::uint64_t to = retrace_at_seconds(45.1);
    // Frame i shows retrace from + 1 + i: the last presentation before it.
    std::vector<std::uint64_t> shown;
    for (std::uint64_t retrace = from + 1; retrace <= to; ++retrace) {
        const auto after = std::lower_bound(presented.begin(), presented.end(), retrace);
        ASSERT_NE(after, presented.begin());
        shown.push_back(static_cast<std::uint64_t>(after - presented.begin()));  // K, from 1
    }
    std::string shots;
    for (const std::uint64_t k : std::set<std::uint64_t>(shown.begin(), shown.end())) {
        if (!shots.empty()) {
            shots += ',';
        }
        shots += std::to_string(k);
    }
    ASSERT_EQ(luminax("--headless --view all --shot " + shots), 0) << stderr_text;

    ASSERT_EQ(luminax("--record grid.mkv --record-size 320x200 --mute --quiet --view all --from 45 "
                      "--to 45.1"),
              0)
        << stderr_text;
    const std::string frames = decoded("grid.mkv");
    constexpr std::size_t grid_bytes = 4 * view_bytes_320;
    ASSERT_EQ(frames.size(), shown.size() * grid_bytes);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::string want = decoded("frame-" + std::to_string(shown[i]) + ".png");
        const std::string got = frames.substr(i * grid_bytes, grid_bytes);
        EXPECT_TRUE(got == want) << "frame " << i << " (presentation " << shown[i] << ") differs "
                                 << first_difference(got, want, 640);
    }

    ASSERT_EQ(luminax("--record big.mkv --record-size 960x720 --mute --quiet --view all --from 45 "
                      "--to 45.05"),
              0)
        << stderr_text;
    EXPECT_EQ(decoded("big.mkv").size() % (1920 * 1440 * 3), 0u);
    EXPECT_FALSE(decoded("big.mkv").empty());
}

// The state log's lines, each split into its words.
std::vector<std::vector<std::string>> table_of(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        rows.push_back(testing::words_of(line));
    }
    return rows;
}

TEST_F(StudyRun, TheStateLogFollowsTheFrameLogAndTheIntrosOwnNumbers) {
    ASSERT_EQ(luminax("--headless --tick-base 65000 --frame-log run.log --state-log state.log"), 0)
        << stderr_text;
    const auto frames = table_of(read_file(dir / "run.log"));
    const auto state = table_of(read_file(dir / "state.log"));
    ASSERT_GE(state.size(), 2u);
    const std::vector<std::string> header = state.front();
    EXPECT_EQ(header,
              testing::words_of("# K N tick clock scene amplitude angle ball1_row ball1_column "
                                "ball2_row ball2_column scroll line seed"));
    ASSERT_EQ(state.size(), frames.size());  // a header for the frame log's end line
    const auto column = [&header](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin() - 1);
    };

    std::vector<std::string> scenes;
    const std::vector<std::string>* first_opening = nullptr;
    const std::vector<std::string>* first_scroll = nullptr;
    std::set<int> amplitudes;
    int previous_amplitude = -1;
    for (std::size_t i = 1; i < state.size(); ++i) {
        const std::vector<std::string>& row = state[i];
        ASSERT_EQ(row.size(), header.size() - 1) << "line " << i;
        // K and N are the frame log's; the tick word is the BIOS's at N, wrapped.
        EXPECT_EQ(row[0], frames[i - 1][0]);
        EXPECT_EQ(row[1], frames[i - 1][1]);
        const std::uint64_t retrace = std::stoull(row[1]);
        EXPECT_EQ(std::stoul(row[column("tick")]), (65000 + vga::ticks_at_retrace(retrace)) % 65536)
            << "line " << i;
        const std::string& scene = row[column("scene")];
        if (scenes.empty() || scenes.back() != scene) {
            scenes.push_back(scene);
        }
        if (scene == "opening" && first_opening == nullptr) {
            first_opening = &row;
        }
        if (scene == "credits" && first_scroll == nullptr && row[column("line")] != "-") {
            first_scroll = &row;
        }
        const std::string& amplitude = row[column("amplitude")];
        if (amplitude != "-") {
            const int value = std::stoi(amplitude);
            amplitudes.insert(value);
            if (previous_amplitude >= 0) {
                EXPECT_LE(std::abs(value - previous_amplitude), 4) << "line " << i;
            }
            previous_amplitude = value;
        } else {
            EXPECT_TRUE(scene != "swarm" && scene != "four-tiles" && scene != "lit-swarm") << i;
        }
    }
    EXPECT_EQ(scenes, (std::vector<std::string>{"prompt", "titles", "opening", "swarm",
                                                "four-tiles", "lit-swarm", "credits", "closing"}));
    // The swarm's amplitude moves in steps of 4 over the multiples of 4 from 8 to 172.
    ASSERT_FALSE(amplitudes.empty());
    for (const int amplitude : amplitudes) {
        EXPECT_EQ(amplitude % 4, 0) << amplitude;
    }
    EXPECT_GE(*amplitudes.begin(), 8);
    EXPECT_EQ(*amplitudes.rbegin(), 172);
    // The opening's first frame: the first ball at row 39, column 6; the second at row 72,
    // column 181. The generator has not been drawn from before the swarm.
    ASSERT_NE(first_opening, nullptr);
    EXPECT_EQ((std::vector<std::string>(first_opening->begin() + column("ball1_row"),
                                        first_opening->begin() + column("ball2_column") + 1)),
              (std::vector<std::string>{"39", "6", "72", "181"}));
    EXPECT_EQ((*first_opening)[column("seed")], "36C292D2");
    // The credits' first line of text: "LUMINAX", record 0, at row 174.
    ASSERT_NE(first_scroll, nullptr);
    EXPECT_EQ((*first_scroll)[column("scroll")], "174");
    EXPECT_EQ((*first_scroll)[column("line")], "0");

    // To standard output, the same lines.
    ASSERT_EQ(luminax("--headless --tick-base 65000 --state-log -"), 0) << stderr_text;
    EXPECT_EQ(stdout_text, read_file(dir / "state.log"));
}

// The last line is written once the run has told its scene: the closing card at the run's end,
// and as it stood for a run whose session was quit before its end.
TEST_F(StudyRun, TheStateLogsLastLineIsTheClosingCardOnlyWhenTheRunEnds) {
    ASSERT_EQ(luminax("--headless --keys 1:01 --frame-log esc.log --state-log esc-state.log"), 0)
        << stderr_text;
    const auto ended = table_of(read_file(dir / "esc-state.log"));
    ASSERT_EQ(ended.size(), table_of(read_file(dir / "esc.log")).size());
    EXPECT_EQ(ended.back()[4], "closing");
    EXPECT_EQ(ended[ended.size() - 2][4], "credits");

    folder.file("quit.session", "luminax-session 1\ntick-base 0\nmusic ok\nstop 300\n");
    ASSERT_EQ(luminax("--headless --replay quit.session --state-log quit-state.log"), 0)
        << stderr_text;
    const auto quit = table_of(read_file(dir / "quit-state.log"));
    ASSERT_EQ(quit.size(), 301u);
    EXPECT_EQ(quit.back()[0], "300");
    EXPECT_EQ(quit.back()[4], "opening");
}

}  // namespace
}  // namespace luminax
