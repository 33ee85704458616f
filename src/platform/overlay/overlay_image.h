// What the player draws over the view, once for every front end: the on-screen message at the
// top, the timeline at the bottom and the label above the pointer, each laid out and drawn
// here into a small image of its own, in the intro's 8 x 8 characters. The window puts the
// images on the screen with SDL, the page on its canvas. They go in the black bands around the
// picture, or over its edge where there is no band: the picture never moves or shrinks for
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/overlay/timeline.h"
#include "platform/overlay/view_geometry.h"

namespace luminax {

// An image to put at `place`: rgba holds place.w x place.h pixels, row by row, four bytes
// each (red, green, blue, alpha: the byte order of SDL's RGBA32 and of a canvas's ImageData).
struct OverlayPiece {
    PixelRect place;
    std::vector<std::uint8_t> rgba;
};

// What is on show over the view.
struct OverlayScene {
    PixelSize output;                         // the whole view, in pixels
    PixelRect picture;                        // where the picture is in it
    std::string_view message;                 // empty: none
    const TimelineState* timeline = nullptr;  // none: hidden
    std::optional<PixelPoint> pointer;        // the pointer, in the view's pixels
    // The state panel's lines (I), at the top left over the picture; empty: hidden.
    std::vector<std::string> panel = {};
    // The keys' help (?), in the state panel's place while it shows; empty: hidden.
    std::vector<std::string> help = {};
    // A label for what is under the pointer (a palette swatch); empty: none.
    std::string_view pointer_label = {};
};

struct MessageLayout {
    PixelRect block;  // black, behind the lines
    int glyph_scale = 1;
    int margin = 0;  // from the block's left to the text
    int first_line_y = 0;
    int line_step = 0;  // from one line's top to the next one's
    std::vector<std::string> lines;
};

// The message's lines, wrapped at spaces (a word longer than a line is cut into lines) so that
// none passes the right edge, on black above the picture when the band there holds them, else
// over the picture's top edge.
MessageLayout message_layout(PixelSize output, PixelRect picture, std::string_view text);

// The retrace the label above the pointer names, when the pointer is on the timeline.
std::optional<std::uint64_t> pointed_retrace(const OverlayScene& scene);

// The images of everything on show; none when nothing is.
std::vector<OverlayPiece> draw_overlay(const OverlayScene& scene);

}  // namespace luminax
