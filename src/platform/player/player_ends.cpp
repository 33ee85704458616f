// The ends of the player's runs: --to reached (the run stops, or --loop starts a pass), the
// run's own end counted as a pass, and --keep-open's hold on the last frame.
#include "platform/player/player.h"

namespace luminax {

void Player::count_pass(std::uint64_t retrace) {
    stats_.passes.push_back(PassStats{feed_.shown_live() - presented_before_pass_, retrace});
    presented_before_pass_ = feed_.shown_live();
}

void Player::at_the_end(std::uint64_t retrace) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (setup_.loop) {
        count_pass(retrace);
        new_pass_ = true;
        restart_ = true;
    } else {
        reached_to_.store(true);
        halted_.store(!setup_.keep_open);
        if (setup_.keep_open) {
            count_pass(retrace);
        }
    }
    pc_->halt();
    changed_.notify_all();
}

bool Player::hold_the_end() {
    const std::uint64_t at = pc_->retrace();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        paused_ = true;  // the last frame, with the timeline
    }
    song_.update();
    tell("held", at);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!halted_.load() && !seek_ && paused_) {
        changed_.wait(lock);
    }
    if (halted_.load()) {
        return false;
    }
    const std::uint64_t target = seek_.value_or(setup_.from);
    seek_.reset();
    seek_asked_.store(false);
    paused_ = false;
    reached_to_.store(false);
    feed_.clear_end();
    // A new pass, as --loop's: the outputs see its path from its first presentation on.
    restart_for(target, at);
    feed_.begin_pass();
    return true;
}

void Player::ending(std::uint64_t retrace) {
    if (retrace < target_) {
        go_live(retrace);  // a seek past the end shows the end
    }
    stats_.retraces = retrace;
    count_pass(retrace);
    stats_.elapsed_ns = static_cast<std::uint64_t>(host_clock_.now_ns() - start_ns_);
}

}  // namespace luminax
