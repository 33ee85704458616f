// The two streams between the run and the encoder's pipes.
//
// The run produces, the writer threads consume, so that drawing, scaling and the synthesizer
// never stand between the encoder and its next frame. Pictures go round a few buffers: the
// run waits only when all of them are full (the encoder is the slower side). The sound is
// laid out before the pictures start (the first run told where the song starts and where the
// video ends) and rendered ahead on its own thread, so the pipe takes it as fast as ffmpeg
// wants it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/audio/song_synth.h"

namespace luminax {

class FrameQueue {
public:
    FrameQueue(std::size_t frame_bytes, std::size_t buffer_count);

    using Buffer = std::vector<std::uint8_t>;

    // For the run: an empty buffer to fill, waiting while all are in use; nullptr once stopped.
    Buffer* acquire();
    void submit(Buffer* buffer);
    // No more frames will come.
    void close();

    // For the writer: the next filled buffer, waiting for one; nullptr when closed and all
    // taken, or stopped.
    Buffer* next();
    void release(Buffer* buffer);

    // A failure: everyone stops waiting, and acquire and next return nullptr from now on.
    void stop();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    std::deque<Buffer*> free_;
    std::deque<Buffer*> filled_;
    bool closed_ = false;
    bool stopped_ = false;
};

class SongTrack {
public:
    static constexpr int channel_count = SongSynth::channel_count;

    // `length_frames` audio frames: silence up to `start_frame`, then what `synth` renders
    // from its first sample on (no synthesizer: silence throughout).
    SongTrack(std::uint64_t length_frames, std::uint64_t start_frame,
              std::unique_ptr<SongSynth> synth);

    // For the render thread: renders the whole track, as fast as the synthesizer goes and
    // never waiting for the pipe (the track is a few tens of megabytes).
    void render();

    // For the writer: up to `max_frames` next interleaved frames, waiting until they are
    // rendered; empty when the whole track has been handed out, or stopped.
    std::span<const float> next(std::size_t max_frames);

    void stop();
    // The writer starts at `frame` (an export of a range); before next() only.
    void skip_to(std::uint64_t frame);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<float> samples_;
    std::uint64_t length_frames_ = 0;
    std::uint64_t start_frame_ = 0;
    std::unique_ptr<SongSynth> synth_;
    std::uint64_t rendered_frames_ = 0;
    std::uint64_t handed_frames_ = 0;
    bool stopped_ = false;
};

}  // namespace luminax
