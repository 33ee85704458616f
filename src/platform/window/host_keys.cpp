// Which key presses the player keeps for itself.
#include "platform/window/host_keys.h"

namespace luminax {

namespace {

// Maps a key to a player action through one table that both public functions use, so the keys that
// act for the player and those kept from the intro stay the same set. host_action adds the rules
// for presses and auto-repeats; is_host_key ignores them. Nothing is remembered between calls.
HostAction action_of(const SDL_Keysym& key) {
    const bool alt = (key.mod & KMOD_ALT) != 0;
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    // Scancodes name positions, not letters: SDL_SCANCODE_Q is the key marked A on a French
    // keyboard.
    switch (key.scancode) {
        case SDL_SCANCODE_SPACE:
        case SDL_SCANCODE_P:
            return HostAction::toggle_pause;
        case SDL_SCANCODE_PERIOD:
            return HostAction::step;
        case SDL_SCANCODE_LEFT:
            return HostAction::seek_back_short;
        case SDL_SCANCODE_RIGHT:
            return HostAction::seek_ahead_short;
        case SDL_SCANCODE_DOWN:
            return HostAction::seek_back_long;
        case SDL_SCANCODE_UP:
            return HostAction::seek_ahead_long;
        case SDL_SCANCODE_HOME:
            return HostAction::restart;
        case SDL_SCANCODE_PAGEUP:
            return HostAction::previous_scene;
        case SDL_SCANCODE_PAGEDOWN:
            return HostAction::next_scene;
        case SDL_SCANCODE_COMMA:
            return HostAction::step_back;
        case SDL_SCANCODE_Q:
            return HostAction::quit;
        case SDL_SCANCODE_9:
            return HostAction::volume_down;
        case SDL_SCANCODE_0:
            return HostAction::volume_up;
        case SDL_SCANCODE_M:
            return HostAction::toggle_mute;
        case SDL_SCANCODE_F:
        case SDL_SCANCODE_F11:
        case SDL_SCANCODE_KP_ENTER:
            return HostAction::toggle_fullscreen;
        case SDL_SCANCODE_RETURN:
            // Enter without Alt is no player key, so it is left to the intro.
            return alt ? HostAction::toggle_fullscreen : HostAction::none;
        case SDL_SCANCODE_F12:
            return shift ? HostAction::native_screenshot : HostAction::screenshot;
        default:
            return HostAction::none;
    }
}

// Toggles, restart, quit and screenshots fall to the default and act once per press.
bool repeats(HostAction action) {
    switch (action) {
        case HostAction::step:
        case HostAction::step_back:
        case HostAction::previous_scene:
        case HostAction::next_scene:
        case HostAction::seek_back_short:
        case HostAction::seek_ahead_short:
        case HostAction::seek_back_long:
        case HostAction::seek_ahead_long:
        case HostAction::volume_down:
        case HostAction::volume_up:
            return true;
        default:
            return false;
    }
}

}  // namespace

HostAction host_action(const SDL_KeyboardEvent& key) {
    // A release does nothing here, though is_host_key still claims it.
    if (key.type != SDL_KEYDOWN) {
        return HostAction::none;
    }
    const HostAction action = action_of(key.keysym);
    // Holding M mutes once, on the event with repeat 0; holding Left goes on seeking.
    return key.repeat == 0 || repeats(action) ? action : HostAction::none;
}

bool is_host_key(const SDL_Keysym& key) {
    // Alt+Enter's Enter is the player's; the Alt itself, like Ctrl and Shift, reaches the
    // intro as any modifier does.
    return action_of(key) != HostAction::none;
}

}  // namespace luminax
