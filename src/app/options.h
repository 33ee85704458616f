// The command line of luminax.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/overlay/view_geometry.h"
#include "platform/pc/playback_speed.h"
#include "platform/pc/session.h"
#include "platform/study/views.h"

namespace luminax {

// The x264 CRF of an .mp4 export unless --record-quality says otherwise: at 1600 x 1200 the
// pixels' edges stay sharp, and the whole run is about half the size of one at 18.
inline constexpr int default_record_quality = 28;

struct Options {
    // how to run
    bool headless = false;
    std::string record_file;  // --record FILE: video export
    int record_width = 1600;  // --record-size
    int record_height = 1200;
    int record_quality = default_record_quality;  // --record-quality CRF (.mp4)
    bool force = false;                           // -y, --force: outputs replace their files

    // the emulated machine (headless and export)
    std::uint16_t tick_base = 0;  // --tick-base N
    std::vector<KeyEvent> keys;   // --keys R:BB[,R:BB...], sorted by retrace

    // what is written besides the run
    std::string frame_log;             // --frame-log FILE
    std::vector<std::uint64_t> shots;  // --shot K[,K...]
    std::string shot_dir = ".";        // --shot-dir DIR
    View view = View::picture;         // --view NAME: what shots and the export show
    bool view_given = false;           // --view was given (over a session's clip mark)
    std::string state_log;             // --state-log FILE

    // DOS's current directory on a real folder; empty: the drive lives in memory
    std::string dos_dir;  // --dos-dir DIR

    // music
    std::string soundfont;    // --soundfont PATH
    bool mute = false;        // --mute
    std::string export_song;  // --export-song FILE ("-": stdout)
    int verbose = 0;          // --verbose, counted: twice, the libraries' own messages too

    // window
    Filter filter = Filter::sharp;       // --filter
    Aspect aspect = Aspect::four_three;  // --aspect
    bool fullscreen = false;             // --fullscreen
    int window_width = 0;                // --window WxH (0: chosen from the display)
    int window_height = 0;
    bool vsync = true;   // --vsync on|off
    bool stats = false;  // --stats

    bool quiet = false;  // --quiet: no progress bar

    // the player
    std::string save_session;    // --save-session FILE
    std::string replay;          // --replay FILE
    bool loop = false;           // --loop
    bool keep_open = false;      // --keep-open
    bool pc_keys = false;        // --pc-keys: the keyboard's bytes unshaped
    std::optional<double> from;  // --from TIME, in seconds
    std::optional<double> to;    // --to TIME, in seconds
    std::string from_text;       // --from and --to as given, for messages
    std::string to_text;
    int volume = 100;                    // --volume N
    std::string audio_device;            // --audio-device NAME ("help" lists them)
    std::string screenshot_dir = ".";    // --screenshot-dir DIR: F12's pictures
    PlaybackSpeed speed = normal_speed;  // --speed X
};

// "SECONDS" or "M:SS" with an optional fraction ("32", "32.5", "1:05", "1:05.5"), in seconds;
// no value for anything else.
std::optional<double> parse_time(const std::string& text);

// The config file read when the command line names none: $XDG_CONFIG_HOME/luminax/luminax.conf,
// or ~/.config/luminax/luminax.conf; empty when neither variable gives a folder.
std::string default_config_file();

// Parses argv, after the settings of the config file (--config FILE, or `default_config` when
// that exists; --no-config reads none), which the command line overrides. On --help or
// --version prints to stdout and returns exit status 0 in `exit`; on a bad option or value, a
// bad line of the config file, or an option that does not apply to the way of running asked
// for, prints one line to stderr and returns status 2 in `exit`. Otherwise returns the
// options and leaves `exit` empty, having said in one line on stderr when `default_config` is
// there but cannot be read (the run goes on without it).
Options parse_options(int argc, char** argv, std::optional<int>& exit,
                      const std::string& default_config);

}  // namespace luminax
