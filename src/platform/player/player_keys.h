// The player's keys, as video players have them, in one table for every front end. A key is
// named as the web's KeyboardEvent.code names it ("Space", "KeyP", "ArrowLeft", "Digit9"):
// a name for the key's place on the keyboard, whatever its layout prints on it. The window
// turns SDL's scan codes into these names; the page hands over the browser's own. Keys that
// are the player's never reach the intro: it sees the keys left over, Escape among them.
#pragma once

#include <string_view>

namespace luminax {

enum class PlayerAction {
    none,
    toggle_pause,       // Space, P
    step,               // . (one retrace while paused)
    seek_back_short,    // Left: 5 s
    seek_ahead_short,   // Right: 5 s
    seek_back_long,     // Down: 60 s
    seek_ahead_long,    // Up: 60 s
    restart,            // Home
    previous_scene,     // Page Up: the start of the scene on show, or of the one before
    next_scene,         // Page Down: the start of the next scene
    step_back,          // , (one retrace back while paused)
    quit,               // Q, Ctrl+Q
    volume_down,        // 9
    volume_up,          // 0
    toggle_mute,        // M
    toggle_fullscreen,  // F, F11, Alt+Enter, keypad Enter
    screenshot,         // F12: the picture as shown
    native_screenshot,  // Shift+F12: 320 x 200
    slower,             // [: the speed step below
    faster,             // ]: the speed step above
    speed_of_one,       // Backspace: back to 1
    next_view,          // X: the next x-ray view
    toggle_state,       // I: the intro's numbers
    loop_mark,          // L: A, then B, then no loop
    save_clip,          // C: the A-B range, or the last 10 s, as a video
};

struct KeyModifiers {
    bool shift = false;
    bool alt = false;
};

// What a press of the key named `code` does for the player; `repeat`: a key held down sent
// it again. Repeats repeat seeks, steps and volume steps only, so that a held key toggles once.
PlayerAction player_action(std::string_view code, KeyModifiers modifiers, bool repeat = false);

// Whether the key belongs to the player (press, repeat and release), so that it is kept from
// the intro's keyboard.
bool is_player_key(std::string_view code, KeyModifiers modifiers);

}  // namespace luminax
