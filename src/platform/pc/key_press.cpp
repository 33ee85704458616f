// A press of Escape shaped to one retrace, the typematic delay, and every other byte as sent.
#include "platform/pc/key_press.h"

namespace luminax {

void KeyPress::sent(std::uint8_t byte) {
    if (!shaped_ || (byte != escape_make && byte != escape_break)) {
        pending_ = byte;
        return;
    }
    if (byte == escape_make) {
        if (!held_) {
            held_ = true;
            press_pending_ = true;  // the keyboard's own repeats are the shaper's business
        }
        return;
    }
    held_ = false;
    if (repeating_) {
        repeating_ = false;
        pending_ = escape_break;  // the real release ends the repeats
    }
}

std::optional<std::uint8_t> KeyPress::at_retrace(std::uint64_t retrace) {
    std::optional<std::uint8_t> port;
    if (release_due_) {
        release_due_ = false;
        port = escape_break;
    }
    if (press_pending_) {
        press_pending_ = false;
        pressed_at_ = retrace;
        release_due_ = true;
        port = escape_make;
    } else if (held_ && !repeating_ && retrace >= pressed_at_ + typematic_delay_retraces) {
        repeating_ = true;
        port = escape_make;
    }
    if (pending_) {
        // A byte sent since the last retrace is the last one the keyboard sent.
        port = pending_;
        pending_.reset();
        release_due_ = release_due_ && *port == escape_make;
    }
    return port;
}

}  // namespace luminax
