// The picture's place and the window's first size, in whole drawable pixels.
#include "platform/overlay/view_geometry.h"

#include <algorithm>
#include <cstdint>

namespace luminax {

namespace {

// Width and height of the picture's shape in lowest terms.
PixelSize shape(Aspect aspect) {
    return aspect == Aspect::square ? PixelSize{8, 5} : PixelSize{4, 3};
}

}  // namespace

PixelRect fit_picture(PixelSize output, Aspect aspect) {
    const PixelSize ratio = shape(aspect);
    const int out_w = std::max(output.w, 1);
    const int out_h = std::max(output.h, 1);
    int w = out_w;
    // Rounded to the nearest pixel; the wider-than-tall case is decided without rounding.
    int h = static_cast<int>((std::int64_t{out_w} * ratio.h * 2 + ratio.w) / (2 * ratio.w));
    if (std::int64_t{out_w} * ratio.h > std::int64_t{out_h} * ratio.w) {
        h = out_h;
        w = static_cast<int>((std::int64_t{out_h} * ratio.w * 2 + ratio.h) / (2 * ratio.h));
    }
    w = std::clamp(w, 1, out_w);
    h = std::clamp(h, 1, out_h);
    return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

PixelSize whole_multiple_within(PixelSize picture, PixelSize image) {
    const int w = std::max(image.w, 1);
    const int h = std::max(image.h, 1);
    return {w * std::max(picture.w / w, 1), h * std::max(picture.h / h, 1)};
}

std::optional<PixelPoint> image_point(PixelRect place, PixelSize image, PixelPoint at) {
    if (place.w <= 0 || place.h <= 0 || at.x < place.x || at.y < place.y ||
        at.x >= place.x + place.w || at.y >= place.y + place.h) {
        return std::nullopt;
    }
    // In 64 bits: a large output times a large image passes 2^31.
    return PixelPoint{static_cast<int>(std::int64_t{at.x - place.x} * image.w / place.w),
                      static_cast<int>(std::int64_t{at.y - place.y} * image.h / place.h)};
}

PixelSize default_window_size(PixelSize usable_desktop, Aspect aspect) {
    const PixelSize unit = aspect == Aspect::square ? PixelSize{screen_width, screen_height}
                                                    : PixelSize{screen_width, screen_width * 3 / 4};
    const int fit_w = static_cast<int>(std::int64_t{usable_desktop.w} * 85 / 100) / unit.w;
    const int fit_h = static_cast<int>(std::int64_t{usable_desktop.h} * 85 / 100) / unit.h;
    const int factor = std::max(std::min(fit_w, fit_h), 1);
    return {unit.w * factor, unit.h * factor};
}

}  // namespace luminax
