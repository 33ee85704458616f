// The timeline's text, geometry and the retrace under a click.
#include "platform/window/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/pc/mul_div.h"
#include "platform/pc/vga_timing.h"

namespace luminax {

std::string time_of_retrace(std::uint64_t retrace) {
    // A retrace lasts dots_per_frame / dot_clock_hz seconds; the factor 10 sits inside the one
    // division, so only the final result is cut.
    const std::uint64_t tenths =
        mul_div_floor(retrace, vga::dots_per_frame * 10, vga::dot_clock_hz);
    char text[32];
    // 856 tenths print as 1:25.6: 856 / 600 is 1, 85 % 60 is 25 and 856 % 10 is 6. Minutes run on
    // past 59.
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu",
                  static_cast<unsigned long long>(tenths / 600),
                  static_cast<unsigned long long>(tenths / 10 % 60),
                  static_cast<unsigned long long>(tenths % 10));
    return text;
}

std::string timeline_text(const TimelineView& view, std::optional<std::uint64_t> pointed) {
    std::string text = time_of_retrace(view.position) + " / " + time_of_retrace(view.total);
    // The pointer changes only the scene's name; both times stay those of the run.
    if (const std::optional<Scene> scene =
            scene_at(view.scene_starts, pointed.value_or(view.position))) {
        text = text + " " + scene_name(*scene);
    }
    return text;
}

std::uint64_t retrace_at_seconds(double seconds) {
    // Written as a negation so that NaN, too, gives 0 and never reaches llround.
    if (!(seconds > 0)) {
        return 0;
    }
    return static_cast<std::uint64_t>(
        std::llround(seconds * static_cast<double>(vga::dot_clock_hz) /
                     static_cast<double>(vga::dots_per_frame)));
}

int timeline_height(PixelSize output) {
    return std::clamp(output.h / 30, 12, 40);
}

TimelineLayout timeline_layout(PixelSize output, const std::string& text) {
    TimelineLayout layout;
    const int height = timeline_height(output);
    layout.bar = {0, output.h - height, output.w, height};
    // A bar 24 pixels high gives scale 2, so glyphs 16 pixels high.
    layout.glyph_scale = std::max(1, (height - 4) / 8);
    const int margin = height / 2;
    const int text_width = static_cast<int>(text.size()) * 8 * layout.glyph_scale;
    const int track_x = margin + text_width + margin;
    const int track_h = std::max(2, height / 6);
    // The track starts after the text, so its columns shift with the text's length. At 1280 x 720,
    // 15 characters take 240 pixels: the track starts at 264 and is 1004 wide.
    layout.track = {track_x, layout.bar.y + (height - track_h) / 2,
                    std::max(1, output.w - margin - track_x), track_h};
    return layout;
}

std::uint64_t retrace_at_track_x(const TimelineLayout& layout, int x, std::uint64_t total) {
    // The width itself is allowed, so the right end gives exactly `total`.
    const int into = std::clamp(x - layout.track.x, 0, layout.track.w);
    return static_cast<std::uint64_t>(static_cast<double>(total) * into /
                                      std::max(1, layout.track.w));
}

}  // namespace luminax
