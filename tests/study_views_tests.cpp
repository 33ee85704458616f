// The x-ray views and the intro's readout on small fixtures: where each view takes its bytes
// from, the light greys, the swatches and their lookup, the state log's line, and where the
// command line takes --view and --state-log.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/modes.h"
#include "app/options.h"
#include "platform/export/export_encoder.h"
#include "platform/study/intro_readout.h"
#include "platform/study/shown_frame.h"
#include "platform/study/views.h"
#include "scenes/scenes.h"
#include "scenes/scroller.h"
#include "test_machine.h"

namespace luminax {
namespace {

// This is the row length of a single view, used when `pixel` finds its offset. The `all` grid is
// 640 wide, and its test does its own row arithmetic.
constexpr int width = 320;

// Three surfaces and a screen, each one byte value at every offset but a few, and a palette
// whose entry i is (i mod 64, (i + 1) mod 64, 63 - i mod 64).
struct ViewFixture {
    // The screen is exactly 320 x 200 bytes, while the three surfaces are five rows longer. The
    // fill values differ from one source to the next, so a view that reads the wrong one comes out
    // in the wrong colour.
    std::vector<std::uint8_t> screen = std::vector<std::uint8_t>(64000, 10);
    std::vector<std::uint8_t> work = std::vector<std::uint8_t>(65600, 20);
    std::vector<std::uint8_t> background = std::vector<std::uint8_t>(65600, 30);
    // Level 31 is the top of the light scale, so an untouched light pixel is expected to be full
    // white.
    std::vector<std::uint8_t> light = std::vector<std::uint8_t>(65600, 31);
    Palette6 palette{};

    // Entries 64 apart share a colour, so a new marker value must not be congruent to its
    // surroundings modulo 64. The present ones hold to this: 200 counts as 8 against the 20 around
    // it, and 77 as 13 against 30.
    ViewFixture() {
        for (int i = 0; i < 256; ++i) {
            palette[static_cast<std::size_t>(i) * 3] = static_cast<std::uint8_t>(i % 64);
            palette[static_cast<std::size_t>(i) * 3 + 1] = static_cast<std::uint8_t>((i + 1) % 64);
            palette[static_cast<std::size_t>(i) * 3 + 2] = static_cast<std::uint8_t>(63 - i % 64);
        }
        work[0] = 200;           // row 0: a letterbox row, shown by the work view all the same
        background[63999] = 77;  // the last pixel
        // This is the pixel at x 5, y 100. Its neighbours stay at 31, so a mistake of one column
        // or row shows.
        light[320 * 100 + 5] = 16;
    }
    // The result points into this fixture and copies nothing. The fixture must outlive it, and
    // later changes to the vectors or the palette show through it.
    ViewSources sources() const {
        return ViewSources{screen.data(), &palette, work.data(), background.data(), light.data()};
    }
    // The expected colour goes through the program's own `expand_6_to_8`. The view tests therefore
    // check which palette entry is chosen, not how six bits become eight.
    std::array<std::uint8_t, 3> colour(int index) const {
        const auto at = static_cast<std::size_t>(index) * 3;
        return {expand_6_to_8(palette[at]), expand_6_to_8(palette[at + 1]),
                expand_6_to_8(palette[at + 2])};
    }
};

std::array<std::uint8_t, 3> pixel(const std::vector<std::uint8_t>& rgb, int view_width, int x,
                                  int y) {
    // Rows follow each other without padding, three bytes a pixel. With a width of 320, the pixel
    // (5, 100) is number 32,005 and starts at byte 96,015.
    const auto at = (static_cast<std::size_t>(y) * view_width + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

std::array<std::uint8_t, 3> grey(int level) {
    const auto g = static_cast<std::uint8_t>(level);
    return {g, g, g};
}

TEST(LightGrey, SpansBlackToWhiteRoundingToNearest) {
    struct Case {
        std::uint8_t level;
        std::uint8_t grey;
    };
    // (L x 255 + 15) / 31: 1 is 8.7 -> 8, 16 is 132.1 -> 132, 30 is 247.3 -> 247.
    for (const Case c : {Case{0, 0}, Case{1, 8}, Case{16, 132}, Case{30, 247}, Case{31, 255},
                         Case{32, 255}, Case{255, 255}}) {
        // Levels above 31 stay at white. The `int{}` makes a failure print the level as a number,
        // since a `uint8_t` would be streamed as a character.
        EXPECT_EQ(light_grey(c.level), c.grey) << int{c.level};
    }
    // Neighbouring levels are about 8.2 greys apart before rounding, so all 32 must stay distinct
    // and rising.
    for (int level = 1; level <= 31; ++level) {
        EXPECT_GT(light_grey(static_cast<std::uint8_t>(level)),
                  light_grey(static_cast<std::uint8_t>(level - 1)));
    }
}

TEST(Views, EachDrawsItsOwnSourceThroughThePalette) {
    const ViewFixture f;
    const std::vector<std::uint8_t> picture = draw_view(View::picture, f.sources());
    const std::vector<std::uint8_t> work = draw_view(View::work, f.sources());
    const std::vector<std::uint8_t> background = draw_view(View::background, f.sources());
    const std::vector<std::uint8_t> light = draw_view(View::light, f.sources());
    ASSERT_EQ(work.size(), std::size_t{320 * 200 * 3});
    EXPECT_EQ(pixel(picture, width, 7, 3), f.colour(10));
    // The marked pixel and its right-hand neighbour are checked as a pair, so a view shifted by
    // one pixel or filled with a single colour cannot pass.
    EXPECT_EQ(pixel(work, width, 0, 0), f.colour(200));
    EXPECT_EQ(pixel(work, width, 1, 0), f.colour(20));
    // The bottom right pixel is 199 x 320 + 319 = 63,999, the last offset a view shows of the
    // longer surface.
    EXPECT_EQ(pixel(background, width, 319, 199), f.colour(77));
    EXPECT_EQ(pixel(background, width, 318, 199), f.colour(30));
    // Light levels are expected as greys and do not pass through the palette: 16 gives 132 and 31
    // gives 255.
    EXPECT_EQ(pixel(light, width, 5, 100), grey(132));
    EXPECT_EQ(pixel(light, width, 6, 100), grey(255));
}

TEST(Views, AMissingSurfaceIsBlack) {
    ViewFixture f;
    // The pointers are cleared in a local copy of the sources, so the fixture itself keeps its
    // surfaces.
    ViewSources sources = f.sources();
    sources.light = nullptr;
    sources.work = nullptr;
    for (const View view : {View::light, View::work}) {
        const std::vector<std::uint8_t> rgb = draw_view(view, sources);
        // Black here means zero bytes, not palette entry 0. In this fixture entry 0 is (0, 1, 63),
        // so a view drawn as if the surface were all zeros would come out blue and fail.
        EXPECT_EQ(rgb, std::vector<std::uint8_t>(rgb.size(), 0)) << view_name(view);
    }
}

TEST(Views, ThePaletteIsSixteenBySixteenSwatchesOverEightBlackRows) {
    ViewFixture f;
    f.palette[0] = f.palette[1] = f.palette[2] = 63;  // entry 0 white: the black rows stay black
    const std::vector<std::uint8_t> rgb = draw_view(View::palette, f.sources());
    struct Case {
        int x, y, index;
    };
    // A swatch is 20 x 12 pixels, so the entry is (y / 12) x 16 + x / 20. The points sit on swatch
    // edges and corners, and (45, 30) is an inner one: row 2, column 2, entry 34.
    for (const Case c : {Case{0, 0, 0}, Case{19, 11, 0}, Case{20, 0, 1}, Case{0, 12, 16},
                         Case{319, 0, 15}, Case{300, 191, 255}, Case{45, 30, 2 * 16 + 2}}) {
        EXPECT_EQ(pixel(rgb, width, c.x, c.y), f.colour(c.index)) << c.x << "," << c.y;
    }
    // Sixteen rows of swatches end at y 191. The first and the last of the eight rows below are
    // tried at both ends.
    for (const int y : {192, 199}) {
        EXPECT_EQ(pixel(rgb, width, 0, y), grey(0));
        EXPECT_EQ(pixel(rgb, width, 319, y), grey(0));
    }
}

TEST(Views, AllIsPictureBackgroundLightAndPaletteInAGrid) {
    const ViewFixture f;
    const std::vector<std::uint8_t> all = draw_view(View::all, f.sources());
    ASSERT_EQ(view_width(View::all), 640);
    ASSERT_EQ(view_height(View::all), 400);
    ASSERT_EQ(all.size(), std::size_t{640 * 400 * 3});
    // The table is indexed by row and then by column, as in [qy][qx]. The work view has no place
    // in the grid.
    const View quarters[2][2] = {{View::picture, View::background}, {View::light, View::palette}};
    for (int qy = 0; qy < 2; ++qy) {
        for (int qx = 0; qx < 2; ++qx) {
            const std::vector<std::uint8_t> alone = draw_view(quarters[qy][qx], f.sources());
            for (int y = 0; y < 200; ++y) {
                // A quarter's row is 320 pixels inside a grid row of 640. The palette quarter,
                // with qy and qx both 1, starts at pixel 200 x 640 + 320 = 128,320. Comparing row
                // by row is needed because a quarter is not contiguous in the grid.
                const auto* row = all.data() + ((qy * 200 + y) * 640 + qx * 320) * 3;
                ASSERT_TRUE(std::equal(row, row + 320 * 3, alone.data() + y * 320 * 3))
                    << view_name(quarters[qy][qx]) << " row " << y;
            }
        }
    }
}

TEST(Swatches, ThePixelNamesItsEntryAndSixBitColour) {
    const ViewFixture f;
    struct Case {
        View view;
        int x, y;
        // An empty index means that no swatch lies under the pixel.
        std::optional<int> index;
    };
    // The points just outside matter most. Integer division turns -1 / 20 into 0, and x 320 would
    // give column 16, so without a range check both would name a real entry. In the grid, swatches
    // start at (320, 200): (639, 391) is (319, 191) of the palette and names 255, while (330, 392)
    // falls in the black rows.
    for (const Case c : {Case{View::palette, 0, 0, 0}, Case{View::palette, 319, 191, 255},
                         Case{View::palette, 20, 12, 17}, Case{View::palette, 0, 192, {}},
                         Case{View::palette, -1, 0, {}}, Case{View::palette, 320, 0, {}},
                         Case{View::all, 320, 200, 0}, Case{View::all, 639, 391, 255},
                         Case{View::all, 319, 200, {}}, Case{View::all, 320, 199, {}},
                         Case{View::all, 330, 392, {}}, Case{View::picture, 0, 0, {}},
                         Case{View::light, 0, 0, {}}}) {
        const std::optional<Swatch> swatch = swatch_at(c.view, f.palette, c.x, c.y);
        // This has to stop the test on a mismatch, because the checks below read `c.index`
        // whenever a swatch was found.
        ASSERT_EQ(swatch.has_value(), c.index.has_value())
            << view_name(c.view) << " " << c.x << "," << c.y;
        if (swatch) {
            EXPECT_EQ(swatch->index, *c.index);
            // A swatch carries the palette's own six-bit values, not the expanded ones. Entry 255
            // gives 63, 0 and 0.
            EXPECT_EQ(swatch->red, *c.index % 64);
            EXPECT_EQ(swatch->green, (*c.index + 1) % 64);
            EXPECT_EQ(swatch->blue, 63 - *c.index % 64);
        }
    }
}

TEST(Views, NamesGoBothWays) {
    for (const View view : every_view) {
        EXPECT_EQ(view_named(view_name(view)), view);
    }
    // A name must match whole and in lower case: neither a capital nor an extra letter is
    // forgiven.
    for (const char* word : {"", "Light", "lights", "grid"}) {
        EXPECT_FALSE(view_named(word).has_value()) << word;
    }
    EXPECT_EQ(view_names_listed(), "picture, work, background, light, palette or all");
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The split is at single spaces, so two in a row would yield an empty word. The loop leaves
    // the text after the last space to the line below it, and a line without spaces comes back as
    // one word.
    for (std::size_t end; (end = line.find(' ', start)) != std::string::npos; start = end + 1) {
        out.push_back(line.substr(start, end - start));
    }
    out.push_back(line.substr(start));
    return out;
}

TEST(IntroReadout, TheLogLineGivesEachSceneItsOwnNumbersAndDashesTheRest) {
    const std::vector<std::string> header = words(state_log_header());
    ASSERT_EQ(header.front(), "#");
    struct Case {
        const char* what;
        // The lambdas capture nothing, which lets them convert to this plain function pointer.
        void (*set)(IntroState&);
        std::uint64_t presentation;
        std::vector<std::string> line;
    };
    // The columns after the scene name are the swarm's amplitude and phase, row and column of the
    // first ball and of the second, the scroller's position and the credit line. The seed comes
    // last. A scene shows a dash where a column does not apply to it; the lit swarm fills both the
    // swarm's and the balls' columns.
    const Case cases[] = {
        {"the prompt",
         [](IntroState&) {},
         1,
         {"1", "900", "65535", "300", "prompt", "-", "-", "-", "-", "-", "-", "-", "-",
          "0012ABCD"}},
        // The first ball's row is its wave row less 64: angle 10 at amplitude 20 gives 39.
        {"the opening",
         [](IntroState& s) {
             s.text_target = SurfaceId::background;
             s.blob.ball1_angle = 10;
             s.blob.ball1_column = 6;
             s.blob.ball2_column = 181;
         },
         50,
         {"50", "900", "65535", "300", "opening", "-", "-", "39", "6", "72", "181", "-", "-",
          "0012ABCD"}},
        // 172 is the amplitude as stored, unsigned, though the wave scaling reads it as -84.
        {"the swarm",
         [](IntroState& s) {
             s.swarm.amplitude = 172;
             s.swarm.phase = 255;
         },
         50,
         {"50", "900", "65535", "300", "swarm", "172", "255", "-", "-", "-", "-", "-", "-",
          "0012ABCD"}},
        {"the lit swarm",
         [](IntroState& s) {
             s.swarm.amplitude = 24;
             // This replaces the 300 ticks that the loop sets beforehand, and comes out as 765 in
             // the fourth column.
             s.elapsed_ticks = lit_swarm_from_ticks;
             s.blob.ball2_row = 0;
         },
         50,
         {"50", "900", "65535", "765", "lit-swarm", "24", "0", "35", "0", "0", "187", "-", "-",
          "0012ABCD"}},
        {"the credits",
         [](IntroState& s) {
             s.blob_scene_limit = credits_until_ticks;
             s.scroller.first_line = next_credit_line(next_credit_line(credit_lines.data()));
             s.scroller.position = -7;
         },
         50,
         {"50", "900", "65535", "300", "credits", "-", "-", "35", "0", "72", "187", "-7", "2",
          "0012ABCD"}},
    };
    for (const Case& c : cases) {
        // A new state for each case keeps one scene's settings out of the next. The common values
        // are set before `c.set`, so that a case can override them.
        IntroState state;
        state.elapsed_ticks = 300;
        state.random_seed = 0x0012ABCD;
        c.set(state);
        const std::vector<std::string> line =
            words(state_log_line(read_intro(state, c.presentation, 900, 65535)));
        // The header has one word more than a line, its leading "#". This catches a column added
        // to one and not to the other.
        EXPECT_EQ(line.size() + 1, header.size()) << c.what;
        EXPECT_EQ(line, c.line) << c.what;
    }
}

TEST(IntroReadout, TheCreditLineIsTheRecordTheScrollerShowsFirst) {
    IntroState state;
    EXPECT_FALSE(read_intro(state, 1, 1, 0).credit_line.has_value());  // not armed yet
    const std::uint8_t* line = credit_lines.data();
    // The walk visits 19 records and expects the indices 0 to 18 in order.
    for (int index = 0; index < 19; ++index, line = next_credit_line(line)) {
        state.scroller.first_line = line;
        EXPECT_EQ(read_intro(state, 1, 1, 0).credit_line, index);
    }
}

// Where the command line takes the new options, and what it refuses.
std::optional<int> parse_status(std::vector<std::string> words, Options* parsed = nullptr) {
    // The program name takes the first place, as in `main`. The cast only satisfies the `char*`
    // type: the literal must not be written to.
    std::vector<char*> argv{const_cast<char*>("luminax")};
    // The loop must take the words by reference. The pointers have to lead into `words`, which
    // lives until the function returns, and not into a copy that ends with each turn.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // The status stays empty when the command line is accepted. The callers' `EXPECT_FALSE` tests
    // for that, so even an exit status of 0 would count as having one.
    std::optional<int> exit;
    ::testing::internal::CaptureStderr();
    const Options options = parse_options(static_cast<int>(argv.size()), argv.data(), exit, "");
    ::testing::internal::GetCapturedStderr();
    // The options are handed over whole, so nothing from an earlier parse lingers in the caller's
    // variable.
    if (parsed != nullptr) {
        *parsed = options;
    }
    return exit;
}

TEST(StudyOptions, ViewAndStateLogGoWhereTheyApply) {
    Options options;
    EXPECT_FALSE(parse_status({"--headless", "--view", "light", "--state-log", "-"}, &options));
    EXPECT_EQ(options.view, View::light);
    EXPECT_EQ(options.state_log, "-");
    EXPECT_FALSE(parse_status({"--record", "a.mkv", "--view", "palette"}, &options));
    EXPECT_EQ(options.view, View::palette);
    EXPECT_FALSE(parse_status({"--headless", "--view", "all"}, &options));
    EXPECT_FALSE(parse_status({"--record", "a.mkv", "--view", "all"}, &options));
    EXPECT_FALSE(parse_status({"--view", "picture"}, &options));
    EXPECT_EQ(options.view, View::picture);
    EXPECT_FALSE(parse_status({"--view", "light"}, &options));  // the window shows it first
    EXPECT_EQ(options.view, View::light);
    // Without `--view` the picture is the default, although the parse before this one chose the
    // light.
    EXPECT_FALSE(parse_status({"--headless"}, &options));
    EXPECT_EQ(options.view, View::picture);
    EXPECT_TRUE(options.state_log.empty());

    // An unknown or empty view name is refused, and so is a state log without `--headless`, be it
    // with `--record` or in the window.
    for (const std::vector<std::string>& refused :
         std::vector<std::vector<std::string>>{{"--headless", "--view", "grid"},
                                               {"--headless", "--view", ""},
                                               {"--record", "a.mkv", "--state-log", "s.log"},
                                               {"--state-log", "s.log"}}) {
        EXPECT_EQ(parse_status(refused), 2) << ::testing::PrintToString(refused);
    }
}

TEST(StudyOptions, TheStateLogIsAnOutputThatMayNotClash) {
    struct Case {
        std::vector<std::string> words;
        std::string clash;
    };
    const Case cases[] = {
        {{"--headless", "--state-log", "-", "--frame-log", "-"},
         "--frame-log - and --state-log - are both standard output"},
        {{"--headless", "--state-log", "same.log", "--frame-log", "same.log"},
         "--frame-log same.log and --state-log same.log"},
        {{"--headless", "--state-log", "-", "--frame-log", "run.log"}, ""},
    };
    for (const Case& c : cases) {
        Options options;
        // Clashing outputs still parse. The clash is found afterwards by `outputs_clash`, which
        // gives an empty string when there is none.
        ASSERT_FALSE(parse_status(c.words, &options));
        const std::string clash = outputs_clash(options);
        if (c.clash.empty()) {
            EXPECT_EQ(clash, "");
        } else {
            // Searching backwards from position 0 can only match at the very start, so this is a
            // test for a prefix. The rest of the message may change freely.
            EXPECT_EQ(clash.rfind(c.clash, 0), 0u) << clash;
        }
    }
}

// The grid of all four views goes to the encoder at its own 640 x 400 and is scaled in whole
// blocks from there.
TEST(StudyExport, TheEncoderTakesTheGridAtItsOwnSize) {
    EncoderSettings settings;
    settings.container = VideoContainer::mkv;
    settings.source_width = 640;
    settings.source_height = 400;
    // From 640 x 400 this is five times the width and six times the height, so each grid pixel
    // becomes a whole 5 x 6 block and one nearest-neighbour step is enough.
    settings.width = 3200;
    settings.height = 2400;
    const std::vector<std::string> args = ffmpeg_arguments(settings);
    const auto size = std::find(args.begin(), args.end(), "-video_size");
    ASSERT_NE(size, args.end());
    EXPECT_EQ(*(size + 1), "640x400");
    const auto filters = std::find(args.begin(), args.end(), "-vf");
    ASSERT_NE(filters, args.end());
    EXPECT_EQ((filters + 1)->rfind("scale=3200:2400:flags=neighbor,format=rgb24,", 0), 0u)
        << *(filters + 1);
    // At equal sizes there is nothing to scale, and the filter text is empty.
    EXPECT_EQ(scale_filters(640, 400, 640, 400), "");
    // 1440 rows are 3.6 a grid row: repeated to 7,200 (18 each), then averaged down in fives.
    EXPECT_EQ(
        scale_filters(1920, 1440, 640, 400),
        "scale=1920:7200:flags=neighbor,format=rgb24,scale=1920:1440:flags=area,format=rgb24,");
    EXPECT_EQ(scale_filters(320, 200), "");  // the picture's own size, as before
}

// A frame taken as it is shown keeps the intro's surfaces and numbers of that moment: the
// intro going on afterwards changes none of what its views and panel show.
TEST(ShownFrame, KeepsTheSurfacesAndNumbersOfItsPresentation) {
    ViewFixture fixture;
    testing::TestMachine machine;
    machine.ticks = 4321;
    IntroState state;
    state.machine = &machine;
    // The state gets pointers to the fixture's memory, so the writes further down change what the
    // running intro sees.
    state.work.bytes = fixture.work.data();
    state.background.bytes = fixture.background.data();
    state.light.bytes = fixture.light.data();
    state.swarm.amplitude = 99;
    state.random_seed = 0xBEEF;

    Frame frame;
    frame.take_presentation(7, 640, fixture.screen.data(), fixture.palette, &state);
    // Each kind of source is changed after the frame was taken: surface bytes, a field of the
    // state and the machine's ticks. If the frame kept a pointer to one of them, the new value
    // would show below.
    fixture.work[0] = 1;  // the intro goes on
    fixture.light[320 * 100 + 5] = 2;
    state.swarm.amplitude = 100;
    machine.ticks = 1;

    EXPECT_EQ(frame.presentation, 7u);
    EXPECT_EQ(frame.retrace, 640u);
    EXPECT_EQ(frame.pixels[0], 10);
    EXPECT_EQ(frame.surfaces.work[0], 200);
    EXPECT_EQ(frame.surfaces.background[63999], 77);
    EXPECT_EQ(frame.surfaces.light[320 * 100 + 5], 16);
    EXPECT_EQ(frame.readout.presentation, 7u);
    EXPECT_EQ(frame.readout.tick_word, 4321);
    EXPECT_EQ(frame.readout.swarm_amplitude, 99);
    EXPECT_EQ(frame.readout.random_seed, 0xBEEFu);
    // The view is drawn from the frame's own sources, so the grey comes from level 16 as it was
    // and not from the 2 written since.
    const std::vector<std::uint8_t> light = draw_view(View::light, frame.sources());
    EXPECT_EQ(pixel(light, width, 5, 100), grey(132));

    // With no intro at hand (none running yet) the screen is taken and the rest stays.
    fixture.screen[0] = 11;
    frame.take_presentation(8, 641, fixture.screen.data(), fixture.palette, nullptr);
    EXPECT_EQ(frame.pixels[0], 11);
    EXPECT_EQ(frame.presentation, 8u);
    EXPECT_EQ(frame.surfaces.work[0], 200);
    // The frame is now number 8 while its readout still says 7. The readout's number thus tells
    // which presentation the kept surfaces belong to.
    EXPECT_EQ(frame.readout.presentation, 7u);
}

}  // namespace
}  // namespace luminax
