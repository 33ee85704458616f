// From the options to the front ends: the headless run, the window and the video export.
#include "app/modes.h"

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "platform/common/safe_output.h"
#include "platform/export/export_run.h"
#include "platform/fluidsynth/live_player.h"
#include "platform/headless/headless_run.h"
#include "platform/sdl/window_session.h"

namespace luminax {

HeadlessConfig headless_config(const Options& options) {
    HeadlessConfig config;
    config.tick_base = options.tick_base;
    for (const KeyEvent& key : options.keys) {
        config.keys.push_back(ScheduledKey{key.retrace, key.byte});
    }
    return config;
}

RunOutputsConfig run_outputs_config(const Options& options) {
    return RunOutputsConfig{options.frame_log, options.shots, options.shot_dir};
}

std::string outputs_clash(const Options& options) {
    std::vector<std::pair<std::string, std::string>> outputs;
    // The intro writes and removes this one itself in the folder it runs in.
    outputs.emplace_back("the intro's own file ~.MID", "~.MID");
    if (!options.record_file.empty()) {
        outputs.emplace_back("--record " + options.record_file, options.record_file);
    }
    if (!options.frame_log.empty() && options.frame_log != "-") {
        outputs.emplace_back("--frame-log " + options.frame_log, options.frame_log);
    }
    if (!options.export_song.empty()) {
        outputs.emplace_back("--export-song " + options.export_song, options.export_song);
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
    return run_headless(headless_config(options), run_outputs_config(options));
}

int run_window_mode(const Options& options) {
    WindowSessionConfig config;
    config.display.filter = options.filter;
    config.display.aspect = options.aspect;
    config.display.fullscreen = options.fullscreen;
    config.display.window = {options.window_width, options.window_height};
    config.display.vsync = options.vsync;
    config.outputs = run_outputs_config(options);
    config.stats = options.stats;
    if (!options.mute) {
        const SynthConfig synth{options.soundfont, options.verbose};
        config.make_player = [synth]() -> std::unique_ptr<LiveSongSink> {
            return std::make_unique<LivePlayer>(synth);
        };
    }
    return run_window_session(config);
}

int run_record_mode(const Options& options) {
    ExportConfig config;
    config.file = options.record_file;
    config.width = options.record_width;
    config.height = options.record_height;
    config.machine = headless_config(options);
    config.outputs = run_outputs_config(options);
    config.soundfont = options.soundfont;
    config.verbose = options.verbose;
    config.mute = options.mute;
    config.quiet = options.quiet;
    return run_export(config);
}

}  // namespace luminax
