// --record FILE: the headless run as a video with its song.
//
// The run goes twice. The first, quick one is the headless run as it is: it says on stderr
// what the live run would say (no music, and why), loads the SoundFont, and finds the
// retrace the song starts at and the retrace the run ends in. With those the whole sound
// track is laid out and rendered ahead on its own thread, and the progress bar knows the
// whole. The second run is the same again (the virtual clock makes it so), with one video
// frame for each retrace: screen memory and DAC as the scan-out since the retrace before
// showed them, so a pause is a held frame (or, with --view, that view of the presentation
// shown).
//
// ffmpeg writes to a hidden file beside FILE (safe_output.h), handed to it open, which takes
// FILE's name only when ffmpeg and every write succeeded; any failure, or an interrupt,
// leaves nothing behind.
#include "platform/export/export_run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "platform/audio/song_synth.h"
#include "platform/export/export_cleanup.h"
#include "platform/export/export_encoder.h"
#include "platform/export/export_frames.h"
#include "platform/export/export_progress.h"
#include "platform/export/export_sound.h"
#include "platform/export/export_streams.h"
#include "platform/files/printable.h"
#include "platform/outputs/numbered_names.h"
#include "platform/outputs/run_outputs.h"
#include "platform/outputs/run_signals.h"
#include "platform/outputs/run_stats.h"
#include "platform/outputs/safe_output.h"
#include "platform/pc/replaying_song_sink.h"
#include "platform/pc/run_measure.h"
#include "platform/pc/vga.h"
#include "platform/study/views.h"

namespace luminax {

namespace {

constexpr std::size_t frame_buffers = 4;
constexpr std::size_t audio_chunk_frames = 8192;

// The song is rendered ahead of the encoder on its own thread; a few more cores for the
// synthesizer keep it ahead even when a small picture makes the encoder fast.
int export_synth_cores() {
    const unsigned available = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(available / 2, 1u, 4u));
}

// The song player of the first run: it loads the SoundFont. The second run gets the same
// answer for the same song from the replaying sink without loading anything again.
class SynthMaker : public SongSink {
public:
    explicit SynthMaker(const ExportConfig& export_config)
        : config_{export_config.soundfont, export_config.verbose, export_synth_cores()},
          mute_(export_config.mute) {}

    bool start_song(std::vector<std::uint8_t> song, std::string& why) override {
        if (mute_) {
            return true;
        }
        synth_ = SongSynth::create(config_, song, why);
        return synth_ != nullptr;
    }

    std::unique_ptr<SongSynth> take_synth() { return std::move(synth_); }

private:
    SynthConfig config_;
    bool mute_ = false;
    std::unique_ptr<SongSynth> synth_;
};

// Each retrace of the range, the picture the scan-out has just shown goes to the queue; with
// another view, that view as the last presentation left it (black before the first).
class VideoFeed : public FrameObserver {
public:
    VideoFeed(FrameQueue& frames, std::uint64_t from, std::uint64_t to, View view,
              const IntroState& intro)
        : frames_(frames), from_(from), to_(to), view_(view), intro_(intro) {
        if (view_ != View::picture) {
            shown_view_.assign(view_bytes(view_), 0);
        }
    }

    void on_presented(std::uint64_t /*presentation*/, std::uint64_t /*retrace*/,
                      const std::uint8_t* screen, const Palette6& palette) override {
        if (view_ != View::picture) {
            draw_view(view_, view_sources(intro_, screen, palette), shown_view_.data());
        }
    }
    void on_retrace(std::uint64_t retrace, const std::uint8_t* screen,
                    const Palette6& palette) override {
        if (retrace <= from_ || retrace > to_) {
            return;
        }
        if (FrameQueue::Buffer* buffer = frames_.acquire()) {
            if (view_ == View::picture) {
                screen_to_rgb(screen, palette, buffer->data());
            } else {
                std::memcpy(buffer->data(), shown_view_.data(), shown_view_.size());
            }
            frames_.submit(buffer);
        }
        if (retrace == to_) {
            finish();
        }
    }
    void on_end(std::uint64_t /*retrace*/, const std::uint8_t* /*screen*/,
                const Palette6& /*palette*/) override {
        finish();
    }
    void finish() { frames_.close(); }

private:
    FrameQueue& frames_;
    std::uint64_t from_ = 0;
    std::uint64_t to_ = 0;
    View view_ = View::picture;
    const IntroState& intro_;
    std::vector<std::uint8_t> shown_view_;
};

// The first failure of the export, whichever thread met it.
class Failure {
public:
    void set(const std::string& why) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (why_.empty()) {
            why_ = why;
        }
    }
    std::string get() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return why_;
    }

private:
    mutable std::mutex mutex_;
    std::string why_;
};

int fail(const std::string& why) {
    std::fprintf(stderr, "luminax: %s\n", why.c_str());
    return 1;
}

std::string write_failure(const char* stream, int error) {
    if (error == EPIPE) {
        return std::string("ffmpeg stopped reading the ") + stream;
    }
    return std::string("cannot send the ") + stream + " to ffmpeg: " + std::strerror(error);
}

// The settings for the video written to `file`.
EncoderSettings encoder_settings(const ExportConfig& config, const std::string& file) {
    EncoderSettings settings;
    settings.container = container_for(file);
    settings.width = config.width;
    settings.height = config.height;
    settings.crf = config.quality;
    // The grid of four views keeps each at the size asked for, every pixel an exact block.
    if (config.outputs.view == View::all) {
        settings.width *= 2;
        settings.height *= 2;
        settings.source_width = view_width(View::all);
        settings.source_height = view_height(View::all);
    }
    if (settings.width == settings.source_width && settings.height == settings.source_height) {
        settings.sample_aspect_width = 5;
        settings.sample_aspect_height = 6;
    }
    return settings;
}

}  // namespace

bool export_video(const ExportConfig& config, std::string& written, std::string& why) {
    // A gone encoder shows as EPIPE on the write, not as death by SIGPIPE.
    ignore_broken_pipes();
    install_export_cleanup_on_signals();
    const std::uint64_t start_ns = monotonic_ns();

    std::optional<unsigned> number;
    std::string path = config.file;
    SafeOutput file;
    if (config.numbered != nullptr) {
        number = create_numbered(file, *config.numbered, config.file, why);
        if (!number) {
            return false;
        }
        path = numbered_path(*config.numbered, config.file, *number);
    } else {
        const Existing existing = config.outputs.existing;
        if (existing == Existing::refuse) {
            if (std::string refused = existing_refusal(path); !refused.empty()) {
                why = std::move(refused);
                return false;
            }
        }
        if (!file.create(path, why, existing)) {
            return false;
        }
    }
    EncoderProcess encoder;
    if (!encoder.start(ffmpeg_arguments(encoder_settings(config, path)), why, file.fd())) {
        return false;
    }
    // Opened after ffmpeg has started, which so inherits none of them.
    // The frame log is the range's, as the video is.
    RunOutputsConfig outputs_config = config.outputs;
    outputs_config.log_from = config.from;
    outputs_config.log_to = config.to;
    RunOutputs outputs;
    if (!outputs.open(outputs_config, why)) {
        return false;
    }

    SynthMaker maker(config);
    ReplayingSongSink sink(maker);
    const RunMeasure measured = measure(config.machine, sink);
    const std::uint64_t total_retraces = measured.end_retrace;
    const std::optional<std::uint64_t> song_retrace = measured.song_start;

    // The range: video frame i shows retrace i + 1 and sounds until the next retrace.
    const std::uint64_t last = std::min(config.to.value_or(total_retraces), total_retraces);
    if (config.from >= last) {
        // A replayed session may end before the first frame; --from past the end is refused
        // earlier, with the run's length.
        why = config.from == 0 ? std::string("nothing to export: the run ends at its start")
                               : "nothing to export: the run ends at " +
                                     std::to_string(total_retraces) + " retraces, before --from";
        return false;
    }
    // The whole track is known now, so the sound is rendered ahead and goes at its own pace,
    // never waiting for the pictures (ffmpeg may want either first).
    const std::uint64_t song_frame = song_retrace ? audio_frames_at_retrace(*song_retrace) : 0;
    SongTrack track(audio_frames_at_retrace(last), song_frame, maker.take_synth());
    track.skip_to(audio_frames_at_retrace(config.from));
    std::thread audio_renderer([&track] { track.render(); });

    FrameQueue frames(view_bytes(config.outputs.view), frame_buffers);
    Failure failure;
    std::atomic<std::uint64_t> frames_written{0};

    std::thread video_writer([&] {
        while (FrameQueue::Buffer* buffer = frames.next()) {
            const int error = write_all(encoder.video().get(), buffer->data(), buffer->size());
            frames.release(buffer);
            if (error != 0) {
                failure.set(write_failure("pictures", error));
                frames.stop();
                track.stop();
                break;
            }
            frames_written.fetch_add(1);
        }
        encoder.video().reset();
    });
    std::thread audio_writer([&] {
        const int error = write_sound(
            encoder.audio().get(), [&track](std::size_t max) { return track.next(max); },
            audio_chunk_frames);
        if (error != 0) {
            failure.set(write_failure("sound", error));
            frames.stop();
            track.stop();
        }
        encoder.audio().reset();
    });
    std::unique_ptr<ProgressBar> progress;
    if (!config.quiet && ::isatty(STDERR_FILENO) != 0) {
        progress = std::make_unique<ProgressBar>(last - config.from, frames_written);
    }

    // The first run has already said why the player failed, if it did.
    PcSetup second = config.machine;
    second.quiet = true;
    EmulatedPc machine(sink, second);
    auto state = std::make_unique<IntroState>();
    VideoFeed feed(frames, config.from, last, config.outputs.view, *state);
    machine.add_observer(feed);
    outputs.watch_intro(*state);
    machine.add_observer(outputs);
    state->machine = &machine;
    run_intro(*state);
    feed.finish();
    video_writer.join();
    audio_writer.join();
    audio_renderer.join();

    const bool encoded = encoder.finish(why);
    if (progress) {
        progress->stop();
    }
    std::string outputs_why;
    const bool outputs_written = outputs.close(outputs_why);

    std::string failed = failure.get();
    if (!encoded) {
        // The encoder's own words say more than the broken pipe they caused.
        failed = why;
    } else if (failed.empty() && !machine.ended() && !machine.halted()) {
        failed = "the run did not come to its end";
    } else if (failed.empty() && (machine.retrace() != total_retraces ||
                                  machine.song_start() != song_retrace || sink.differed())) {
        // The sound was laid out from the first run; it would not fit this one.
        failed = "the second run went differently from the first";
    }
    if (!failed.empty()) {
        file.discard();
        why = "video export failed, nothing written: " + failed;
        return false;
    }
    if (number) {
        written = commit_numbered(file, *config.numbered, config.file, *number, why);
        if (written.empty()) {
            why = "video export failed: " + why;
            return false;
        }
    } else if (!file.commit(why)) {
        why = "video export failed: " + why;
        return false;
    } else {
        written = path;
    }
    if (!outputs_written) {
        why = outputs_why;
        return false;
    }
    if (config.stats) {
        print_run_stats(machine.presentations(), machine.retrace(), monotonic_ns() - start_ns);
    }
    return true;
}

int run_export(const ExportConfig& config) {
    std::string written;
    std::string why;
    if (!export_video(config, written, why)) {
        return fail(why);
    }
    std::fprintf(message_stream(), "%s\n", printed_name(message_stream(), written).c_str());
    return 0;
}

}  // namespace luminax
