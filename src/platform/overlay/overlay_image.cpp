// The overlay's images: the message's lines, the timeline, the label above the pointer.
#include "platform/overlay/overlay_image.h"

#include <algorithm>

#include "platform/overlay/on_screen_message.h"

namespace luminax {

namespace {

// Draws what lies over the picture as separate RGBA pieces, each carrying its place in the view.
// draw_overlay takes an OverlayScene, decides which pieces it calls for and appends them in a
// fixed order. Each piece gets its rectangle first, then a Canvas of that size is filled with
// black and drawn into with rectangles and text. Coordinates are the view's throughout; the Canvas
// subtracts the piece's origin. Nothing is kept between calls, so the same scene gives the same
// pieces.
struct Colour {
    std::uint8_t r = 0, g = 0, b = 0;
};
constexpr Colour black{0, 0, 0};
constexpr Colour white{255, 255, 255};
constexpr Colour words{220, 220, 220};
constexpr Colour track_colour{80, 80, 80};
constexpr Colour done_colour{200, 200, 200};
constexpr Colour mark_colour{230, 170, 40};
constexpr Colour loop_colour{90, 200, 255};

// A piece at `place`, transparent, drawn into in the view's own coordinates.
class Canvas {
public:
    // The buffer starts with alpha 0, so pixels never filled stay transparent. A negative width or
    // height counts as 0 and gives an empty buffer.
    explicit Canvas(PixelRect place) {
        piece_.place = place;
        piece_.rgba.assign(static_cast<std::size_t>(std::max(0, place.w)) *
                               static_cast<std::size_t>(std::max(0, place.h)) * 4,
                           0);
    }

    // Clips `rect` to the piece, so callers may pass rectangles that reach outside it; one with no
    // area draws nothing. What it covers is overwritten opaquely, without blending, so the last
    // fill wins.
    void fill(PixelRect rect, Colour colour) {
        const PixelRect& p = piece_.place;
        const int x0 = std::max(rect.x, p.x);
        const int y0 = std::max(rect.y, p.y);
        const int x1 = std::min(rect.x + rect.w, p.x + p.w);
        const int y1 = std::min(rect.y + rect.h, p.y + p.h);
        for (int y = y0; y < y1; ++y) {
            // Rows are packed with no gap: in a piece at (10, 20) that is 100 wide, the pixel (12,
            // 21) starts at byte (1 x 100 + 2) x 4 = 408.
            std::uint8_t* at = piece_.rgba.data() +
                               (static_cast<std::size_t>(y - p.y) * static_cast<std::size_t>(p.w) +
                                static_cast<std::size_t>(x0 - p.x)) *
                                   4;
            for (int x = x0; x < x1; ++x, at += 4) {
                at[0] = colour.r;
                at[1] = colour.g;
                at[2] = colour.b;
                at[3] = 255;
            }
        }
    }

    // `text` in the intro's characters from (x, y), each dot `scale` pixels.
    void text(std::string_view text, int x, int y, int scale, Colour colour) {
        const TextDots dots = text_dots(text);
        for (int row = 0; row < dots.height; ++row) {
            for (int column = 0; column < dots.width; ++column) {
                if (dots.lit[static_cast<std::size_t>(row * dots.width + column)] != 0) {
                    fill({x + column * scale, y + row * scale, scale, scale}, colour);
                }
            }
        }
    }

    // Moves the pixels out, so it is the last call on a canvas.
    OverlayPiece take() { return std::move(piece_); }

private:
    OverlayPiece piece_;
};

// Must agree with text_dots, which also takes 8 dots for each char; the boxes are sized from this
// before the text is drawn.
int text_width(std::string_view text, int scale) {
    return static_cast<int>(text.size()) * 8 * scale;
}

OverlayPiece draw_message(const MessageLayout& layout) {
    Canvas canvas(layout.block);
    canvas.fill(layout.block, black);
    int y = layout.first_line_y;
    for (const std::string& line : layout.lines) {
        canvas.text(line, layout.block.x + layout.margin, y, layout.glyph_scale, white);
        y += layout.line_step;
    }
    return canvas.take();
}

// Everything goes into one canvas from back to front: the track, the part done, the scene ticks,
// the loop and then the knob, so reordering the fills changes what hides what.
OverlayPiece draw_timeline(const TimelineLayout& layout, const TimelineState& view) {
    Canvas canvas(layout.block);
    canvas.fill(layout.block, black);
    const int scale = layout.glyph_scale;
    canvas.text(timeline_position_text(view), layout.position_x, layout.text_y, scale, words);
    canvas.text(timeline_speed_text(view), layout.speed_x, layout.text_y, scale, words);
    canvas.text(timeline_scene_text(view, view.position), layout.scene_x, layout.text_y, scale,
                words);
    const PixelRect& t = layout.track;
    const auto x_of = [&](std::uint64_t retrace) {
        return track_x_of(layout, retrace, view.total);
    };
    canvas.fill(t, track_colour);
    canvas.fill({t.x, t.y, x_of(view.position) - t.x, t.h}, done_colour);
    // A tick where each scene begins, twice the track's height and more.
    const int tick_h = std::max(t.h * 3, 6);
    for (const std::uint64_t start : view.scene_starts) {
        // A scene that begins at retrace 0 gets no tick, as it divides nothing.
        if (start != 0) {
            // The tick is centred on the track's height: with a track 4 high, tick_h is 12 and the
            // tick reaches 4 pixels above and 4 below.
            canvas.fill({x_of(start), t.y + t.h / 2 - tick_h / 2, std::max(1, t.h / 2), tick_h},
                        mark_colour);
        }
    }
    // The A-B loop: its span along the track, and a tall mark at either end.
    if (view.loop_a) {
        const int a = x_of(*view.loop_a);
        if (view.loop_b) {
            canvas.fill({a, t.y, x_of(*view.loop_b) - a, t.h}, loop_colour);
        }
        // An A without a B still gets its mark, while the span above needs both ends.
        for (const auto& end : {view.loop_a, view.loop_b}) {
            if (end) {
                canvas.fill({x_of(*end) - std::max(1, t.h / 2), t.y + t.h / 2 - tick_h / 2,
                             std::max(2, t.h), tick_h},
                            loop_colour);
            }
        }
    }
    // The knob is a square centred on the position: on a track 4 high it is 8 wide and stands out
    // 2 pixels above and below.
    const int knob = std::max(3, t.h * 2);
    canvas.fill({x_of(view.position) - knob / 2, t.y + t.h / 2 - knob / 2, knob, knob}, white);
    return canvas.take();
}

// The label above the timeline at the pointer: the scene and the time under it.
OverlayPiece draw_label(const OverlayScene& scene, const TimelineLayout& layout,
                        std::uint64_t pointed) {
    // Both the timeline and the pointer must be set; draw_overlay calls this only after
    // pointed_retrace has returned a value, which needs both.
    const std::string text = pointed_text(*scene.timeline, pointed);
    const int scale = layout.glyph_scale;
    const int padding = 2 * scale;
    const int w = text_width(text, scale) + 2 * padding;
    const int h = 8 * scale + 2 * padding;
    // Centred on the pointer but kept inside the view: in a view 320 wide, a label of 60 starts at
    // 0 for a pointer at 10 and at 260 for one at 310. The inner max keeps the upper bound from
    // falling below 0, which std::clamp requires.
    const int x = std::clamp(scene.pointer->x - w / 2, 0, std::max(0, scene.output.w - w));
    const int y = std::max(0, layout.block.y - h);
    Canvas canvas({x, y, w, h});
    canvas.fill({x, y, w, h}, black);
    canvas.text(text, x + padding, y + padding, scale, white);
    return canvas.take();
}

// A panel (the state's or the keys' help): its lines on black at the picture's top left, a
// row below the message's, in smaller characters where the view is too small for them.
OverlayPiece draw_panel(const OverlayScene& scene, const std::vector<std::string>& lines) {
    const int row = overlay_row_height(scene.output);
    // Starting from 1 leaves a panel of empty lines one character wide.
    std::size_t longest_chars = 1;
    for (const std::string& line : lines) {
        longest_chars = std::max(longest_chars, line.size());
    }
    // With a padding of a quarter of a character, a line of n characters takes 8n + 4 dots
    // across and a panel of m lines 10m + 2 down.
    const int lines_count = static_cast<int>(lines.size());
    // The divisions round down, so the chosen scale fits both ways: 40 characters by 20 lines need
    // 324 x 202 dots, and a view of 1280 x 800 allows 3. The outer max keeps the scale at 1 when
    // even that is too large.
    const int scale =
        std::max(1, std::min({overlay_glyph_scale(scene.output),
                              scene.output.w / (8 * static_cast<int>(longest_chars) + 4),
                              scene.output.h / (10 * lines_count + 2)}));
    const int padding = 2 * scale;
    const int line_step = 8 * scale + padding;
    const int w = std::min(static_cast<int>(longest_chars) * 8 * scale + 2 * padding,
                           std::max(1, scene.output.w));
    // Each line steps 10 x scale and one padding closes the panel, which is the 10m + 2 above.
    // When scale 1 does not fit, the size stops at the view's and the canvas cuts off the rest.
    const int h = std::min(lines_count * line_step + padding, std::max(1, scene.output.h));
    const int x = std::clamp(scene.picture.x, 0, std::max(0, scene.output.w - w));
    // A panel that would run past the bottom is moved up, as far as the view's top if need be.
    const int y = std::clamp(scene.picture.y + 2 * row, 0, std::max(0, scene.output.h - h));
    Canvas canvas({x, y, w, h});
    canvas.fill({x, y, w, h}, black);
    int line_y = y + padding;
    for (const std::string& line : lines) {
        canvas.text(line, x + padding, line_y, scale, white);
        line_y += line_step;
    }
    return canvas.take();
}

// A label just above the pointer, within the view.
OverlayPiece draw_pointer_label(const OverlayScene& scene) {
    const int scale = overlay_glyph_scale(scene.output);
    const int padding = 2 * scale;
    const int w = text_width(scene.pointer_label, scale) + 2 * padding;
    const int h = 8 * scale + 2 * padding;
    const int x = std::clamp(scene.pointer->x - w / 2, 0, std::max(0, scene.output.w - w));
    // Leaves a gap of 4 x scale above the pointer. Near the view's top the clamp wins, and the
    // label may then cover the pointer.
    const int y = std::clamp(scene.pointer->y - h - 4 * scale, 0, std::max(0, scene.output.h - h));
    Canvas canvas({x, y, w, h});
    canvas.fill({x, y, w, h}, black);
    canvas.text(scene.pointer_label, x + padding, y + padding, scale, white);
    return canvas.take();
}

}  // namespace

// Wraps the text to the view's width first, then shrinks the block to the longest line that came
// out, so a short message gets a narrow block.
MessageLayout message_layout(PixelSize output, PixelRect picture, std::string_view text) {
    MessageLayout layout;
    const int width = std::max(output.w, 1);
    const int row = overlay_row_height(output);
    const int scale = overlay_glyph_scale(output);
    const int padding = std::max(2, row - 8 * scale);
    layout.glyph_scale = scale;
    layout.margin = row / 2;
    // At least 1, because wrap_at_spaces cannot advance with 0. A width of 320 with a margin of 10
    // and scale 2 gives 300 / 16 = 18 characters.
    const int chars = std::max(1, (width - 2 * layout.margin) / (8 * scale));
    layout.lines = wrap_at_spaces(text, static_cast<std::size_t>(chars));
    int longest = 0;
    for (const std::string& line : layout.lines) {
        longest = std::max(longest, text_width(line, scale));
    }
    layout.line_step = 8 * scale + padding / 2;
    const int lines = static_cast<int>(layout.lines.size());
    // Half the padding lies above the first line, and half of it, rounded down, between lines as
    // in line_step. Three lines at scale 2 with a padding of 4 take 4 + 48 + 4 = 56.
    const int h = padding + 8 * scale * lines + padding / 2 * std::max(0, lines - 1);
    // Above the picture when the band there holds it; else over the picture's top edge.
    const int y = std::clamp(picture.y - h, 0, std::max(0, output.h - h));
    // The block starts at the view's left edge, not the picture's, and is never wider than the
    // view even when a single character does not fit.
    layout.block = {0, y, std::min(width, longest + 2 * layout.margin), h};
    layout.first_line_y = y + padding / 2;
    return layout;
}

std::optional<std::uint64_t> pointed_retrace(const OverlayScene& scene) {
    if (scene.timeline == nullptr || !scene.pointer) {
        return std::nullopt;
    }
    // The same inputs as in draw_overlay give the same layout, so the pointer is tested against
    // the track as it is drawn.
    const TimelineLayout layout =
        timeline_layout(scene.output, scene.picture, scene.timeline->total);
    return retrace_at_point(layout, scene.pointer->x, scene.pointer->y, scene.timeline->total);
}

std::vector<OverlayPiece> draw_overlay(const OverlayScene& scene) {
    std::vector<OverlayPiece> pieces;
    if (scene.output.w <= 0 || scene.output.h <= 0) {
        return pieces;
    }
    // Help and the state panel share one place, so help hides the panel while it has lines.
    if (!scene.help.empty()) {
        pieces.push_back(draw_panel(scene, scene.help));
    } else if (!scene.panel.empty()) {
        pieces.push_back(draw_panel(scene, scene.panel));
    }
    if (!scene.pointer_label.empty() && scene.pointer) {
        pieces.push_back(draw_pointer_label(scene));
    }
    if (!scene.message.empty()) {
        pieces.push_back(draw_message(message_layout(scene.output, scene.picture, scene.message)));
    }
    if (scene.timeline != nullptr) {
        const TimelineLayout layout =
            timeline_layout(scene.output, scene.picture, scene.timeline->total);
        pieces.push_back(draw_timeline(layout, *scene.timeline));
        // Added after the timeline's own piece, and only when the pointer gives a retrace.
        if (const std::optional<std::uint64_t> pointed = pointed_retrace(scene)) {
            pieces.push_back(draw_label(scene, layout, *pointed));
        }
    }
    return pieces;
}

}  // namespace luminax
