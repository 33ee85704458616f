// The one table of the player's keys.
#include "platform/player/player_keys.h"

namespace luminax {

namespace {

struct KeyBinding {
    std::string_view code;
    PlayerAction action;
};

constexpr KeyBinding bindings[] = {
    {"Space", PlayerAction::toggle_pause},
    {"KeyP", PlayerAction::toggle_pause},
    {"Period", PlayerAction::step},
    {"Comma", PlayerAction::step_back},
    {"ArrowLeft", PlayerAction::seek_back_short},
    {"ArrowRight", PlayerAction::seek_ahead_short},
    {"ArrowDown", PlayerAction::seek_back_long},
    {"ArrowUp", PlayerAction::seek_ahead_long},
    {"Home", PlayerAction::restart},
    {"PageUp", PlayerAction::previous_scene},
    {"PageDown", PlayerAction::next_scene},
    {"KeyQ", PlayerAction::quit},
    {"Digit9", PlayerAction::volume_down},
    {"Digit0", PlayerAction::volume_up},
    {"KeyM", PlayerAction::toggle_mute},
    {"KeyF", PlayerAction::toggle_fullscreen},
    {"F11", PlayerAction::toggle_fullscreen},
    {"NumpadEnter", PlayerAction::toggle_fullscreen},
    {"F12", PlayerAction::screenshot},
    {"BracketLeft", PlayerAction::slower},
    {"BracketRight", PlayerAction::faster},
    {"Backspace", PlayerAction::speed_of_one},
    {"KeyX", PlayerAction::next_view},
    {"KeyI", PlayerAction::toggle_state},
    {"KeyL", PlayerAction::loop_mark},
    {"KeyC", PlayerAction::save_clip},
};

PlayerAction action_of(std::string_view code, KeyModifiers modifiers) {
    // Alt+Enter's Enter is the player's; Enter alone is the intro's.
    if (code == "Enter") {
        return modifiers.alt ? PlayerAction::toggle_fullscreen : PlayerAction::none;
    }
    for (const KeyBinding& binding : bindings) {
        if (binding.code == code) {
            if (binding.action == PlayerAction::screenshot && modifiers.shift) {
                return PlayerAction::native_screenshot;
            }
            return binding.action;
        }
    }
    return PlayerAction::none;
}

bool repeats(PlayerAction action) {
    switch (action) {
        case PlayerAction::step:
        case PlayerAction::step_back:
        case PlayerAction::previous_scene:
        case PlayerAction::next_scene:
        case PlayerAction::seek_back_short:
        case PlayerAction::seek_ahead_short:
        case PlayerAction::seek_back_long:
        case PlayerAction::seek_ahead_long:
        case PlayerAction::volume_down:
        case PlayerAction::volume_up:
        case PlayerAction::slower:
        case PlayerAction::faster:
            return true;
        default:
            return false;
    }
}

}  // namespace

PlayerAction player_action(std::string_view code, KeyModifiers modifiers, bool repeat) {
    const PlayerAction action = action_of(code, modifiers);
    return !repeat || repeats(action) ? action : PlayerAction::none;
}

bool is_player_key(std::string_view code, KeyModifiers modifiers) {
    // The Alt of Alt+Enter, like Ctrl and Shift, reaches the intro as any modifier does.
    return action_of(code, modifiers) != PlayerAction::none;
}

}  // namespace luminax
