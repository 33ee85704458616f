// The libraries' own messages, through one place. FluidSynth, GLib (for the SoundFont loader),
// ALSA and libpng print through handlers we install, and each handler hands its text here.
// --verbose tells our own lines (the music, the seeks, the passes); the libraries' chatter
// shows only with --verbose --verbose, so that a failure costs the user one line of ours.
#pragma once

namespace luminax {

// How many times --verbose was given (0 to any); any thread.
void set_verbosity(int count);
// The libraries' own messages go to stderr (--verbose --verbose).
bool library_messages_shown();
// "luminax: <library>: <text>" on stderr when they are shown; nothing otherwise.
void library_message(const char* library, const char* text);

}  // namespace luminax
