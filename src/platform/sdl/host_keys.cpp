// Which key presses the window keeps for itself.
#include "platform/sdl/host_keys.h"

namespace luminax {

HostAction host_action(const SDL_KeyboardEvent& key) {
    if (key.type != SDL_KEYDOWN || key.repeat != 0) {
        return HostAction::none;
    }
    // Scancodes name positions on the keyboard, so the choice does not depend on the user's
    // layout.
    switch (key.keysym.scancode) {
        case SDL_SCANCODE_F11:
        case SDL_SCANCODE_KP_ENTER:
            return HostAction::toggle_fullscreen;
        case SDL_SCANCODE_RETURN:
            // KMOD_ALT covers both Alt keys, so any shared bit is enough; Return without Alt is
            // not a window command.
            return (key.keysym.mod & KMOD_ALT) != 0 ? HostAction::toggle_fullscreen
                                                    : HostAction::none;
        case SDL_SCANCODE_F12:
            return HostAction::screenshot;
        default:
            return HostAction::none;
    }
}

}  // namespace luminax
