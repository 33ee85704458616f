// The frame queue and the song track between the export's run and its writer threads.
#include "platform/export/export_streams.h"

#include <algorithm>

namespace luminax {

// Two hand-overs between threads, each with one mutex and one condition variable. FrameQueue
// circulates a fixed set of buffers: acquire() takes a free one, submit() queues it filled, next()
// takes the oldest and release() frees it again. SongTrack keeps the whole sound in one array,
// where render() publishes its progress in rendered_frames_ and next() hands out spans up to that
// mark. stop() wakes the waiters and ends both sides, while close() lets frames already queued
// drain first.
FrameQueue::FrameQueue(std::size_t frame_bytes, std::size_t buffer_count) {
    for (std::size_t i = 0; i < buffer_count; ++i) {
        buffers_.push_back(std::make_unique<Buffer>(frame_bytes));
        free_.push_back(buffers_.back().get());
    }
}

FrameQueue::Buffer* FrameQueue::acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || !free_.empty(); });
    if (stopped_) {
        return nullptr;
    }
    // Until submit() the buffer is in neither list, so its holder can fill it without the lock.
    Buffer* buffer = free_.front();
    free_.pop_front();
    return buffer;
}

void FrameQueue::submit(Buffer* buffer) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        filled_.push_back(buffer);
    }
    // Producer and consumer wait on the same variable, so notify_one could wake the wrong side.
    changed_.notify_all();
}

void FrameQueue::close() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

FrameQueue::Buffer* FrameQueue::next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || closed_ || !filled_.empty(); });
    // After close() the queued frames still go out, but stop() drops them.
    if (stopped_ || filled_.empty()) {
        return nullptr;
    }
    Buffer* buffer = filled_.front();
    filled_.pop_front();
    return buffer;
}

void FrameQueue::release(Buffer* buffer) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(buffer);
    }
    changed_.notify_all();
}

void FrameQueue::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

SongTrack::SongTrack(std::uint64_t length_frames, std::uint64_t start_frame,
                     std::unique_ptr<SongSynth> synth)
    : samples_(static_cast<std::size_t>(length_frames) * channel_count, 0.0f),
      length_frames_(length_frames),
      start_frame_(std::min(start_frame, length_frames)),
      synth_(std::move(synth)) {
    // The array starts as zeros, so without a synthesizer the silence is complete and next() need
    // not wait for render().
    if (synth_ == nullptr) {
        rendered_frames_ = length_frames_;
    } else {
        // The silence before the song is likewise ready at once.
        rendered_frames_ = start_frame_;
    }
}

void SongTrack::render() {
    constexpr std::uint64_t chunk_frames = 4096;
    std::uint64_t at = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        at = rendered_frames_;
    }
    changed_.notify_all();
    while (synth_ != nullptr && at < length_frames_) {
        // A length of 10,000 from frame 0 gives chunks of 4,096, 4,096 and 1,808.
        const std::uint64_t count = std::min(chunk_frames, length_frames_ - at);
        // Only this thread writes samples_, and only beyond what is published.
        synth_->render(samples_.data() + at * channel_count, static_cast<std::size_t>(count));
        at += count;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Published only after the samples are written, so next() does not hand out a
            // half-rendered chunk.
            rendered_frames_ = at;
            if (stopped_) {
                break;
            }
        }
        changed_.notify_all();
    }
}

void SongTrack::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

std::span<const float> SongTrack::next(std::size_t max_frames) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] {
        return stopped_ || handed_frames_ == length_frames_ || rendered_frames_ > handed_frames_;
    });
    if (stopped_ || handed_frames_ == length_frames_) {
        return {};
    }
    const std::uint64_t from = handed_frames_;
    // Takes what is ready instead of waiting for a full chunk: 4,096 rendered and 8,192 asked for
    // gives 4,096.
    const std::uint64_t count = std::min<std::uint64_t>(rendered_frames_ - from, max_frames);
    handed_frames_ += count;
    // The span points into samples_ itself, so the track must outlive its use.
    return {samples_.data() + from * channel_count,
            static_cast<std::size_t>(count) * channel_count};
}

}  // namespace luminax
