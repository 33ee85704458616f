// The player's keys, as video players have them, in one table for every front end. A key is
// named as the web's KeyboardEvent.code names it ("Space", "KeyP", "ArrowLeft", "Digit9"):
// a name for the key's place on the keyboard, whatever its layout prints on it. The window
// turns SDL's scan codes into these names; the page hands over the browser's own. Keys that
// are the player's never reach the intro: it sees the keys left over, Escape among them.
// Beside it, what each key does in people's words, for every help that lists the keys.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
    toggle_help,        // ? (Shift+Slash), F1: these keys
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

// One line of the keys' help: the keys as written for people ("Left/Right"), what they do,
// and the actions they are (none: a key of the intro's, told for people's sake).
struct KeyHelp {
    std::string_view keys;
    std::string_view does;
    std::array<PlayerAction, 2> actions = {PlayerAction::none, PlayerAction::none};
};

// Every key the player has, each action once, in the order a help lists them.
std::span<const KeyHelp> key_help();

// The help's entries a front end acts on: those with an action `acts_on` keeps, and the
// intro's keys.
std::vector<KeyHelp> key_help_for(bool (*acts_on)(PlayerAction));

// The keys' help as a panel's lines: the keys in a column, what they do beside them (keys too
// long for the column get a line of their own).
std::vector<std::string> key_help_lines(bool (*acts_on)(PlayerAction));

// The keys' help as one paragraph: "Space or P pause and play; ...".
std::string key_help_paragraph();

}  // namespace luminax
