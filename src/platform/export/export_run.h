// --record FILE: the headless run as a video with its song, through an ffmpeg process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/outputs/numbered_names.h"
#include "platform/outputs/run_outputs.h"
#include "platform/pc/emulated_pc.h"

namespace luminax {

struct ExportConfig {
    std::string file;  // FILE.mp4 (H.264 + AAC) or FILE.mkv (lossless)
    // Set: `file` is a folder, and the video takes the first free of these names in it, never
    // replacing a file (a clip).
    const NumberedNames* numbered = nullptr;
    int width = 1600;  // a whole multiple of 320, 200 or more high
    int height = 1200;
    int quality = 28;  // the .mp4's x264 CRF: 0 best, 51 smallest
    PcSetup machine;   // the virtual clock's start and the scheduled keys
    RunOutputsConfig outputs;
    std::string soundfont;  // empty for the usual search
    bool verbose = false;   // say more about the synthesizer
    bool mute = false;      // a silent sound track
    bool quiet = false;     // no progress bar
    bool stats = false;     // the run's statistics on stdout at the end
    // The retraces exported: after `from`, up to `to` (none: the end); the song in step.
    std::uint64_t from = 0;
    std::optional<std::uint64_t> to;
};

// The export: true once the video is complete, with its path in `written`; false with a
// one-line reason in `why` and nothing at the name but what was there before. Apart from the
// progress bar (unless `quiet`), the statistics (`stats`) and what the first run says of the
// music (unless `machine.quiet`), it says nothing.
bool export_video(const ExportConfig& config, std::string& written, std::string& why);

// --record: returns the process's exit status: 0 once FILE is complete (its name on stdout),
// 1 with the reason on stderr and nothing at FILE but what was there before.
int run_export(const ExportConfig& config);

}  // namespace luminax
