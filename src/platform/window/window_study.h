// The study keys in the window, between the player and the display: [ ] and Backspace set the
// speed, X the x-ray view on show (read from the frame on show, paused too), I the state panel,
// L the A-B loop, C a clip of the session so far, ? or F1 the keys' help; the title names the
// scene and the position, and the pointer over a palette swatch names its colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/player/player.h"
#include "platform/study/clip_maker.h"
#include "platform/study/views.h"
#include "platform/window/display_window.h"
#include "platform/window/frame_mailbox.h"
#include "platform/window/host_keys.h"

namespace luminax {

class WindowStudy {
public:
    // `clips` may be nullptr (no clips: C says so); `first` is --from's retrace.
    WindowStudy(Player& player, DisplayWindow& display, ClipMaker* clips, View view,
                std::uint64_t first)
        : player_(player), display_(display), clips_(clips), view_(view), first_(first) {}

    // A study key's action; false for any other action.
    bool act(HostAction action);
    // The newest frame, shown as the view on show.
    void show(const Frame& frame);
    // The pointer is at (x, y) in window coordinates (none: it left).
    void pointer_at(std::optional<SDL_Point> pointer) { pointer_ = pointer; }
    // Before each draw: the panel, the swatch label, the title, a clip's outcome. True when
    // something changed that wants a draw.
    bool update();

    View view() const { return view_; }

private:
    void show_view();

    Player& player_;
    DisplayWindow& display_;
    ClipMaker* clips_;
    View view_;
    std::uint64_t first_;
    const Frame* shown_ = nullptr;
    std::vector<std::uint8_t> view_rgb_;
    bool panel_ = false;
    bool help_ = false;  // the keys' help (? or F1)
    bool help_drawn_ = false;
    std::optional<SDL_Point> pointer_;
    std::vector<std::string> panel_drawn_;
    std::string label_drawn_;
};

}  // namespace luminax
