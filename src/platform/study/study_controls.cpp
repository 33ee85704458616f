// The A-B loop, the clip's range, the views' order, the swatch label and the state panel.
#include "platform/study/study_controls.h"

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <iterator>

#include "platform/pc/run_measure.h"

namespace luminax {

// Turns key presses and positions into loop points, clip ranges and views, and formats the text
// shown beside the picture. The first press sets a_, the second sets b_ and puts the two in order,
// and the third clears both: presses at 300 and then 100 give a loop from 100 to 300. go_back_at
// and clip_range rely on that order.
LoopPress AbLoop::press(std::uint64_t position) {
    if (!a_) {
        a_ = position;
        return LoopPress::a_set;
    }
    if (!b_) {
        if (position == *a_) {
            return LoopPress::b_refused;
        }
        b_ = std::max(*a_, position);
        a_ = std::min(*a_, position);
        return LoopPress::b_set;
    }
    clear();
    return LoopPress::cleared;
}

std::optional<std::uint64_t> AbLoop::go_back_at(std::uint64_t previous,
                                                std::uint64_t retrace) const {
    // Tests whether B lies between the two retraces, both included, so a skipped retrace does not
    // miss it: with B at 300, calls at 298 and then 301 go back to A. Once previous is past B,
    // playback runs on.
    if (b_ && previous <= *b_ && retrace >= *b_) {
        return a_;
    }
    return std::nullopt;
}

std::optional<ClipRange> clip_range(const AbLoop& loop, std::uint64_t position,
                                    std::uint64_t first) {
    if (loop.looping()) {
        return ClipRange{*loop.a(), *loop.b()};
    }
    // The positions are unsigned, so the comparison keeps the subtraction from wrapping near the
    // start; max then keeps the range from beginning before first.
    const std::uint64_t from =
        std::max(first, position > clip_back_retraces ? position - clip_back_retraces : 0);
    // At the first retrace itself the range would have no length, so there is no clip.
    if (position <= from) {
        return std::nullopt;
    }
    return ClipRange{from, position};
}

View next_view(View view) {
    // The view has to be listed in every_view, because at + 1 is only valid for an entry that was
    // found; the last one wraps round to the first.
    const auto* at = std::find(std::begin(every_view), std::end(every_view), view);
    const auto* next = at + 1 == std::end(every_view) ? std::begin(every_view) : at + 1;
    return *next;
}

std::optional<std::string> swatch_label(View view, const Palette6& palette, int x, int y) {
    const std::optional<Swatch> swatch = swatch_at(view, palette, x, y);
    if (!swatch) {
        return std::nullopt;
    }
    char text[48];
    std::snprintf(text, sizeof text, "colour %d: %d %d %d", swatch->index, swatch->red,
                  swatch->green, swatch->blue);
    return text;
}

std::vector<std::string> state_panel_lines(const IntroReadout& r) {
    std::vector<std::string> lines;
    const auto add = [&lines](const char* format, auto... values) {
        // A longer line is cut at 63 characters rather than written past the buffer.
        char text[64];
        std::snprintf(text, sizeof text, format, values...);
        lines.emplace_back(text);
    };
    add("retrace %" PRIu64, r.retrace);
    add("tick word %u", static_cast<unsigned>(r.tick_word));
    add("%s, clock %u", scene_name(r.scene), static_cast<unsigned>(r.elapsed_ticks));
    if (shows_swarm(r.scene)) {
        add("amplitude %u, angle %u", static_cast<unsigned>(r.swarm_amplitude),
            static_cast<unsigned>(r.swarm_angle));
    }
    if (shows_balls(r.scene)) {
        add("ball 1 at row %d, column %d", r.ball1_row, r.ball1_column);
        add("ball 2 at row %d, column %d", r.ball2_row, r.ball2_column);
    }
    if (shows_scroller(r.scene)) {
        // Until the scroller points at a credit record there is no line number to show.
        if (r.credit_line) {
            add("scroll %d, line %d", r.scroll_position, *r.credit_line);
        } else {
            add("scroll %d", r.scroll_position);
        }
    }
    add("random %08" PRIX32, r.random_seed);
    return lines;
}

}  // namespace luminax
