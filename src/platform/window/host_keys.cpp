// SDL's scan codes to the player's key names, and the player's key table asked with them.
#include "platform/window/host_keys.h"

namespace luminax {

namespace {

// Turns an SDL key event into a name and a shift and alt state, and asks the player's key table
// what they mean. Both questions, what a press does and whether the key is the player's, go
// through the same name and modifiers, so they look up the same entry. Scan codes stand for
// positions, not printed letters: the key marked A on a French keyboard gives "KeyQ".
KeyModifiers modifiers_of(const SDL_Keysym& key) {
    return {(key.mod & KMOD_SHIFT) != 0, (key.mod & KMOD_ALT) != 0};
}

}  // namespace

std::string_view key_code_name(SDL_Scancode code) {
    // SDL numbers A to Z without gaps, so the distance from A indexes the table, which must stay
    // in that order.
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        static constexpr std::string_view letters[] = {
            "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI",
            "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR",
            "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
        return letters[code - SDL_SCANCODE_A];
    }
    // The digits run 1 to 9 and then 0, as on the keyboard's row: SDL_SCANCODE_0 is at index 9 and
    // gives "Digit0".
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) {
        static constexpr std::string_view digits[] = {"Digit1", "Digit2", "Digit3", "Digit4",
                                                      "Digit5", "Digit6", "Digit7", "Digit8",
                                                      "Digit9", "Digit0"};
        return digits[code - SDL_SCANCODE_1];
    }
    switch (code) {
        case SDL_SCANCODE_SPACE:
            return "Space";
        case SDL_SCANCODE_PERIOD:
            return "Period";
        case SDL_SCANCODE_COMMA:
            return "Comma";
        case SDL_SCANCODE_LEFT:
            return "ArrowLeft";
        case SDL_SCANCODE_RIGHT:
            return "ArrowRight";
        case SDL_SCANCODE_DOWN:
            return "ArrowDown";
        case SDL_SCANCODE_UP:
            return "ArrowUp";
        case SDL_SCANCODE_HOME:
            return "Home";
        case SDL_SCANCODE_PAGEUP:
            return "PageUp";
        case SDL_SCANCODE_PAGEDOWN:
            return "PageDown";
        case SDL_SCANCODE_RETURN:
            return "Enter";
        case SDL_SCANCODE_KP_ENTER:
            return "NumpadEnter";
        case SDL_SCANCODE_F1:
            return "F1";
        case SDL_SCANCODE_F11:
            return "F11";
        case SDL_SCANCODE_F12:
            return "F12";
        case SDL_SCANCODE_ESCAPE:
            return "Escape";
        case SDL_SCANCODE_LEFTBRACKET:
            return "BracketLeft";
        case SDL_SCANCODE_RIGHTBRACKET:
            return "BracketRight";
        case SDL_SCANCODE_BACKSPACE:
            return "Backspace";
        case SDL_SCANCODE_SLASH:
            return "Slash";
        // A key without a name yields an empty view, which is still passed to the table.
        default:
            return {};
    }
}

HostAction host_action(const SDL_KeyboardEvent& key) {
    // A release does nothing here, though is_host_key, which sees no event type, still claims it.
    if (key.type != SDL_KEYDOWN) {
        return HostAction::none;
    }
    return player_action(key_code_name(key.keysym.scancode), modifiers_of(key.keysym),
                         key.repeat != 0);
}

bool is_host_key(const SDL_Keysym& key) {
    return is_player_key(key_code_name(key.scancode), modifiers_of(key));
}

}  // namespace luminax
