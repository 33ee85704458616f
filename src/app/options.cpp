// The command line. Every value is checked here, before anything runs or is written, so a
// bad option costs the user one line on stderr and exit status 2, and nothing else.
#include "app/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>

namespace luminax {

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Plain digits only: no sign, no blank, no 0x (std::from_chars would take a '-').
template <typename T>
bool parse_number(const std::string& text, T& value, int base = 10) {
    const char* digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    if (text.empty() || text.find_first_not_of(digits) != std::string::npos) {
        return false;
    }
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc() && ptr == end;
}

bool parse_size(const std::string& text, int& width, int& height) {
    const auto parts = split(text, 'x');
    return parts.size() == 2 && parse_number(parts[0], width) && parse_number(parts[1], height) &&
           width > 0 && height > 0 && width <= 16384 && height <= 16384;
}

std::string parse_shots(const std::string& text, std::vector<std::uint64_t>& shots) {
    for (const std::string& item : split(text, ',')) {
        std::uint64_t k = 0;
        if (!parse_number(item, k) || k == 0) {
            return "--shot: '" + item + "' is not a presentation number (1, 2, ...)";
        }
        shots.push_back(k);
    }
    return {};
}

// The ways to run, and where each option applies. An option that applies nowhere in the way
// asked for is refused rather than quietly ignored.
enum RunMode : unsigned { window_run = 1, headless_run = 2, export_run = 4, song_export = 8 };
constexpr unsigned all_runs = window_run | headless_run | export_run;

struct Applies {
    const char* option;
    unsigned modes;
};
constexpr Applies where_options_apply[] = {
    {"--headless", headless_run},
    {"--record", export_run},
    {"--record-size", export_run},
    {"--tick-base", all_runs},
    {"--keys", all_runs},
    {"--frame-log", all_runs},
    {"--shot", all_runs},
    {"--shot-dir", all_runs},
    {"--dos-dir", all_runs},
    {"--soundfont", window_run | export_run},
    {"--mute", window_run | export_run},
    {"--export-song", song_export},
    {"--verbose", window_run | export_run},
    {"--filter", window_run},
    {"--aspect", window_run},
    {"--fullscreen", window_run},
    {"--window", window_run},
    {"--vsync", window_run},
    {"--stats", all_runs},
    {"--quiet", export_run},
    {"--save-session", window_run},
    {"--replay", all_runs},
    {"--loop", window_run},
    {"--pc-keys", window_run},
    {"--from", window_run | export_run},
    {"--to", window_run | export_run},
    {"--volume", window_run},
    {"--audio-device", window_run},
};

std::string refusal_in_mode(const CLI::App& app, const Options& o) {
    RunMode mode = window_run;
    const char* mode_name = "in the window";
    if (!o.export_song.empty()) {
        mode = song_export;
        mode_name = "with --export-song";
    } else if (!o.record_file.empty()) {
        mode = export_run;
        mode_name = "with --record";
    } else if (o.headless) {
        mode = headless_run;
        mode_name = "with --headless";
    }
    for (const Applies& entry : where_options_apply) {
        const CLI::Option* option = app.get_option_no_throw(entry.option);
        if (option != nullptr && option->count() > 0 && (entry.modes & mode) == 0) {
            return std::string(entry.option) + " does not apply " + mode_name;
        }
    }
    for (const char* scripted : {"--keys", "--tick-base"}) {
        const CLI::Option* option = app.get_option_no_throw(scripted);
        if (!o.replay.empty() && option != nullptr && option->count() > 0) {
            return std::string("--replay and ") + scripted + ": the session holds the run's input";
        }
    }
    if (!o.dos_dir.empty() && o.mute) {
        return "--dos-dir and --mute: a muted run never shows the error card that a folder may "
               "bring";
    }
    return {};
}

}  // namespace

std::optional<double> parse_time(const std::string& text) {
    const auto colon = text.find(':');
    const std::string minutes_part = colon == std::string::npos ? "" : text.substr(0, colon);
    const std::string seconds_part = colon == std::string::npos ? text : text.substr(colon + 1);
    unsigned minutes = 0;
    if (colon != std::string::npos && !parse_number(minutes_part, minutes)) {
        return std::nullopt;
    }
    // Digits, at most one point, and digits after it: no sign, exponent or spaces.
    const auto point = seconds_part.find('.');
    const std::string whole = seconds_part.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : seconds_part.substr(point + 1);
    unsigned seconds = 0;
    if (!parse_number(whole, seconds) || (point != std::string::npos && fraction.empty()) ||
        (colon != std::string::npos && (whole.size() != 2 || seconds >= 60))) {
        return std::nullopt;
    }
    double value = minutes * 60.0 + seconds;
    double place = 0.1;
    for (const char c : fraction) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value += (c - '0') * place;
        place /= 10;
    }
    return value;
}

Options parse_options(int argc, char** argv, std::optional<int>& exit) {
    Options o;
    CLI::App app{
        "Luminax: the 4K intro LUMINAX, rebuilt. With no options it plays in a window "
        "with its music.",
        "luminax"};
    app.set_version_flag("--version", "luminax " LUMINAX_VERSION);
    app.get_formatter()->column_width(30);

    std::string keys, shots, record_size, filter, aspect, window, vsync, tick_base, from, to,
        volume;
    // Every option that takes a value; none may be given an empty one.
    std::vector<CLI::Option*> valued;
    app.add_flag("--headless", o.headless,
                 "Run without a window or sound on a virtual clock (reproducible)");
    app.add_option("--record", o.record_file,
                   "Export the run as a video: FILE.mp4 (H.264 + AAC) or FILE.mkv (lossless)")
        ->type_name("FILE");
    app.add_option("--record-size", record_size,
                   "Export: video size 1600x1200 (default), 960x720, 320x200")
        ->type_name("SIZE");
    app.add_option("--tick-base", tick_base, "All runs: the BIOS tick word at start (0 to 65535)")
        ->type_name("N");
    app.add_option("--keys", keys,
                   "All runs: the keyboard port holds byte BB (hex) from retrace R on")
        ->type_name("R:BB,...");
    app.add_option("--frame-log", o.frame_log,
                   "All runs: write one line 'K N CRC' per presentation (- for stdout)")
        ->type_name("FILE");
    app.add_option("--shot", shots, "All runs: save presentation K as DIR/frame-K.png")
        ->type_name("K,...");
    app.add_option("--shot-dir", o.shot_dir,
                   "All runs: folder for --shot pictures (made when missing)")
        ->type_name("DIR");
    app.add_option("--dos-dir", o.dos_dir,
                   "All runs but --mute: DOS's current directory on folder DIR, not in memory")
        ->type_name("DIR");
    app.add_option("--soundfont", o.soundfont,
                   "Window and export: General MIDI SoundFont to play the song with")
        ->type_name("PATH");
    app.add_flag("--mute", o.mute,
                 "Window and export: play no sound (and show no music error card)");
    app.add_option("--export-song", o.export_song,
                   "Write the song as a MIDI file (- for stdout) and exit")
        ->type_name("FILE");
    app.add_flag("--verbose", o.verbose,
                 "Window and export: say more about the music player (and the window's pauses "
                 "and seeks)");
    app.add_option("--filter", filter, "Window: scaling sharp (default), nearest, linear")
        ->type_name("MODE");
    app.add_option("--aspect", aspect, "Window: aspect 4:3 (default, as on a CRT) or square")
        ->type_name("SHAPE");
    app.add_flag("--fullscreen", o.fullscreen, "Window: start in desktop fullscreen");
    app.add_option("--window", window, "Window: size WxH")->type_name("WxH");
    app.add_option("--vsync", vsync,
                   "Window: on (default) or off: show each frame as soon as presented")
        ->type_name("on|off");
    app.add_flag("--stats", o.stats, "All runs: print frame and timing statistics at the end");
    app.add_flag("--quiet", o.quiet, "Export: no progress bar");
    app.add_option("--save-session", o.save_session,
                   "Window: save the run's input (keys, missed retraces) to FILE at the end")
        ->type_name("FILE");
    app.add_option("--replay", o.replay,
                   "All runs: play a saved session again exactly (its keys and tick base)")
        ->type_name("FILE");
    app.add_flag("--loop", o.loop, "Window: start again at the end until quit");
    app.add_flag("--pc-keys", o.pc_keys,
                 "Window: Escape held in the port as long as it is down, as on the PC");
    app.add_option("--from", from, "Window and export: start at TIME (seconds or m:ss)")
        ->type_name("TIME");
    app.add_option("--to", to, "Window and export: end at TIME (seconds or m:ss)")
        ->type_name("TIME");
    app.add_option("--volume", volume, "Window: music volume, 0 to 100 (default 100)")
        ->type_name("N");
    app.add_option("--audio-device", o.audio_device,
                   "Window: play on SDL's audio device NAME; 'help' lists them")
        ->type_name("NAME");
    for (CLI::Option* option : app.get_options()) {
        if (option->get_type_size() > 0) {
            valued.push_back(option);
        }
    }
    app.footer(
        "All runs: the window, --headless and --record. --export-song takes no other option.\n"
        "Keys: Space or P pause; . steps one retrace, , one back; Left/Right seek 5 s, Up/Down\n"
        "60 s; PgUp/PgDn the previous/next scene; Home starts again; Q or Ctrl+Q quits; 9/0\n"
        "volume down/up, M mutes; F, F11, Alt+Enter or keypad Enter toggle fullscreen; F12 saves\n"
        "a screenshot (luminaxNNNN.png, 1600x1200) in the current directory, Shift+F12 the native\n"
        "320x200. Escape is the intro's: it ends the running scene or pause.");

    std::string error;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        exit = app.exit(e);
        return o;
    } catch (const CLI::CallForVersion& e) {
        exit = app.exit(e);
        return o;
    } catch (const CLI::ParseError& e) {
        error = e.what();
    }

    for (const CLI::Option* option : valued) {
        if (error.empty() && option->count() > 0) {
            for (const std::string& value : option->results()) {
                if (value.empty()) {
                    error = option->get_name() + ": the value is empty";
                }
            }
        }
    }
    if (error.empty() && !tick_base.empty() && !parse_tick_base(tick_base, o.tick_base)) {
        error = "--tick-base: " + luminax::quoted(tick_base) + " is not a number from 0 to 65535";
    }
    if (error.empty() && !keys.empty()) {
        error = parse_key_script(keys, o.keys);
        if (!error.empty()) {
            error = "--keys: " + error;
        }
    }
    if (error.empty() && !shots.empty()) {
        error = parse_shots(shots, o.shots);
    }
    if (error.empty() && !record_size.empty()) {
        if (record_size != "1600x1200" && record_size != "960x720" && record_size != "320x200") {
            error = "--record-size: '" + record_size + "' is not 1600x1200, 960x720 or 320x200";
        } else {
            parse_size(record_size, o.record_width, o.record_height);
        }
    }
    if (error.empty() && !filter.empty()) {
        if (filter == "sharp") {
            o.filter = Filter::sharp;
        } else if (filter == "nearest") {
            o.filter = Filter::nearest;
        } else if (filter == "linear") {
            o.filter = Filter::linear;
        } else {
            error = "--filter: '" + filter + "' is not sharp, nearest or linear";
        }
    }
    if (error.empty() && !aspect.empty()) {
        if (aspect == "4:3") {
            o.aspect = Aspect::four_three;
        } else if (aspect == "square") {
            o.aspect = Aspect::square;
        } else {
            error = "--aspect: '" + aspect + "' is not 4:3 or square";
        }
    }
    if (error.empty() && !window.empty() && !parse_size(window, o.window_width, o.window_height)) {
        error = "--window: '" + window + "' is not WIDTHxHEIGHT (for example 1280x960)";
    }
    if (error.empty() && !vsync.empty()) {
        if (vsync == "on") {
            o.vsync = true;
        } else if (vsync == "off") {
            o.vsync = false;
        } else {
            error = "--vsync: '" + vsync + "' is not on or off";
        }
    }
    if (error.empty() && !from.empty()) {
        o.from = parse_time(from);
        if (!o.from) {
            error = "--from: '" + from + "' is not a time in seconds or m:ss";
        }
    }
    if (error.empty() && !to.empty()) {
        o.to = parse_time(to);
        if (!o.to) {
            error = "--to: '" + to + "' is not a time in seconds or m:ss";
        }
    }
    if (error.empty() && o.from && o.to && *o.to <= *o.from) {
        error = "--to must come after --from";
    }
    if (error.empty() && !volume.empty() &&
        (!parse_number(volume, o.volume) || o.volume < 0 || o.volume > 100)) {
        error = "--volume: " + luminax::quoted(volume) + " is not a number from 0 to 100";
    }
    if (error.empty() && o.headless && !o.record_file.empty()) {
        error = "--headless and --record are two ways to run: choose one";
    }
    if (error.empty() && !o.record_file.empty()) {
        const auto dot = o.record_file.rfind('.');
        const std::string ext = dot == std::string::npos ? "" : o.record_file.substr(dot);
        if (ext != ".mp4" && ext != ".mkv") {
            error = "--record: '" + o.record_file + "' must end in .mp4 or .mkv";
        }
    }
    if (error.empty()) {
        error = refusal_in_mode(app, o);
    }
    if (!error.empty()) {
        std::fprintf(stderr, "luminax: %s (see luminax --help)\n", error.c_str());
        exit = 2;
    }
    return o;
}

}  // namespace luminax
