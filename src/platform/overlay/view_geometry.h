// Where the 320 x 200 picture (or an x-ray view in its place) goes in a window or on the page,
// in drawable pixels, and which of its pixels a point there falls on.
//
// On the monitors of its day mode 13h filled a 4:3 screen, so each pixel was 1.2 times as
// tall as wide; --aspect square shows square pixels instead. The picture is the largest
// such rectangle that fits, centred, with black around it. The sharp filter first enlarges
// by the largest whole factor per axis that fits (nearest neighbour) and lets linear
// filtering do only the remaining fraction, so edges stay crisp without uneven pixels.
#pragma once

#include <optional>

#include "platform/pc/vga.h"

namespace luminax {

// How the picture is scaled to the window (--filter) and the shape it is shown in (--aspect).
enum class Filter { sharp, nearest, linear };
enum class Aspect { four_three, square };

struct PixelRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct PixelSize {
    int w = 0;
    int h = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct PixelPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// The picture's rectangle in an output of `output` pixels (at least 1 x 1).
PixelRect fit_picture(PixelSize output, Aspect aspect);

// The intermediate size of the sharp filter: `image` (the 320 x 200 picture, or a view of
// another size) times whole factors (at least 1) that do not exceed `picture`.
PixelSize whole_multiple_within(PixelSize picture, PixelSize image = {screen_width, screen_height});

// The pixel of an `image` shown stretched over `place` that the output point `at` falls on,
// rounded down; none outside `place`.
std::optional<PixelPoint> image_point(PixelRect place, PixelSize image, PixelPoint at);

// The window's first size: the largest whole multiple of the picture's shape (320 x 240 or
// 320 x 200) within 85% of the usable desktop, at least one times.
PixelSize default_window_size(PixelSize usable_desktop, Aspect aspect);

}  // namespace luminax
