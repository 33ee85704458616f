// The player's front-end side: requests to the intro's thread, and the model's seeks, volume
// and timeline asked with the input so far and the host's time.
#include "platform/player/player.h"

#include <algorithm>

namespace luminax {

// Turns front-end calls into state for the intro's thread: pause, step, seek and halt set a field
// and notify changed_, so they return without waiting for the request to be carried out. Seeks,
// steps back and the timeline first go through measure_input(), which gives the model the run's
// end and scene starts; the model then picks a target and seek() posts it. Volume goes from the
// model to the live song. mutex_ is not recursive, and paused(), session() and seek() take it
// themselves, so their callers must not hold it.
void Player::key_sent(std::uint8_t byte) {
    if (!setup_.replay) {
        const std::lock_guard<std::mutex> lock(mutex_);
        keys_.sent(byte);
    }
}

void Player::halt() {
    // Set before the lock is taken: hold_the_end() tests this flag and begins its wait under
    // mutex_, so the notify below cannot fall between the two and be lost.
    halted_.store(true);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (pc_) {
        pc_->halt();
    }
    changed_.notify_all();
}

void Player::set_paused(bool paused) {
    const std::lock_guard<std::mutex> lock(mutex_);
    paused_ = paused;
    changed_.notify_all();
}

bool Player::paused() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return paused_;
}

// During play a step only pauses. Once paused, calls add up in steps_, so three in a row are not
// merged into one.
void Player::step() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (paused_) {
        ++steps_;
    } else {
        paused_ = true;
    }
    changed_.notify_all();
}

void Player::seek(std::uint64_t retrace) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // There is one slot, so a later seek replaces one not yet taken. A value here also ends the
    // wait in hold_the_end(), which starts a new pass at it.
    seek_ = retrace;
    seek_asked_.store(true);
    changed_.notify_all();
}

Session Player::session() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (setup_.replay) {
        return *setup_.replay;
    }
    // at_the_end() sets restart_ while pc_ is still the PC of the run being left, so a pending
    // restart has to be described by follow_ instead.
    Session session = restart_ || !pc_ ? follow_ : pc_->session();
    session.stop.reset();
    if (halted_.load() && !ended()) {
        session.stop = feed_.logged();  // asked once the intro's thread has ended
    }
    return session;
}

PlayerStats Player::stats() const {
    PlayerStats stats = stats_;
    stats.presentations = feed_.shown_live();
    if (!ended()) {
        const std::lock_guard<std::mutex> lock(mutex_);
        stats.retraces = pc_ ? pc_->retrace() : 0;
        // The pass under way goes into the returned copy only, so repeated calls do not pile up
        // passes in stats_. With 500 presentations shown live and 300 of them before this pass, it
        // gets 200.
        stats.passes.push_back(
            PassStats{stats.presentations - presented_before_pass_, stats.retraces});
        stats.elapsed_ns = static_cast<std::uint64_t>(host_clock_.now_ns() - start_ns_);
    }
    return stats;
}

void Player::measure_input() {
    Session session = this->session();
    // The timeline runs to the end of the input however a replayed run was quit.
    session.stop.reset();
    // Measured again when a key comes, not for each missed retrace: a miss moves what follows
    // by a retrace or so, and measuring (a whole run, a tenth of a second) at every miss would
    // hold up the front end most when the machine is busiest.
    const bool same_input = measured_ && session.keys == measured_session_.keys &&
                            session.tick_base == measured_session_.tick_base &&
                            session.music_failed == measured_session_.music_failed;
    if (!same_input) {
        marks_ = measure(session);
        measured_session_ = std::move(session);
        measured_ = true;
        // Must come before a seek is asked of the model: its end starts at 0, and held() would
        // then pull each target down to 0, or up to the run's start.
        model_.set_run(marks_.end_retrace, marks_.scene_starts);
    }
}

const RunMeasure& Player::marks() {
    measure_input();
    return marks_;
}

std::uint64_t Player::seek_to(std::uint64_t retrace) {
    measure_input();
    const std::uint64_t target = model_.seek_to(retrace, host_clock_.now_ns());
    seek(target);
    return target;
}

std::uint64_t Player::seek_by(std::int64_t retraces) {
    measure_input();
    const std::uint64_t target = model_.seek_by(position(), retraces, host_clock_.now_ns());
    seek(target);
    return target;
}

std::optional<std::uint64_t> Player::seek_to_scene(bool forward) {
    measure_input();
    const auto target = model_.seek_to_scene(position(), forward, host_clock_.now_ns());
    if (target) {
        seek(*target);
    }
    return target;
}

std::optional<std::uint64_t> Player::step_back() {
    measure_input();
    const auto target =
        model_.step_back(position(), paused(), host_clock_.now_ns(), session().missed);
    if (target) {
        seek(*target);
    }
    return target;
}

std::string Player::apply_volume() {
    if (song_.live() == nullptr) {
        return "volume: no sound to set (--mute)";
    }
    // level() is 0 while muted, but the text below reports volume(), so a mute at 60 reads
    // "volume: 60% (muted)".
    song_.live()->set_volume(model_.level());
    if (session().music_failed) {
        return "volume: no sound to set (the music did not start)";
    }
    return "volume: " + std::to_string(model_.volume()) + "%" + (model_.muted() ? " (muted)" : "");
}

std::string Player::change_volume(int by) {
    model_.change_volume(by);
    return apply_volume();
}

std::string Player::toggle_mute() {
    model_.toggle_mute();
    return apply_volume();
}

TimelineState Player::timeline_state() {
    measure_input();
    TimelineState view = model_.timeline(position());
    const AbLoop marks = loop();
    view.loop_a = marks.a();
    view.loop_b = marks.b();
    view.speed = speed();
    return view;
}

const TimelineState* Player::timeline() {
    if (!model_.timeline_shown(paused(), host_clock_.now_ns())) {
        return nullptr;
    }
    // The caller gets a pointer into the player, and the next call that shows the timeline
    // overwrites what it points to.
    view_ = timeline_state();
    return &view_;
}

// Compares with the previous call and then remembers the new state, so asking twice can use up a
// change. Position counts only while the timeline is wanted; appearing and disappearing count by
// themselves.
bool Player::timeline_changed() {
    const bool wanted = model_.timeline_shown(paused(), host_clock_.now_ns());
    const std::uint64_t at = position();
    const bool changed = wanted != was_wanted_ || (wanted && at != was_at_);
    was_wanted_ = wanted;
    was_at_ = at;
    return changed;
}

// Relies on was_wanted_ from the last timeline_changed(): a timeline not reported there as wanted
// sets no deadline.
int Player::wake_within_ms(int longest) const {
    const std::int64_t left_ns = model_.timeline_ns_left(paused(), host_clock_.now_ns());
    if (!was_wanted_ || left_ns < 0) {
        return longest;
    }
    // The added millisecond makes the wake fall after the timeline has expired, not just before:
    // 1,500,000 ns left gives 1 + 1 = 2 ms. `longest` must be at least 1, or the clamp's bounds
    // cross.
    return static_cast<int>(std::clamp<std::int64_t>(left_ns / 1'000'000 + 1, 1, longest));
}

}  // namespace luminax
