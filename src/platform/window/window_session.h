// The default way to run: the intro in a window with its music, as a player (pause, step,
// seek, loop, a timeline), until it ends, is quit or is closed. The player itself is
// player/player.h; this is its window: SDL video, input and the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/outputs/run_outputs.h"
#include "platform/pc/resident_player.h"
#include "platform/pc/session_file.h"
#include "platform/player/player.h"
#include "platform/study/clip_maker.h"
#include "platform/study/views.h"
#include "platform/window/display_window.h"

namespace luminax {

struct WindowSessionConfig {
    DisplayConfig display;
    RunOutputsConfig outputs;
    PcSetup machine;     // tick base, scripted keys (as the session's keys), DOS's drive
    bool stats = false;  // frame and timing statistics on stdout at the end
    // The audio library's own messages, and the player's pauses, seeks and passes, on stderr.
    bool verbose = false;
    // Makes the music player at the start, so that its SoundFont loads while the window
    // opens; it touches SDL's audio only once the song starts. Empty for silence (--mute).
    std::function<std::unique_ptr<LiveSongSink>()> make_player;
    int volume = 100;                    // 0 to 100
    std::optional<Session> replay;       // play this session's input instead of the keyboard
    bool loop = false;                   // start again at the end until quit
    bool keep_open = false;              // stay on the last frame at the end until quit
    bool plain_keys = false;             // the keyboard's bytes as sent (no shaped Escape)
    std::uint64_t from = 0;              // the retrace the run is shown from
    std::optional<std::uint64_t> to;     // the run ends (or loops) on reaching this retrace
    std::string screenshot_dir = ".";    // where F12's pictures go
    PlaybackSpeed speed = normal_speed;  // how fast the retraces come (--speed)
    View view = View::picture;           // what is shown first (--view); X cycles
    ClipMaker* clips = nullptr;          // C's clips; nullptr: none. Outlives the session.
};

// Returns the process's exit status; a signal that closed the window ends the process as
// that signal would, once everything is cleaned up.
int run_window_session(const WindowSessionConfig& config);

}  // namespace luminax
