// The study keys' rules without a window: the speed steps, --speed's reading and the time a
// speed gives the retraces; the A-B loop's presses and rule; the range a clip saves; the views'
// order; the swatch label; the state panel's lines; the window's title and the messages; and
// the clip's numbered name in a folder, never over a file that is there.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/outputs/numbered_names.h"
#include "platform/overlay/overlay_image.h"
#include "platform/overlay/study_words.h"
#include "platform/pc/playback_speed.h"
#include "platform/pc/vga_timing.h"
#include "platform/study/study_controls.h"
#include "temp_folder.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;

// A speed is a fraction, `times` over `per`, so {1, 8} runs at one eighth of normal. Whole numbers
// keep it exact; it only becomes a double in tempo_factor.
constexpr PlaybackSpeed eighth{1, 8};
constexpr PlaybackSpeed quarter{1, 4};
constexpr PlaybackSpeed half{1, 2};
constexpr PlaybackSpeed twice{2, 1};

TEST(PlaybackSpeed, BracketsStepThroughTheSpeedsAndHoldAtEitherEnd) {
    struct Case {
        PlaybackSpeed from;
        PlaybackSpeed slower;
        PlaybackSpeed faster;
        const char* text;
    };
    // Each row gives a step, its neighbours on both sides and its text. The first and last rows
    // name themselves as a neighbour, which is how holding at the ends is checked: slower than 1/8
    // is still 1/8.
    const Case cases[] = {
        {eighth, eighth, quarter, "1/8"},     {quarter, eighth, half, "1/4"},
        {half, quarter, normal_speed, "1/2"}, {normal_speed, half, twice, "1"},
        {twice, normal_speed, twice, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(slower(c.from), c.slower);
        EXPECT_EQ(faster(c.from), c.faster);
        EXPECT_EQ(speed_text(c.from), c.text);
    }
    EXPECT_EQ(speed_message(quarter), "speed 1/4");
    // A speed between the steps goes to the nearest step on the side asked.
    EXPECT_EQ(slower({3, 4}), half);
    // 3/4 lies between 1/2 and 1, so neither call may assume that its argument is itself one of
    // the steps.
    EXPECT_EQ(faster({3, 4}), normal_speed);
}

TEST(PlaybackSpeed, TheCommandLineTakesExactlyTheSteps) {
    struct Case {
        const char* text;
        std::optional<PlaybackSpeed> speed;
    };
    // Accepted texts must equal a step in value, however they are written: 2/16 is 1/8 and 4/2 is
    // 2. Refused are values between or beyond the steps, a zero denominator, signs, spaces,
    // trailing characters and a second point or slash. The 23-digit number does not fit in 64
    // bits, so it must be turned down and not wrapped round to something smaller.
    const Case cases[] = {
        {"0.125", eighth},
        {".125", eighth},
        {"1/8", eighth},
        {"2/16", eighth},
        {"0.25", quarter},
        {"0.2500", quarter},
        {"1/4", quarter},
        {"0.5", half},
        {"1", normal_speed},
        {"1.0", normal_speed},
        {"01", normal_speed},
        {"2", twice},
        {"2.000000000000000000000000", twice},  // trailing zeros however many
        {"0.3", std::nullopt},
        {"0.1250000000000000001", std::nullopt},  // a double would round it to 1/8
        {"3", std::nullopt},
        {"4/2", twice},
        {"1/0", std::nullopt},
        {"0", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1x", std::nullopt},
        {"0.5.0", std::nullopt},
        {"1/2/3", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"99999999999999999.5", std::nullopt},
        {"half", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both sides are optionals, so one comparison covers the accepted texts and the refused
        // ones.
        EXPECT_EQ(speed_named(c.text), c.speed);
    }
}

TEST(PlaybackSpeed, ScalesTheHostTimeBetweenRetracesAndNothingElse) {
    struct Case {
        PlaybackSpeed speed;
        std::uint64_t retraces;
        std::uint64_t same_time_at_normal;  // retraces at 1 that last as long
    };
    // The third number is the count divided by the speed: 70 retraces at 1/2 last as long as 140
    // at 1, and 7000 at 1/8 as long as 56000. At normal speed the two counts are equal.
    const Case cases[] = {
        {half, 70, 140},
        {quarter, 35, 140},
        {eighth, 7000, 56000},
        {normal_speed, 6002, 6002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(speed_text(c.speed));
        EXPECT_EQ(retrace_span_ns(c.retraces, c.speed),
                  vga::retrace_start_ns(c.same_time_at_normal));
    }
    // At 2 a retrace takes half the time, rounded up so that it has begun at that instant.
    EXPECT_EQ(retrace_span_ns(1, twice), (vga::retrace_start_ns(1) + 1) / 2);
    // The retraces begun within a span are the span's, however it is cut: just before the
    // span ends one fewer has begun.
    for (const PlaybackSpeed speed : speed_steps) {
        SCOPED_TRACE(speed_text(speed));
        for (const std::uint64_t retraces : {1ull, 2ull, 70ull, 6002ull}) {
            const std::uint64_t span = retrace_span_ns(retraces, speed);
            EXPECT_EQ(retraces_begun_within(span, speed), retraces);
            // Together with the line above this pins the span to the nanosecond: it is the
            // earliest instant at which that many retraces have begun. For a count of 1, a
            // nanosecond less must give 0. Rounding the span down would break the pair.
            EXPECT_EQ(retraces_begun_within(span - 1, speed), retraces - 1);
        }
        // The cast comes before the division, since 1 / 8 in whole numbers would be 0.
        EXPECT_DOUBLE_EQ(tempo_factor(speed), static_cast<double>(speed.times) / speed.per);
    }
}

TEST(AbLoop, ThreePressesSetAThenBThenClearAndBeforeASwaps) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> presses;
        std::vector<LoopPress> said;
        std::optional<std::uint64_t> a;
        std::optional<std::uint64_t> b;
    };
    // `said` is the answer to each press in turn, while `a` and `b` are the state after the last
    // one. Pressing 300 and then 100 is still reported as b_set, but the ends come out in order as
    // 100 and 300. A refused press changes nothing, so the loop goes on waiting for B and a later
    // press at 250 completes it.
    const Case cases[] = {
        {"A", {100}, {LoopPress::a_set}, 100, std::nullopt},
        {"A then B", {100, 300}, {LoopPress::a_set, LoopPress::b_set}, 100, 300},
        {"B before A", {300, 100}, {LoopPress::a_set, LoopPress::b_set}, 100, 300},
        {"B at A (paused)",
         {100, 100},
         {LoopPress::a_set, LoopPress::b_refused},
         100,
         std::nullopt},
        {"B at A, then elsewhere",
         {100, 100, 250},
         {LoopPress::a_set, LoopPress::b_refused, LoopPress::b_set},
         100,
         250},
        {"a third press clears",
         {100, 300, 500},
         {LoopPress::a_set, LoopPress::b_set, LoopPress::cleared},
         std::nullopt,
         std::nullopt},
        {"and a fourth sets A again",
         {100, 300, 500, 700},
         {LoopPress::a_set, LoopPress::b_set, LoopPress::cleared, LoopPress::a_set},
         700,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Presses build on one another, so each case starts with a loop of its own.
        AbLoop loop;
        std::vector<LoopPress> said;
        for (const std::uint64_t position : c.presses) {
            said.push_back(loop.press(position));
        }
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(loop.a(), c.a);
        EXPECT_EQ(loop.b(), c.b);
        // A alone does not count as looping; B being set is the sign that both ends are there.
        EXPECT_EQ(loop.looping(), c.b.has_value());
    }
}

TEST(AbLoop, ReachingBGoesBackToA) {
    AbLoop loop;
    loop.press(100);
    struct Step {
        // `previous` is the retrace shown last and `retrace` the one due now. Both are needed,
        // because a late frame can step over B without landing on it.
        std::uint64_t previous;
        std::uint64_t retrace;
        std::optional<std::uint64_t> back_to;
    };
    // With A alone nothing loops.
    EXPECT_EQ(loop.go_back_at(299, 300), std::nullopt);
    loop.press(300);
    // With A at 100 and B at 300, the rows that go back have `previous` at most 300 and `retrace`
    // at least 300. So 300 to 301 goes back, but 301 to 302 does not, because B was already
    // behind.
    const Step steps[] = {
        {100, 101, std::nullopt},  // from A on
        {298, 299, std::nullopt},  // the last retrace of the loop is the one before B
        {299, 300, 100},           // B begins: back to A
        {297, 301, 100},           // a late frame that skips B goes back all the same
        {300, 301, 100},           // B set at the position on show: back at the next retrace
        {301, 302, std::nullopt},  // a seek past B plays on
        {50, 51, std::nullopt},    // before A it plays on into the loop
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.previous) + " to " + std::to_string(s.retrace));
        EXPECT_EQ(loop.go_back_at(s.previous, s.retrace), s.back_to);
    }
    // The third press clears wherever it falls, here at 400, outside the loop. The same step from
    // 299 to 300 that went back above must now play on.
    loop.press(400);  // cleared
    EXPECT_EQ(loop.go_back_at(299, 300), std::nullopt);
}

TEST(ClipRange, IsTheLoopOrElseTheLastTenSecondsShown) {
    // At about 70 retraces a second, 700 of them make the ten seconds. The expected ranges below
    // are worked out from this number, so they have to change with it.
    EXPECT_EQ(clip_back_retraces, 700u);
    struct Case {
        const char* name;
        std::vector<std::uint64_t> presses;
        std::uint64_t position;
        std::uint64_t first;
        std::optional<ClipRange> range;
    };
    // Without a loop the range starts 700 retraces before the position but no earlier than
    // `first`: 3000 gives 2300, or 2800 when `first` is 2800. At position 400 the subtraction
    // would go below zero, which unsigned numbers cannot hold, so the start must stop at 0. When
    // position and `first` are equal the range would be empty, and there is none.
    const Case cases[] = {
        {"the loop", {1000, 1400}, 3000, 0, ClipRange{1000, 1400}},
        {"the loop wherever the position is", {1000, 1400}, 200, 0, ClipRange{1000, 1400}},
        {"no loop", {}, 3000, 0, ClipRange{2300, 3000}},
        {"A alone is no loop", {1000}, 3000, 0, ClipRange{2300, 3000}},
        {"less than ten seconds in", {}, 400, 0, ClipRange{0, 400}},
        {"not before --from", {}, 3000, 2800, ClipRange{2800, 3000}},
        {"nothing shown yet", {}, 0, 0, std::nullopt},
        {"nothing shown since --from", {}, 2800, 2800, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AbLoop loop;
        for (const std::uint64_t position : c.presses) {
            loop.press(position);
        }
        EXPECT_EQ(clip_range(loop, c.position, c.first), c.range);
    }
}

TEST(StudyViews, XCyclesThroughEveryViewInOrderAndRoundAgain) {
    const std::vector<View> expected = {View::work,    View::background, View::light,
                                        View::palette, View::all,        View::picture};
    std::vector<View> seen;
    // Starting from the last view in the list makes the first step wrap round, and the sixth step
    // has to arrive back at picture.
    View view = View::picture;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        view = next_view(view);
        seen.push_back(view);
    }
    EXPECT_EQ(seen, expected);
}

TEST(StudyViews, TheSwatchLabelNamesTheEntryUnderThePointer) {
    Palette6 palette{};
    // An entry takes three consecutive components, so entry 37 starts at index 111. Entries left
    // at zero still get a label, as colour 38 shows below.
    palette[37 * 3] = 63;
    palette[37 * 3 + 1] = 12;
    palette[37 * 3 + 2] = 0;
    palette[255 * 3 + 2] = 1;
    struct Case {
        View view;
        int x;
        int y;
        std::optional<std::string> label;
    };
    // Entry 37 is column 5, row 2: x 100 to 119, y 24 to 35.
    const Case cases[] = {
        {View::palette, 100, 24, "colour 37: 63 12 0"},
        {View::palette, 119, 35, "colour 37: 63 12 0"},
        {View::palette, 120, 35, "colour 38: 0 0 0"},
        {View::palette, 319, 191, "colour 255: 0 0 1"},
        {View::palette, 0, 192, std::nullopt},  // the black rows below
        {View::palette, 320, 0, std::nullopt},
        {View::palette, -1, 0, std::nullopt},
        {View::all, 320 + 100, 200 + 24, "colour 37: 63 12 0"},  // all's bottom right quarter
        {View::all, 100, 24, std::nullopt},                      // all's picture
        {View::light, 100, 24, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(view_name(c.view)) + " " + std::to_string(c.x) + "," +
                     std::to_string(c.y));
        EXPECT_EQ(swatch_label(c.view, palette, c.x, c.y), c.label);
    }
}

TEST(StatePanel, ShowsTheCommonLinesAndTheNumbersOfTheSceneOnShow) {
    // One readout with every number filled in serves all the cases; only the scene and the credit
    // line change. A line missing from the panel is therefore left out because of the scene, not
    // because its value was empty.
    IntroReadout r;
    r.retrace = 2270;
    r.tick_word = 65535;
    r.elapsed_ticks = 589;
    r.swarm_amplitude = 130;
    r.swarm_angle = 7;
    r.ball1_row = -12;
    r.ball1_column = 34;
    r.ball2_row = 56;
    r.ball2_column = 78;
    r.scroll_position = 120;
    r.random_seed = 0x1A2B3C4D;
    const std::vector<std::string> swarm = {"amplitude 130, angle 7"};
    const std::vector<std::string> balls = {"ball 1 at row -12, column 34",
                                            "ball 2 at row 56, column 78"};
    struct Case {
        Scene scene;
        std::optional<int> credit_line;
        // The lines are kept in groups so that scenes can share `swarm` and `balls`; the loop
        // below flattens them in order.
        std::vector<std::vector<std::string>> own;  // the scene's lines, in order
    };
    const Case cases[] = {
        {Scene::prompt, std::nullopt, {}},
        {Scene::titles, std::nullopt, {}},
        {Scene::opening, std::nullopt, {balls}},
        {Scene::swarm, std::nullopt, {swarm}},
        {Scene::four_tiles, std::nullopt, {swarm}},
        {Scene::lit_swarm, std::nullopt, {swarm, balls}},
        {Scene::credits, 5, {balls, {"scroll 120, line 5"}}},
        {Scene::credits, std::nullopt, {balls, {"scroll 120"}}},
        {Scene::closing, 9, {{"scroll 120, line 9"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(scene_name(c.scene));
        r.scene = c.scene;
        r.credit_line = c.credit_line;
        std::vector<std::string> expected = {"retrace 2270", "tick word 65535",
                                             std::string(scene_name(c.scene)) + ", clock 589"};
        for (const auto& group : c.own) {
            expected.insert(expected.end(), group.begin(), group.end());
        }
        // The random line comes last, after the scene's own lines, and shows the seed in
        // hexadecimal without a prefix.
        expected.push_back("random 1A2B3C4D");
        EXPECT_EQ(state_panel_lines(r), expected);
    }
}

TEST(StudyWords, TheTitleNamesTheSceneOnShowAndThePosition) {
    EXPECT_EQ(window_title(std::nullopt, 0), "Luminax - 0:00.0");  // before the first frame
    // Positions are retraces, a little over 70 to the second: 2271 come to about 32.4 s, and 4500
    // to about 64.2 s, written as 1:04.2.
    EXPECT_EQ(window_title(Scene::swarm, 2271), "Luminax - swarm 0:32.4");
    EXPECT_EQ(window_title(Scene::lit_swarm, 4500), "Luminax - lit swarm 1:04.2");
}

TEST(StudyWords, TheLoopAndClipMessagesSayWhatWasDone) {
    AbLoop loop;
    // These four lines press the same loop, so their order matters. A is set at 2271, a second
    // press there is refused, and 1401 becomes the start because it is the earlier end. The fourth
    // press clears the loop.
    EXPECT_EQ(loop_message(loop.press(2271), loop), "loop A 0:32.4");
    EXPECT_EQ(loop_message(loop.press(2271), loop), "loop needs B apart from A");
    EXPECT_EQ(loop_message(loop.press(1401), loop), "loop 0:20.0 to 0:32.4");
    EXPECT_EQ(loop_message(loop.press(0), loop), "loop cleared");
    EXPECT_EQ(clip_started_message({1401, 2271}), "saving clip 0:20.0 to 0:32.4");
    EXPECT_EQ(clip_saved_message("luminax-clip-0001.mp4"), "saved luminax-clip-0001.mp4");
    EXPECT_EQ(clip_failed_message("ffmpeg is missing"), "clip failed: ffmpeg is missing");
}

// The pixels of `piece` in the colour (r, g, b), opaque.
std::size_t pixels_of(const OverlayPiece& piece, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::size_t found = 0;
    // A pixel is four bytes, and the bound stops before an incomplete one, so an empty buffer
    // counts 0. The match is exact: a pixel blended even slightly towards another colour is not
    // counted, which is why the tests ask for minimum counts.
    for (std::size_t i = 0; i + 3 < piece.rgba.size(); i += 4) {
        found += piece.rgba[i] == r && piece.rgba[i + 1] == g && piece.rgba[i + 2] == b &&
                 piece.rgba[i + 3] == 255;
    }
    return found;
}

TEST(StudyOverlay, ThePanelAndTheSwatchLabelAreDrawnWhereTheyBelong) {
    const PixelSize output{960, 720};
    const PixelRect picture{0, 0, 960, 720};
    // The null pointer stands where a timeline would go, so the panel is the only thing to draw
    // and exactly one piece is expected.
    OverlayScene scene{output, picture, "", nullptr, {}};
    scene.panel = {"retrace 2270", "tick word 65535", "swarm, clock 589"};
    std::vector<OverlayPiece> pieces = draw_overlay(scene);
    ASSERT_EQ(pieces.size(), 1u);
    const OverlayPiece& panel = pieces[0];
    EXPECT_EQ(panel.place.x, 0) << "at the picture's left";
    EXPECT_GT(panel.place.h, 3 * 8) << "a row for each line";
    EXPECT_GT(pixels_of(panel, 255, 255, 255), 3u * 20) << "the lines in white";
    EXPECT_LE(panel.place.x + panel.place.w, output.w);

    scene.panel.clear();
    scene.pointer_label = "colour 37: 63 12 0";
    EXPECT_TRUE(draw_overlay(scene).empty()) << "a label goes with the pointer only";
    // The pointer is 10 pixels from the right edge of a view 960 wide, too close for the label to
    // extend rightwards from it.
    scene.pointer = PixelPoint{950, 400};
    // This replaces the vector that `panel` refers into, so `panel` must not be read from here on.
    pieces = draw_overlay(scene);
    ASSERT_EQ(pieces.size(), 1u);
    const OverlayPiece& label = pieces[0];
    EXPECT_LE(label.place.x + label.place.w, output.w) << "held within the view at its edge";
    EXPECT_LT(label.place.y + label.place.h, 400) << "above the pointer";
    EXPECT_GT(pixels_of(label, 255, 255, 255), 20u);
}

TEST(StudyOverlay, TheTimelineMarksTheLoopsEnds) {
    const PixelSize output{960, 720};
    TimelineState view;
    view.position = 1000;
    view.total = 6002;
    view.scene_starts = {1, 200, 900, 2000, 3000, 4000, 5000, 6001};
    // The scene holds the address of `view`, not a copy, so the loop ends set below show up at the
    // next draw without building the scene again.
    const OverlayScene scene{output, {0, 0, 960, 720}, "", &view, {}};
    // This count is the baseline: without a loop nothing on the timeline has the marks' colour, so
    // any such pixel found later comes from the loop. If another part of the timeline took that
    // colour, the test would no longer tell them apart.
    const std::size_t without = pixels_of(draw_overlay(scene).at(0), 90, 200, 255);
    EXPECT_EQ(without, 0u);
    view.loop_a = 1500;
    const std::size_t a_alone = pixels_of(draw_overlay(scene).at(0), 90, 200, 255);
    EXPECT_GT(a_alone, 0u) << "A's mark";
    view.loop_b = 3500;
    const std::size_t both = pixels_of(draw_overlay(scene).at(0), 90, 200, 255);
    // Two marks alone would come to about twice the count for A, so going beyond that needs the
    // span as well.
    EXPECT_GT(both, 2 * a_alone) << "B's mark and the span between";
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and an
// empty error text.
class ClipNames : public ::testing::Test {
protected:
    testing::TempFolder temp;
    // Members are initialised in the order they are declared, so `temp` has to stay above this
    // line.
    const std::string folder = temp.path().string();
    std::string error;
};

TEST_F(ClipNames, AreNumberedFromOneInTheScreenshotsWay) {
    // Four digits is the least width, not a limit: 1 is padded to 0001, while 12345 is written out
    // in full.
    EXPECT_EQ(clip_names.name(1), "luminax-clip-0001.mp4");
    EXPECT_EQ(clip_names.name(12345), "luminax-clip-12345.mp4");
    EXPECT_EQ(screenshot_names.name(7), "luminax0007.png");
    EXPECT_EQ(first_free_number(clip_names, folder, error), 1u) << error;
}

TEST_F(ClipNames, TheNextFreeNumberPassesFilesLinksAndOtherNames) {
    { std::ofstream(fs::path(folder) / "luminax-clip-0001.mp4") << "a user's clip"; }
    // The link's target does not exist, so a check that follows links would call this name free.
    // The search has to look at the link itself.
    fs::create_symlink("nowhere", fs::path(folder) / "luminax-clip-0002.mp4");  // dangling
    { std::ofstream(fs::path(folder) / "luminax0003.png") << "a screenshot"; }
    // Clip number 1 is a file and 2 is a link. The 3 in the folder belongs to a screenshot, so it
    // does not block clip 3.
    EXPECT_EQ(first_free_number(clip_names, folder, error), 3u) << error;
    // The lowest gap is taken, not the number after the highest: screenshot 3 exists, yet 1 is
    // free. The clips do not count here.
    EXPECT_EQ(first_free_number(screenshot_names, folder, error), 1u) << error;
}

TEST_F(ClipNames, ACommitMovesOnWhenTheNameWasTakenMeanwhileAndKeepsTheOtherFile) {
    const std::optional<unsigned> number = first_free_number(clip_names, folder, error);
    ASSERT_EQ(number, 1u) << error;
    SafeOutput output;
    ASSERT_TRUE(output.create(numbered_path(clip_names, folder, *number), error)) << error;
    // The length 4 leaves out the string's closing null, so the file holds just the word read back
    // below.
    ASSERT_TRUE(write_whole(output, "clip", 4, error)) << error;
    // Another program takes the name while the clip is made.
    { std::ofstream(fs::path(folder) / "luminax-clip-0001.mp4") << "theirs"; }
    // The number found earlier is only a starting point. Name 1 is taken by now, so the commit
    // goes on to 2 and returns the path it really used, which is the one to report.
    EXPECT_EQ(commit_numbered(output, clip_names, folder, *number, error),
              numbered_path(clip_names, folder, 2))
        << error;
    std::string text;
    std::getline(std::ifstream(fs::path(folder) / "luminax-clip-0001.mp4"), text);
    EXPECT_EQ(text, "theirs");
    std::getline(std::ifstream(fs::path(folder) / "luminax-clip-0002.mp4"), text);
    EXPECT_EQ(text, "clip");
}

TEST_F(ClipNames, AMissingFolderIsSaidAndNothingIsLeft) {
    const std::string missing = (fs::path(folder) / "missing").string();
    const std::optional<unsigned> number = first_free_number(clip_names, missing, error);
    // No name is taken in a folder that does not exist, so the search answers 1 and does not fail.
    // It is creating the output that brings the problem to light.
    ASSERT_EQ(number, 1u);
    SafeOutput output;
    EXPECT_FALSE(output.create(numbered_path(clip_names, missing, *number), error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    // The failed create must neither make the missing folder nor leave a partial file in its
    // parent.
    EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace luminax
