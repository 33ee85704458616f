// The overlay's times, its layout in views of every shape and the images it draws: the bar
// stays where it is whatever the position, the speed, the scene or the pointer; narrow views
// keep the bar wide and every character on show; messages wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/overlay/overlay_image.h"
#include "platform/overlay/timeline.h"
#include "platform/pc/run_measure.h"

namespace luminax {
namespace {

// A retrace lasts 359,200 / 25,175,000 s, about 14.27 ms, so whole seconds rarely fall on one. The
// text is rounded to tenths so that a jump to a whole second still reads as that second: 25 s
// becomes retrace 1,752, which is 24.998 s and shows as 0:25.0.
TEST(Timeline, TimesAreShownToTheNearestTenth) {
    struct Case {
        std::uint64_t retrace;
        const char* shown;
    };
    const Case cases[] = {
        {0, "0:00.0"},
        {retrace_at_seconds(25), "0:25.0"},  // 24.997 s
        {retrace_at_seconds(80), "1:20.0"},  // 80.002 s
        {350, "0:05.0"},                     // 4.994 s
        {2270, "0:32.4"},                    // 32.388 s
        {4203, "1:00.0"},                    // 59.969 s: the minute carries
        {6002, "1:25.6"},
    };
    // The retrace is added to the failure message because the two strings alone don't say which
    // case went wrong.
    for (const Case& c : cases) {
        EXPECT_EQ(time_of_retrace(c.retrace), c.shown) << c.retrace;
    }
    // 5 s is 350.43 retraces and 60 s is 4,205.18, and both go to the nearest whole one. A time
    // before the start is held at retrace 0, since the result is unsigned and would otherwise wrap
    // to a huge number.
    EXPECT_EQ(retrace_at_seconds(5), 350u);
    EXPECT_EQ(retrace_at_seconds(60), 4205u);
    EXPECT_EQ(retrace_at_seconds(-1), 0u);
}

TEST(Timeline, WordsNameThePositionTheSceneOnShowAndTheOnePointedAt) {
    const auto starts = measure(Session{}).scene_starts;
    // Retrace 2,271 is 32.40 s into a run of 6,002 retraces, and the scene starts come from a
    // measured default session, so the scene names below follow the real run.
    const TimelineState view{2271, 6002, starts};
    EXPECT_EQ(timeline_position_text(view), "0:32.4 / 1:25.6");
    // 60,000 retraces are 856.1 s, or 14:16.1, one character longer than 0:32.4. The position is
    // padded on the left to the total's length, so the words after it don't shift when the minutes
    // reach two digits.
    EXPECT_EQ(timeline_position_text({2271, 60'000, {}}), " 0:32.4 / 14:16.1");  // fixed width
    EXPECT_EQ(timeline_scene_text(view, view.position), "swarm");
    // The pointed text takes its own retrace and ignores the view's position: 10 retraces are 0.14
    // s, in the first scene, while the view stands in another.
    EXPECT_EQ(pointed_text(view, 10), "titles 0:00.1");
    EXPECT_EQ(pointed_text(view, 6001), "closing 1:25.6");
    // The scene field is as wide as the longest name it has to hold, so a change of scene cannot
    // change the layout.
    EXPECT_EQ(scene_field_chars(), 10);  // "four tiles"
}

// Speeds are fractions, and a whole one drops its denominator: {2, 1} reads 2x and {1, 8} reads
// 1/8x. Normal speed gives an empty string, so the field stays reserved but blank.
TEST(Timeline, TheSpeedIsSaidWhenItIsNotOne) {
    struct Case {
        PlaybackSpeed speed;
        const char* shown;
    };
    const Case cases[] = {
        {{1, 8}, "1/8x"}, {{1, 4}, "1/4x"}, {{1, 2}, "1/2x"}, {{1, 1}, ""}, {{2, 1}, "2x"},
    };
    for (const Case& c : cases) {
        TimelineState view{2271, 6002, {}};
        view.speed = c.speed;
        EXPECT_EQ(timeline_speed_text(view), c.shown) << speed_text(c.speed);
        // A text longer than the field would run into the scene's name, so the four characters of
        // 1/8x set the limit. A new speed with a longer text has to widen the field as well.
        EXPECT_LE(static_cast<int>(timeline_speed_text(view).size()), speed_field_chars());
    }
    EXPECT_EQ(speed_field_chars(), 4);
}

// Views of every shape: desktop windows, fullscreen, a phone upright (CSS and device pixels)
// and on its side, a very wide screen, and the picture's own size.
const PixelSize views[] = {{1280, 960},  {800, 600},  {960, 720},  {1920, 1080}, {1600, 1200},
                           {360, 740},   {720, 1480}, {480, 700},  {960, 1400},  {740, 360},
                           {3840, 1000}, {320, 200},  {1280, 1024}};

// The position is 0 and the speed is left at its default. Tests copy this state and change the
// copy, so a difference between two drawings comes from the field they set.
TimelineState full_run() {
    return {0, measure(Session{}).end_retrace, measure(Session{}).scene_starts};
}

// The first and last columns of `colour` in row `y` of a piece, or -1.
std::pair<int, int> columns_of(const OverlayPiece& piece, int y,
                               std::array<std::uint8_t, 3> colour) {
    int first = -1;
    int last = -1;
    const int row = y - piece.place.y;
    for (int x = 0; x < piece.place.w; ++x) {
        const std::uint8_t* at =
            &piece.rgba[(static_cast<std::size_t>(row) * piece.place.w + x) * 4];
        // The colour has to match exactly and be opaque, so blended or see-through pixels of the
        // backing don't count.
        if (at[0] == colour[0] && at[1] == colour[1] && at[2] == colour[2] && at[3] == 255) {
            first = first < 0 ? x + piece.place.x : first;
            last = x + piece.place.x;
        }
    }
    return {first, last};
}

// The first drawing in a view sets the reference, and the later ones in that view must match it,
// across scenes, speeds and with the pointer on the track or absent. The layout is computed once
// per view, without position, speed or pointer, which is what makes a fixed place possible.
TEST(TimelineLayout, TheBarKeepsItsPlaceInEverySceneAndWhileHovered) {
    const TimelineState run = full_run();
    for (const PixelSize output : views) {
        const PixelRect picture = fit_picture(output, Aspect::four_three);
        const TimelineLayout layout = timeline_layout(output, picture, run.total);
        std::optional<PixelRect> place;
        std::optional<std::pair<int, int>> track;
        int scenes = 0;
        for (std::size_t i = 0; i < run.scene_starts.size(); ++i) {
            // Midway into each scene, where the knob covers neither end of the track.
            const std::uint64_t start = run.scene_starts[i];
            // The last scene has no next start, so it ends where the run ends.
            const std::uint64_t end =
                i + 1 < run.scene_starts.size() ? run.scene_starts[i + 1] : run.total;
            // Twice the track's height plus two pixels is kept free on both sides of the knob's
            // centre. With a track 6 pixels high that is 14 pixels. A scene whose middle is nearer
            // to an end is passed over, because the knob would hide the end column being measured.
            const int knob_room = 2 * layout.track.h + 2;
            const int x = track_x_of(layout, (start + end) / 2, run.total);
            if (x - knob_room < layout.track.x || x + knob_room > layout.track.x + layout.track.w) {
                continue;
            }
            ++scenes;
            // The four cases are normal speed without and with a pointer, then the slowest and the
            // fastest speed without one. The pointer is put three quarters along the view on the
            // track's top row, so it hovers over the bar.
            for (const auto& [pointer, speed] :
                 {std::pair{std::optional<PixelPoint>{}, normal_speed},
                  std::pair{std::optional<PixelPoint>{PixelPoint{output.w * 3 / 4, layout.track.y}},
                            normal_speed},
                  std::pair{std::optional<PixelPoint>{}, PlaybackSpeed{1, 8}},
                  std::pair{std::optional<PixelPoint>{}, PlaybackSpeed{2, 1}}}) {
                TimelineState view = run;
                view.position = (start + end) / 2;
                view.speed = speed;
                OverlayScene scene{output, picture, "", &view, pointer};
                const std::vector<OverlayPiece> pieces = draw_overlay(scene);
                // Hovering adds the label as a second piece after the bar. The count is asserted
                // rather than expected because pieces[0] and pieces[1] are read below.
                ASSERT_EQ(pieces.size(), pointer ? 2u : 1u) << output.w << "x" << output.h;
                // The track's last row: the part played, the rest and the scenes' marks.
                const int y = layout.track.y + layout.track.h - 1;
                // This starts as an empty range, with the first column beyond the right edge and
                // the last before the left, so the first colour found replaces both.
                std::pair<int, int> ends{output.w, -1};
                for (const auto colour : {std::array<std::uint8_t, 3>{200, 200, 200},
                                          std::array<std::uint8_t, 3>{80, 80, 80},
                                          std::array<std::uint8_t, 3>{230, 170, 40}}) {
                    const auto found = columns_of(pieces[0], y, colour);
                    // A colour may be missing from the row, and then its -1 must be left out, or
                    // the minimum would drop to -1 and the track would seem to start outside the
                    // view.
                    if (found.first >= 0) {
                        ends = {std::min(ends.first, found.first),
                                std::max(ends.second, found.second)};
                    }
                }
                if (!place) {
                    place = pieces[0].place;
                    track = ends;
                }
                EXPECT_EQ(pieces[0].place, *place) << output.w << "x" << output.h;
                EXPECT_EQ(ends, *track) << output.w << "x" << output.h << " at " << view.position;
                if (pointer) {
                    // The label stands above the bar, apart from the scene on show.
                    const PixelRect& label = pieces[1].place;
                    EXPECT_LE(label.y + label.h, place->y) << output.w << "x" << output.h;
                    EXPECT_GE(label.x, 0);
                    EXPECT_LE(label.x + label.w, output.w);
                }
            }
        }
        // Without this count a narrow view could pass over its scenes one after another and
        // succeed with nothing compared. It also makes sure that the optional track holds a value
        // before it is read below.
        ASSERT_GE(scenes, 5) << output.w << "x" << output.h;
        EXPECT_EQ(track->first, layout.track.x);
        // The track covers the columns from x up to but not including x + w, so its last lit
        // column is one less.
        EXPECT_EQ(track->second, layout.track.x + layout.track.w - 1);
    }
}

TEST(TimelineLayout, EveryViewHasAWideBarItsWholeWordsAndThePictureUncovered) {
    const TimelineState run = full_run();
    // The text of the position is padded to the total's length, so its size at position 0 holds
    // for the whole run.
    const int position_chars = static_cast<int>(timeline_position_text(run).size());
    for (const PixelSize output : views) {
        const std::string name = std::to_string(output.w) + "x" + std::to_string(output.h);
        const PixelRect picture = fit_picture(output, Aspect::four_three);
        const TimelineLayout t = timeline_layout(output, picture, run.total);
        // Six tenths of the width, in whole numbers: a view 360 wide needs a track of at least 216
        // pixels.
        EXPECT_GE(t.track.w * 10, output.w * 6) << name;
        // Inside the view, below the picture when the band there holds it.
        EXPECT_GE(t.block.y, 0) << name;
        EXPECT_LE(t.block.y + t.block.h, output.h) << name;
        // The band is what the view has left under the picture. When the block fits there it hangs
        // right below the picture, and otherwise it sits on the view's bottom edge and may cover
        // the picture's lowest rows.
        const int band = output.h - (picture.y + picture.h);
        if (band >= t.block.h) {
            EXPECT_EQ(t.block.y, picture.y + picture.h) << name;
        } else {
            EXPECT_EQ(t.block.y + t.block.h, output.h) << name;
        }
        // The words: whole, apart, inside the block and off the track.
        const int char_w = 8 * t.glyph_scale;
        EXPECT_GE(t.position_x, 0) << name;
        // The order is position, speed, scene. The strict comparison leaves at least one blank
        // column between neighbours, even with both fields full.
        EXPECT_LT(t.position_x + position_chars * char_w, t.speed_x) << name;
        EXPECT_LT(t.speed_x + speed_field_chars() * char_w, t.scene_x) << name;
        EXPECT_LE(t.scene_x + scene_field_chars() * char_w, output.w) << name;
        EXPECT_GE(t.text_y, t.block.y) << name;
        EXPECT_LE(t.text_y + 8 * t.glyph_scale, t.block.y + t.block.h) << name;
        // Two row ranges overlap when each starts before the other ends. Glyphs are square, so
        // char_w serves as the text's height here. On a shared row the track must lie between the
        // speed and the scene's name, while on separate rows it can run the full width above or
        // below them.
        const bool same_row = t.text_y < t.track.y + t.track.h && t.track.y < t.text_y + char_w;
        if (same_row) {
            EXPECT_LE(t.speed_x + speed_field_chars() * char_w, t.track.x) << name;
            EXPECT_GE(t.scene_x, t.track.x + t.track.w) << name;
        }
    }
}

// The speed's words go in their field, at 1/8 and 2 alike, and nowhere at 1: the rest of the
// bar is the same pixels at every speed.
TEST(TimelineLayout, TheSpeedIsWrittenInItsOwnFieldAndNothingElseChanges) {
    TimelineState run = full_run();
    run.position = run.total / 3;
    for (const PixelSize output :
         {PixelSize{1280, 960}, PixelSize{360, 740}, PixelSize{320, 200}}) {
        const std::string name = std::to_string(output.w) + "x" + std::to_string(output.h);
        const PixelRect picture = fit_picture(output, Aspect::four_three);
        const TimelineLayout t = timeline_layout(output, picture, run.total);
        const PixelRect field{t.speed_x, t.text_y, speed_field_chars() * 8 * t.glyph_scale,
                              8 * t.glyph_scale};
        // The position stays fixed and the speed alone varies between calls. The view outlives the
        // draw call that holds its address, and at(0) throws rather than reading past an empty
        // result.
        const auto drawn = [&](PlaybackSpeed speed) {
            TimelineState view = run;
            view.speed = speed;
            const std::vector<OverlayPiece> pieces = draw_overlay({output, picture, "", &view, {}});
            EXPECT_EQ(pieces.size(), 1u) << name;
            return pieces.at(0);
        };
        const OverlayPiece at_one = drawn(normal_speed);
        for (const PlaybackSpeed speed : {PlaybackSpeed{1, 8}, PlaybackSpeed{2, 1}}) {
            const OverlayPiece other = drawn(speed);
            // The same byte offset is used in both images below, which is valid only while their
            // places and sizes agree, so a mismatch ends the test here.
            ASSERT_EQ(other.place, at_one.place) << name;
            std::size_t lit_in_field = 0;
            for (int y = other.place.y; y < other.place.y + other.place.h; ++y) {
                for (int x = other.place.x; x < other.place.x + other.place.w; ++x) {
                    // Pixels are stored row by row, four bytes each, counted from the piece's
                    // corner. In a piece 100 wide, the pixel 3 across and 2 down starts at byte (2
                    // * 100 + 3) * 4 = 812.
                    const std::size_t at = (static_cast<std::size_t>(y - other.place.y) *
                                                static_cast<std::size_t>(other.place.w) +
                                            static_cast<std::size_t>(x - other.place.x)) *
                                           4;
                    const bool in_field = x >= field.x && x < field.x + field.w && y >= field.y &&
                                          y < field.y + field.h;
                    const bool same =
                        std::equal(&other.rgba[at], &other.rgba[at] + 4, &at_one.rgba[at]);
                    if (!in_field) {
                        ASSERT_TRUE(same) << name << " at " << x << "," << y;
                    } else {
                        EXPECT_EQ(at_one.rgba[at], 0) << name << ": the field is blank at 1";
                        // The comparison adds 1 for a pixel whose red is 220, the value the lit
                        // dots of the words have.
                        lit_in_field += other.rgba[at] == 220;
                    }
                }
            }
            // Each of the words' characters lights a few dots at least.
            TimelineState words = run;
            words.speed = speed;
            const std::size_t chars = timeline_speed_text(words).size();
            // A dot of a glyph is glyph_scale pixels on a side. At scale 2 the four characters of
            // 1/8x need 4 * 6 * 4 = 96 lit pixels and the two of 2x need 48, so a text that is cut
            // off or missing falls short.
            EXPECT_GE(lit_in_field, chars * 6 * static_cast<std::size_t>(t.glyph_scale) *
                                        static_cast<std::size_t>(t.glyph_scale))
                << name << " at " << speed_text(speed);
        }
    }
}

// Pointing is linear along the track: a point w / 2 from its left end gives total * (w / 2) / w,
// rounded down. The right edge, one column past the last lit one, still counts and gives the run's
// end, so the end can be reached by a click.
TEST(TimelineLayout, AClickOrATapOnTheBarFindsItsRetrace) {
    const TimelineState run = full_run();
    for (const PixelSize output :
         {PixelSize{1280, 960}, PixelSize{360, 740}, PixelSize{3840, 1000}}) {
        const TimelineLayout t =
            timeline_layout(output, fit_picture(output, Aspect::four_three), run.total);
        const int y = t.track.y;
        EXPECT_EQ(retrace_at_point(t, t.track.x, y, run.total), 0u);
        EXPECT_EQ(retrace_at_point(t, t.track.x + t.track.w, y, run.total), run.total);
        EXPECT_EQ(retrace_at_point(t, t.track.x + t.track.w / 2, y, run.total),
                  run.total * static_cast<std::uint64_t>(t.track.w / 2) /
                      static_cast<std::uint64_t>(t.track.w));
        // One row above the block is already off the bar, and the answer is no retrace rather than
        // the nearest one.
        EXPECT_EQ(retrace_at_point(t, t.track.x + t.track.w / 2, t.block.y - 1, run.total),
                  std::nullopt);
        // Drawing and pointing must be inverses, or a click would put the knob somewhere other
        // than under the pointer.
        EXPECT_EQ(track_x_of(t, run.total / 2, run.total), t.track.x + t.track.w / 2);
    }
    // On one row the words at the left are not the bar.
    const TimelineLayout wide = timeline_layout({3840, 1000}, {0, 0, 3840, 960}, run.total);
    // The picture leaves 40 rows below it, and a block one row high puts words and track side by
    // side. This is asserted first because the next check relies on that arrangement.
    ASSERT_EQ(wide.block.h, overlay_row_height({3840, 1000}));
    EXPECT_EQ(retrace_at_point(wide, wide.position_x, wide.track.y, run.total), std::nullopt);
}

TEST(MessageLayout, MessagesWrapInsideTheViewAboveThePicture) {
    const std::string long_message =
        "not a session: line 3: 'key 12 zz' is not 'key RETRACE HEX' (a replayed-session-file)";
    for (const PixelSize output : views) {
        const std::string name = std::to_string(output.w) + "x" + std::to_string(output.h);
        const PixelRect picture = fit_picture(output, Aspect::four_three);
        for (const std::string& text : {std::string("paused"), long_message}) {
            const MessageLayout m = message_layout(output, picture, text);
            ASSERT_FALSE(m.lines.empty()) << name;
            std::string joined;
            for (const std::string& line : m.lines) {
                // The margin counts towards the width, so a line that would fit from column 0 can
                // still be too long.
                EXPECT_LE(m.margin + static_cast<int>(line.size()) * 8 * m.glyph_scale, output.w)
                    << name << ": " << line;
                joined += line;
            }
            // Every character is on show but the spaces lines were broken at.
            std::string all = text;
            // Breaking a line may drop the space at the break, so spaces are taken out of both
            // texts. Comparing what remains, in order, shows that no other character was lost,
            // repeated or moved.
            std::erase(all, ' ');
            std::erase(joined, ' ');
            EXPECT_EQ(joined, all) << name;
            EXPECT_GE(m.block.y, 0);
            EXPECT_LE(m.block.y + m.block.h, output.h);
            // The last line starts line_step times one less than the number of lines below the
            // first, and its glyphs are 8 * glyph_scale high.
            EXPECT_LE(m.first_line_y + (static_cast<int>(m.lines.size()) - 1) * m.line_step +
                          8 * m.glyph_scale,
                      m.block.y + m.block.h)
                << name;
            // This mirrors the timeline: in a band above the picture that is high enough, the
            // message rests on the picture's top edge. Otherwise it starts at the view's top row
            // and may reach into the picture.
            if (picture.y >= m.block.h) {
                EXPECT_EQ(m.block.y + m.block.h, picture.y) << name;
            } else {
                EXPECT_EQ(m.block.y, 0) << name;
            }
        }
    }
    EXPECT_GE(message_layout({360, 740}, fit_picture({360, 740}, Aspect::four_three), long_message)
                  .lines.size(),
              2u);
    // A word longer than a line is cut into lines.
    const MessageLayout word = message_layout({320, 200}, {0, 0, 320, 200}, std::string(100, 'x'));
    // With glyphs 8 pixels wide at most 40 characters fit across 320 pixels, so 100 need at least
    // three lines, and the margin must not push them to a fourth.
    EXPECT_EQ(word.lines.size(), 3u);
}

TEST(OverlayImage, DrawsNothingWhenNothingIsOnShowAndTheMessageInWhite) {
    const PixelSize output{960, 720};
    // An empty message and a null timeline each mean there is nothing of that kind to draw, so the
    // list of pieces is empty instead of holding a blank image.
    EXPECT_TRUE(draw_overlay({output, {0, 0, 960, 720}, "", nullptr, {}}).empty());
    const std::vector<OverlayPiece> pieces =
        draw_overlay({output, {0, 0, 960, 720}, "paused", nullptr, {}});
    ASSERT_EQ(pieces.size(), 1u);
    const OverlayPiece& piece = pieces[0];
    ASSERT_EQ(piece.rgba.size(), static_cast<std::size_t>(piece.place.w * piece.place.h) * 4);
    std::size_t white = 0;
    for (std::size_t i = 0; i < piece.rgba.size(); i += 4) {
        // Red, green and alpha are compared, and the sum counts the pixels that match.
        white += piece.rgba[i] == 255 && piece.rgba[i + 1] == 255 && piece.rgba[i + 3] == 255;
    }
    // The six letters of paused must light more than ten pixels each on average.
    EXPECT_GT(white, 6u * 10);
    // The picture fills the view and leaves no band above it, so the message starts at row 0.
    EXPECT_EQ(piece.place.y, 0);
}

}  // namespace
}  // namespace luminax
