// The player's study keys: the speed the retraces come at (the song's tempo with it) and the
// A-B loop, whose rule the intro's thread applies as each live retrace begins.
#include "platform/player/player.h"

#include <utility>

namespace luminax {

// Changes the playback speed and the A-B loop under mutex_ and gives the live song each new speed
// as a tempo factor. A song attached after a speed change picks up the current speed here, so the
// two may come in either order. loops_back runs once per retrace and restarts the run when the
// loop says so.
void Player::set_song(LiveSongSink* song) {
    song_.set_live(song);
    if (song != nullptr) {
        song->set_tempo(tempo_factor(speed()));
    }
}

void Player::set_speed(PlaybackSpeed speed) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        speed_ = speed;
        speed_changed_ = true;
        changed_.notify_all();
    }
    // Done after the lock's scope has closed, so mutex_ is not held during the song's own work.
    if (LiveSongSink* live = song_.live()) {
        live->set_tempo(tempo_factor(speed));
    }
}

PlaybackSpeed Player::speed() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return speed_;
}

PlaybackSpeed Player::step_speed(PlayerAction action) {
    // speed() and set_speed() each lock mutex_, which is not recursive, so this method must not
    // hold it itself.
    const PlaybackSpeed now = speed();
    switch (action) {
        case PlayerAction::slower:
            set_speed(slower(now));
            break;
        case PlayerAction::faster:
            set_speed(faster(now));
            break;
        case PlayerAction::speed_of_one:
            set_speed(normal_speed);
            break;
        default:
            return now;
    }
    return speed();
}

LoopPress Player::press_loop() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return loop_.press(shown_retrace_.load());
}

AbLoop Player::loop() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return loop_;
}

bool Player::loops_back(std::uint64_t retrace) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Stored even when no jump follows, so the next call tests exactly the span since this one.
    const std::uint64_t previous = std::exchange(loop_previous_, retrace);
    const std::optional<std::uint64_t> a = loop_.go_back_at(previous, retrace);
    if (!a) {
        return false;
    }
    tell("looped", retrace);
    // mutex_ is still held here, so restart_for must not lock it again.
    restart_for(*a, retrace);
    return true;
}

}  // namespace luminax
