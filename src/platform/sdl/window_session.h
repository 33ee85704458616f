// The default way to run: the intro in a window, with its music, until it ends or is closed.
#pragma once

#include <functional>
#include <memory>

#include "platform/common/resident_player.h"
#include "platform/common/run_outputs.h"
#include "platform/sdl/display_window.h"
#include "platform/sdl/window_machine.h"

namespace luminax {

struct WindowSessionConfig {
    DisplayConfig display;
    RunOutputsConfig outputs;
    WindowMachineSetup machine;  // tick base, scripted keys, DOS's drive
    bool stats = false;          // frame and timing statistics on stdout at the end
    bool verbose = false;        // the audio library's own messages on stderr
    // Makes the music player at the start, so that its SoundFont loads while the window
    // opens; it touches SDL's audio only once the song starts. Empty for silence (--mute).
    std::function<std::unique_ptr<LiveSongSink>()> make_player;
};

// Returns the process's exit status; a signal that closed the window ends the process as
// that signal would, once everything is cleaned up.
int run_window_session(const WindowSessionConfig& config);

}  // namespace luminax
