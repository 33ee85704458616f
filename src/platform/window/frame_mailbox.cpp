// The triple buffer's two swaps, each under the one short lock.
#include "platform/window/frame_mailbox.h"

#include <utility>

namespace luminax {

void FrameMailbox::publish() {
    std::lock_guard lock(mutex_);
    std::swap(back_, ready_);
    fresh_ = true;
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

}  // namespace luminax
