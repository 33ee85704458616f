// A clip is the export of --record with the session so far as its input and the range as its
// --from and --to; only the names differ: the first free clip name, never replacing a file.
#include "platform/export/clip_saver.h"

#include <cstdio>
#include <utility>

#include "platform/export/export_run.h"
#include "platform/outputs/numbered_names.h"
#include "platform/outputs/run_outputs.h"

namespace luminax {

void ClipSaver::finish() {
    if (busy_.load()) {
        std::fprintf(stderr, "luminax: finishing the clip being saved\n");
    }
    wait();
    // A clip done after the front end last looked is told here, as it would have.
    if (const std::optional<ClipOutcome> outcome = take_outcome()) {
        if (outcome->written) {
            std::fprintf(message_stream(), "%s\n", outcome->text.c_str());
        } else {
            std::fprintf(stderr, "luminax: clip failed: %s\n", outcome->text.c_str());
        }
    }
}

void ClipSaver::wait() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

bool ClipSaver::start(const Session& session, ClipRange range, View view) {
    if (busy_.load()) {
        return false;
    }
    wait();
    ExportConfig config;
    config.file = settings_.folder;
    config.numbered = &clip_names;
    // A fresh drive in memory: the window's own run keeps its folder.
    config.machine.session = session;
    config.machine.quiet = true;
    config.from = range.from;
    config.to = range.to;
    config.outputs.view = view;
    config.soundfont = settings_.soundfont;
    config.mute = settings_.mute;
    config.quiet = true;
    busy_.store(true);
    worker_ = std::thread([this, config = std::move(config)] {
        ClipOutcome outcome;
        std::string why;
        outcome.written = export_video(config, outcome.text, why);
        if (!outcome.written) {
            outcome.text = why;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            outcome_ = std::move(outcome);
        }
        busy_.store(false);
    });
    return true;
}

std::optional<ClipOutcome> ClipSaver::take_outcome() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(outcome_, std::nullopt);
}

}  // namespace luminax
