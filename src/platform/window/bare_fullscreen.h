// Fullscreen with or without a window manager. SDL asks the window manager for fullscreen and
// then takes the desktop's size as the window's; on a bare X server (a kiosk) nobody answers,
// the window keeps its size and the picture, drawn for the desktop, is cut at the right and
// bottom. With no window manager the window is made borderless and moved and sized over the
// display by hand, which X grants at once, and put back as it was on the way out.
#pragma once

#include <SDL.h>

namespace luminax {

class FullscreenSwitch {
public:
    // Into (`on`) or out of fullscreen; false when the window stays as it was.
    bool set(SDL_Window* window, bool on);
    bool is_on(SDL_Window* window) const;

private:
    bool by_hand_ = false;  // fullscreen made by hand, not by SDL
    SDL_Rect windowed_{};   // where the window was before
};

// Whether a window manager that takes fullscreen requests runs (EWMH's check on X); true on
// drivers other than X11, whose fullscreen SDL makes itself.
bool window_manager_present(SDL_Window* window);

}  // namespace luminax
