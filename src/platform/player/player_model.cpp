// The player's rules: clamped and scene seeks, --to and --loop, volume, the timeline's stay.
#include "platform/player/player_model.h"

#include <algorithm>

namespace luminax {

// Holds the run's bounds, the volume and the time the timeline stays until, and answers each
// question from these and the caller's arguments. The seeks all end in seek_to(), which extends
// the timeline's stay and clamps the target through held(). set_run() has to supply the measured
// end first, and again when the input changes it.
PlayerModel::PlayerModel(PlayerRules rules)
    : rules_(rules), volume_(std::clamp(rules.volume, 0, 100)) {}

void PlayerModel::set_run(std::uint64_t end_retrace,
                          const std::array<std::uint64_t, scene_count>& starts) {
    end_retrace_ = end_retrace;
    scene_starts_ = starts;
}

std::uint64_t PlayerModel::held(std::uint64_t retrace) const {
    // The test keeps an end of 0 from wrapping round to a huge unsigned value.
    const std::uint64_t last = end_retrace_ > 1 ? end_retrace_ - 1 : 0;
    std::uint64_t target = std::min(retrace, last);
    if (rules_.to) {
        target = std::min(target, *rules_.to);
    }
    // Applied last, so the start wins over both upper limits. With from 100, to 800 and an end of
    // 1000, a seek to 900 gives 800 and one to 50 gives 100.
    return std::max(target, rules_.from);
}

void PlayerModel::show_timeline_until(std::int64_t until_ns) {
    // The stay is only ever lengthened: after a pointer move at 10 s it lasts until 12 s, and a
    // seek at 10.5 s, asking for 11.5 s, leaves that alone.
    if (!timeline_ever_ || until_ns > timeline_until_ns_) {
        timeline_until_ns_ = until_ns;
        timeline_ever_ = true;
    }
}

std::uint64_t PlayerModel::seek_to(std::uint64_t retrace, std::int64_t now_ns) {
    show_timeline_until(now_ns + timeline_after_seek_ns);
    return held(retrace);
}

std::uint64_t PlayerModel::seek_by(std::uint64_t position, std::int64_t retraces,
                                   std::int64_t now_ns) {
    const auto at = static_cast<std::int64_t>(position);
    // Signed arithmetic lets a seek back pass zero without wrapping: 100 - 350 is -250, which
    // becomes 0 before held() applies the run's start.
    return seek_to(static_cast<std::uint64_t>(std::max<std::int64_t>(0, at + retraces)), now_ns);
}

std::optional<std::uint64_t> PlayerModel::seek_to_scene(std::uint64_t position, bool forward,
                                                        std::int64_t now_ns) {
    if (!forward) {
        if (const std::optional<Scene> on_show = scene_at(scene_starts_, position)) {
            const std::uint64_t start = scene_starts_[static_cast<std::size_t>(*on_show)];
            if (vga::retrace_start_ns(position - start) > scene_restart_after_ns) {
                return seek_to(start, now_ns);
            }
        }
    }
    if (const auto start = scene_start_beside(scene_starts_, position, forward)) {
        return seek_to(*start, now_ns);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> PlayerModel::step_back(std::uint64_t position, bool paused,
                                                    std::int64_t now_ns,
                                                    const std::vector<std::uint64_t>& missed) {
    if (!paused || position == 0) {
        return std::nullopt;
    }
    std::uint64_t target = position - 1;
    // The binary search needs `missed` in ascending order. From position 50 with 48 and 49 missed,
    // the target is 47; the walk stops at 0 at the latest.
    while (target > 0 && std::binary_search(missed.begin(), missed.end(), target)) {
        --target;
    }
    return seek_to(target, now_ns);
}

AtRetrace PlayerModel::at_retrace(std::uint64_t retrace) const {
    // Without a `to` the answer is go_on even when loop is set. Retraces beyond `to` count as
    // having reached it.
    if (!rules_.to || retrace < *rules_.to) {
        return AtRetrace::go_on;
    }
    return rules_.loop ? AtRetrace::loop : AtRetrace::end;
}

int PlayerModel::change_volume(int by) {
    volume_ = std::clamp(volume_ + by, 0, 100);
    // Unmutes even when the volume is already at its limit and does not move.
    muted_ = false;
    return level();
}

int PlayerModel::toggle_mute() {
    muted_ = !muted_;
    return level();
}

void PlayerModel::pointer_moved(std::int64_t now_ns) {
    show_timeline_until(now_ns + timeline_after_pointer_ns);
}

bool PlayerModel::timeline_shown(bool paused, std::int64_t now_ns) const {
    return paused || (timeline_ever_ && now_ns < timeline_until_ns_);
}

std::int64_t PlayerModel::timeline_ns_left(bool paused, std::int64_t now_ns) const {
    // The negative result means no deadline; Player::wake_within_ms() then waits its full time.
    if (paused || !timeline_shown(paused, now_ns)) {
        return -1;
    }
    return timeline_until_ns_ - now_ns;
}

TimelineState PlayerModel::timeline(std::uint64_t position) const {
    TimelineState state;
    // Keeps the position within the total. The loop marks and speed stay at their defaults here,
    // and Player::timeline_state() fills them in.
    state.position = std::min(position, end_retrace_);
    state.total = end_retrace_;
    state.scene_starts = scene_starts_;
    return state;
}

}  // namespace luminax
