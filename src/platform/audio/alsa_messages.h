// ALSA's own error messages. SDL's audio reaches ALSA, which prints to stderr on its own
// whenever it finds no sound card (eight lines for one failed open). Routed here they go the
// way of every library's messages (outputs/library_messages.h): shown with --verbose
// --verbose only; our one line "no audio device: ..." says what matters.
#pragma once

namespace luminax {

// Installs the route in the ALSA library of this process, loading it when it is there and
// not yet loaded; does nothing without it. Call before SDL's audio starts.
void route_alsa_messages();

}  // namespace luminax
