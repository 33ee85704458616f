/*
 * Passes frames between threads by swapping slot indices, so no pixels are copied under the lock.
 * publish trades the filled back slot for the ready one, replacing a frame not yet taken;
 * take_newest trades ready for front. One mutex guards the indices and both flags.
 */
#include "platform/sdl/frame_mailbox.h"

#include <utility>

namespace luminax {

void FrameMailbox::publish() {
    {
        std::lock_guard lock(mutex_);
        std::swap(back_, ready_);
        fresh_ = true;
    }
    frame_waiting_.notify_one();
}

const Frame* FrameMailbox::take_newest() {
    std::lock_guard lock(mutex_);
    if (!fresh_) {
        return nullptr;
    }
    std::swap(front_, ready_);
    fresh_ = false;
    return &slots_[front_];
}

bool FrameMailbox::wait_for_frame(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    frame_waiting_.wait_for(lock, timeout, [this] { return fresh_ || woken_; });
    // Cleared however the wait ended, so a wake that came early ends the next wait and no later
    // one.
    woken_ = false;
    return fresh_;
}

void FrameMailbox::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    frame_waiting_.notify_one();
}

}  // namespace luminax
