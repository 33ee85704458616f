// From the options to the front ends: the headless run, the window and the video export.
#include "app/modes.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "music/song.h"
#if !defined(LUMINAX_HEADLESS_ONLY)
#include "platform/audio/live_player.h"
#include "platform/export/clip_saver.h"
#include "platform/export/export_run.h"
#endif
#include "platform/files/printable.h"
#include "platform/headless/headless_run.h"
#include "platform/outputs/safe_output.h"
#include "platform/overlay/timeline.h"
#include "platform/pc/dos_drive.h"
#include "platform/pc/run_measure.h"
#include "platform/pc/session_file.h"
#include "platform/study/marked_session.h"
#if !defined(LUMINAX_HEADLESS_ONLY)
#include "platform/window/window_session.h"
#endif

namespace luminax {

namespace {

#if !defined(LUMINAX_HEADLESS_ONLY)
// --audio-device help: SDL's names for the output devices, one a line.
int list_audio_devices() {
    const std::vector<std::string> names = LivePlayer::device_names();
    if (names.empty()) {
        std::printf("no audio output devices (or SDL cannot tell their names)\n");
    }
    for (const std::string& name : names) {
        std::printf("%s\n", printed_name(stdout, name).c_str());
    }
    return 0;
}
#endif

// --replay FILE, read before anything runs; a file that is not a session ends the program
// with one line and status 2, as a bad command line does.
std::optional<SessionFile> replayed_session(const Options& options, std::optional<int>& exit) {
    if (options.replay.empty()) {
        return std::nullopt;
    }
    SessionFile file;
    std::string error;
    if (!read_marked_session_file(options.replay, file, error)) {
        std::fprintf(stderr, "luminax: %s\n", error.c_str());
        exit = 2;
        return std::nullopt;
    }
    return file;
}

// DOS's current directory: in memory, or the folder --dos-dir names. False, with the reason
// on stderr, when that folder cannot be used.
bool open_drive(const Options& options, std::unique_ptr<DosDrive>& drive) {
    if (options.dos_dir.empty()) {
        drive = make_memory_drive();
        return true;
    }
    std::string why;
    drive = open_folder_drive(options.dos_dir, why);
    if (!drive) {
        std::fprintf(stderr, "luminax: %s\n", why.c_str());
        return false;
    }
    return true;
}

#if !defined(LUMINAX_HEADLESS_ONLY)
// The range a run shows, in retraces: --from and --to, or, when neither is given, the clip
// marked in the replayed session (`mark`), with the words that name them in a refusal.
struct ShownRange {
    bool asked = false;  // either bound was given
    std::uint64_t from = 0;
    std::optional<std::uint64_t> to;
    std::string from_words;
    std::string to_words;
};

ShownRange shown_range(const Options& options, const ClipMark* mark) {
    ShownRange range;
    if (options.from || options.to) {
        range.asked = true;
        range.from = options.from ? retrace_at_seconds(*options.from) : 0;
        if (options.to) {
            range.to = retrace_at_seconds(*options.to);
        }
        // The times as the user gave them: the retrace nearest to 86 s is shown as 1:25.9.
        range.from_words = "--from " + shown_name(options.from_text);
        range.to_words = "--to " + shown_name(options.to_text);
    } else if (mark != nullptr) {
        range.asked = true;
        range.from = mark->from;
        range.to = mark->to;
        range.from_words = "the session's clip from retrace " + std::to_string(mark->from);
        range.to_words = "to retrace " + std::to_string(mark->to);
    }
    return range;
}

// The range against the run's length, measured on the virtual clock with the run's input
// (the music taken to start, unless a replayed session says it did not). One line and status 2
// when it leaves nothing to show.
std::optional<int> refuse_empty_range(const Options& options, const ShownRange& range,
                                      const Session* replay) {
    if (!range.asked) {
        return std::nullopt;
    }
    Session session;
    if (replay != nullptr) {
        session = *replay;
    } else {
        session.tick_base = options.tick_base;
        session.keys = options.keys;
    }
    const std::uint64_t end = measure(session).end_retrace;
    const std::string why =
        range_refusal(end, range.from, range.from_words, range.to, range.to_words);
    if (why.empty()) {
        return std::nullopt;
    }
    std::fprintf(stderr, "luminax: %s (see luminax --help)\n", why.c_str());
    return 2;
}
#endif

}  // namespace

// A replayed session replaces the session as a whole, so the tick base and keys of the command
// line do not apply then. The drive is left for the caller to set, since the caller owns it.
PcSetup pc_setup(const Options& options, const Session* replay) {
    PcSetup setup;
    if (replay != nullptr) {
        setup.session = *replay;
    } else {
        setup.session.tick_base = options.tick_base;
        setup.session.keys = options.keys;
    }
    return setup;
}

RunOutputsConfig run_outputs_config(const Options& options) {
    RunOutputsConfig config;
    config.frame_log = options.frame_log;
    config.shots = options.shots;
    config.shot_dir = options.shot_dir;
    config.session = options.save_session;
    config.state_log = options.state_log;
    config.view = options.view;
    config.existing = options.force ? Existing::replace : Existing::refuse;
    return config;
}

std::string outputs_clash(const Options& options) {
    std::vector<std::pair<std::string, std::string>> outputs;
    // On a folder drive the intro writes and removes this one itself.
    if (!options.dos_dir.empty()) {
        outputs.emplace_back("the intro's own file ~.MID",
                             (std::filesystem::path(options.dos_dir) / "~.MID").string());
    }
    if (!options.record_file.empty()) {
        outputs.emplace_back("--record " + options.record_file, options.record_file);
    }
    // Standard output can carry one of them only.
    std::vector<std::string> to_stdout;
    const auto add = [&](const char* flag, const std::string& path) {
        if (path == "-") {
            to_stdout.push_back(std::string(flag) + " -");
        } else if (!path.empty()) {
            outputs.emplace_back(std::string(flag) + " " + path, path);
        }
    };
    add("--frame-log", options.frame_log);
    add("--state-log", options.state_log);
    add("--save-session", options.save_session);
    add("--export-song", options.export_song);
    if (to_stdout.size() > 1) {
        return to_stdout[0] + " and " + to_stdout[1] + " are both standard output";
    }
    for (const std::uint64_t shot : options.shots) {
        const std::string path =
            (std::filesystem::path(options.shot_dir) / ("frame-" + std::to_string(shot) + ".png"))
                .string();
        outputs.emplace_back("--shot " + std::to_string(shot) + " (" + path + ")", path);
    }
    return output_clash(outputs);
}

int run_headless_mode(const Options& options) {
    std::optional<int> exit;
    // A clip's mark is for --record: the headless run plays the whole session.
    const std::optional<SessionFile> replay = replayed_session(options, exit);
    if (exit) {
        return *exit;
    }
    std::unique_ptr<DosDrive> drive;
    if (!open_drive(options, drive)) {
        return 1;
    }
    PcSetup config = pc_setup(options, replay ? &replay->session : nullptr);
    config.drive = drive.get();
    return run_headless(config, run_outputs_config(options), options.stats);
}

#if defined(LUMINAX_HEADLESS_ONLY)
// A build with the headless run alone (LUMINAX_FRONTENDS=headless) refuses the others.
int run_window_mode(const Options&) {
    std::fprintf(stderr, "luminax: this build has no window: --headless runs the intro\n");
    return 2;
}

int run_record_mode(const Options&) {
    std::fprintf(stderr, "luminax: this build has no video export: --headless runs the intro\n");
    return 2;
}
#else
int run_window_mode(const Options& options) {
    std::unique_ptr<DosDrive> drive;
    if (!open_drive(options, drive)) {
        return 1;
    }
    WindowSessionConfig config;
    config.display.filter = options.filter;
    config.display.aspect = options.aspect;
    config.display.fullscreen = options.fullscreen;
    config.display.window = {options.window_width, options.window_height};
    config.display.vsync = options.vsync;
    config.outputs = run_outputs_config(options);
    config.machine = pc_setup(options);
    config.machine.drive = drive.get();
    config.stats = options.stats;
    config.verbose = options.verbose > 0;
    if (options.audio_device == "help") {
        return list_audio_devices();
    }
    std::optional<int> exit;
    // A clip's mark is for --record: the window plays the whole session, from --from.
    std::optional<SessionFile> replay = replayed_session(options, exit);
    if (exit) {
        return *exit;
    }
    if (replay) {
        config.replay = std::move(replay->session);
    }
    if (const std::optional<int> refused = refuse_empty_range(
            options, shown_range(options, nullptr), config.replay ? &*config.replay : nullptr)) {
        return *refused;
    }
    if (!options.mute) {
        SynthConfig synth{options.soundfont, options.verbose > 0};
        // The song the intro will hand its player.
        synth.expected_song = embedded_song();
        const std::string device = options.audio_device;
        const int volume = options.volume;
        config.make_player = [synth, device, volume]() -> std::unique_ptr<LiveSongSink> {
            return std::make_unique<LivePlayer>(synth, device, volume);
        };
    }
    config.volume = options.volume;
    config.loop = options.loop;
    config.keep_open = options.keep_open;
    config.plain_keys = options.pc_keys;
    config.screenshot_dir = options.screenshot_dir;
    config.from = options.from ? retrace_at_seconds(*options.from) : 0;
    if (options.to) {
        config.to = retrace_at_seconds(*options.to);
    }
    config.speed = options.speed;
    config.view = options.view;
    // C's clips go where F12's screenshots go, with the window's sound or silence.
    ClipSaver clips({options.screenshot_dir, options.soundfont, options.mute});
    config.clips = &clips;
    return run_window_session(config);
}

int run_record_mode(const Options& options) {
    std::unique_ptr<DosDrive> drive;
    if (!open_drive(options, drive)) {
        return 1;
    }
    ExportConfig config;
    config.file = options.record_file;
    config.width = options.record_width;
    config.height = options.record_height;
    std::optional<int> exit;
    const std::optional<SessionFile> replay = replayed_session(options, exit);
    if (exit) {
        return *exit;
    }
    // A session with a clip's mark (the page's C) exports that clip: its range unless --from
    // or --to are given, its view unless --view is.
    const ClipMark* mark = replay && replay->clip ? &*replay->clip : nullptr;
    const ShownRange range = shown_range(options, mark);
    const Session* session = replay ? &replay->session : nullptr;
    if (const std::optional<int> refused = refuse_empty_range(options, range, session)) {
        return *refused;
    }
    config.quality = options.record_quality;
    config.machine = pc_setup(options, session);
    config.machine.drive = drive.get();
    config.from = range.from;
    config.to = range.to;
    config.outputs = run_outputs_config(options);
    if (mark != nullptr && !options.view_given) {
        config.outputs.view = marked_view(*mark);
    }
    config.soundfont = options.soundfont;
    config.verbose = options.verbose > 0;
    config.mute = options.mute;
    config.quiet = options.quiet;
    config.stats = options.stats;
    return run_export(config);
}
#endif

}  // namespace luminax
