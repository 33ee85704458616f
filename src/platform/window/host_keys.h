// The keys the player keeps for itself, as video players have them. They do not reach the
// emulated keyboard: the intro sees only the keys left over, Escape among them.
#pragma once

#include <SDL_events.h>

namespace luminax {

enum class HostAction {
    none,
    toggle_pause,       // Space, P
    step,               // . (one retrace while paused)
    seek_back_short,    // Left: 5 s
    seek_ahead_short,   // Right: 5 s
    seek_back_long,     // Down: 60 s
    seek_ahead_long,    // Up: 60 s
    restart,            // Home
    previous_scene,     // Page Up: the start of the scene before the one on show
    next_scene,         // Page Down: the start of the next scene
    step_back,          // , (one retrace back while paused)
    quit,               // Q, Ctrl+Q
    volume_down,        // 9
    volume_up,          // 0
    toggle_mute,        // M
    toggle_fullscreen,  // F, F11, Alt+Enter, keypad Enter
    screenshot,         // F12: the picture as shown, 1600 x 1200
    native_screenshot,  // Shift+F12: 320 x 200
};

// What a key press does for the player. Auto-repeats repeat seeks, steps and volume steps
// only, so that a held key toggles once.
HostAction host_action(const SDL_KeyboardEvent& key);

// Whether the key belongs to the player (press, repeat and release), so that it is kept from
// the intro's keyboard.
bool is_host_key(const SDL_Keysym& key);

}  // namespace luminax
