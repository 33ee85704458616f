// The keys the window keeps for itself. They still reach the emulated keyboard as well, as
// any key does: the intro looks only at Escape.
#pragma once

#include <SDL_events.h>

namespace luminax {

enum class HostAction { none, toggle_fullscreen, screenshot };

// F11, Alt+Enter and keypad Enter toggle fullscreen; F12 saves a screenshot. Auto-repeats
// do nothing, so a held key toggles once.
HostAction host_action(const SDL_KeyboardEvent& key);

}  // namespace luminax
